// blockhost's command line: each command's options as a table, parsed by one parser that
// names every fault the same way, and the one mapping from failures to exit statuses
// (0 success, 1 a failed check, run or fuzz, 2 bad usage, a bad scenario or reference
// trace, or a library that cannot be loaded).
#pragma once

#include <exception>
#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

namespace blockhost {

// One option: its names, what value it takes (nullptr for a flag), and what becomes of the
// value (a flag's is ""). `take` returns false for a value that is not what `takes` says.
struct Option {
  std::vector<std::string> names;
  const char* takes;
  std::function<bool(const std::string& value)> take;
};

// The option makers for what the commands take.
Option flag(std::vector<std::string> names, bool* set);
Option text_option(std::vector<std::string> names, const char* takes, std::string* value);
// A whole number (parse_whole_number) of at least `minimum`.
Option whole_option(std::vector<std::string> names, const char* takes, long long minimum,
                    long long* value);
// --timeout: seconds, more than 0 and at most a day.
Option timeout_option(double* seconds);

// The outcome of parse_options: go on, or end with `status` (help printed: 0; a fault
// reported: 2).
struct Parsed {
  bool go_on;
  int status;
};

// Parses `args` of `command` against `options`; everything else that does not start with
// "-" (and "-" alone) goes to *positional. --help or -h prints `help` on stdout. A missing
// or empty value is "OPTION takes WHAT", a bad one "OPTION takes WHAT, not VALUE", an
// unknown option is named.
Parsed parse_options(const std::string& command, const char* help,
                     const std::vector<Option>& options, const std::vector<std::string>& args,
                     std::vector<std::string>* positional);

// For a command that takes one library path: true with *dll set when `positional` is one
// path; else the fault is named, `help` goes to stderr, and the exit status is 2.
bool take_library(const std::string& command, const std::vector<std::string>& positional,
                  const char* help, std::string* dll);
// The same for a command that takes one or more: *dlls holds them, in order.
bool take_libraries(const std::string& command, const std::vector<std::string>& positional,
                    const char* help, std::vector<std::string>* dlls);

// An option whose value does not fit the block or the run (found after the options were
// read, as a --columns name the trace has no column for): exit status 2.
struct OptionError : std::runtime_error {
  using std::runtime_error::runtime_error;
};

// The exit status a failure ends a command with: 2 for what the user gave (a library the
// loader refuses, a bad scenario or reference trace) and for running out of memory, 1 for
// anything else.
int failure_status(const std::exception& failure);

// A failure's message in UTF-8: the loader's, which names paths and DLLs in the ANSI code
// page, converted; the others are built in UTF-8 already.
std::string failure_text(const std::exception& failure);

// Runs a command's body; a failure is reported and ends it with failure_status.
int reporting_failures(const std::function<int()>& body);

// Prints "blockhost: " and the message (UTF-8) on stderr; a path from the command line
// (ANSI) goes into it through shown_path().
void report_error(const std::string& message);

// A path as the command line gave it (ANSI) in UTF-8, for messages and reports.
std::string shown_path(const std::string& path);

// The library's file name without its folder and extension: "temrix" for C:\x\temrix.dll.
// JUnit class names start with it.
std::string library_stem(const std::string& path);

}  // namespace blockhost
