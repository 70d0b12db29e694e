// blockhost's command line: each command's options as a table, parsed by one parser that
// names every fault the same way, and the messages of what went wrong.
#pragma once

#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

#include "exit_status.h"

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
// Each value given (the option may come again) appended to `values`.
Option list_option(std::vector<std::string> names, const char* takes,
                   std::vector<std::string>* values);
// A whole number (parse_whole_number) of at least `minimum`.
Option whole_option(std::vector<std::string> names, const char* takes, long long minimum,
                    long long* value);
// --timeout: seconds, more than 0 and at most a day.
Option timeout_option(double* seconds);

// The outcome of parsing a command's options: go on, or end at once with `status` (help
// printed: kSuccess; a fault reported: kUsage).
struct Parsed {
  bool go_on;
  ExitStatus status;
};
inline constexpr Parsed kGoOn{true, ExitStatus::kSuccess};
inline constexpr Parsed kHelped{false, ExitStatus::kSuccess};
inline constexpr Parsed kBadUsage{false, ExitStatus::kUsage};

// Parses `args` of `command` against `options`; everything else that does not start with
// "-" (and "-" alone) goes to *positional. --help or -h prints `help` on stdout. A missing
// or empty value is "OPTION takes WHAT", a bad one "OPTION takes WHAT, not VALUE", an
// unknown option is named.
Parsed parse_options(const std::string& command, const char* help,
                     const std::vector<Option>& options, const std::vector<std::string>& args,
                     std::vector<std::string>* positional);

// For a command that takes one library path: true with *dll set when `positional` is one
// path; else the fault is named, `help` goes to stderr, and the command ends as bad usage.
bool take_library(const std::string& command, const std::vector<std::string>& positional,
                  const char* help, std::string* dll);
// The same for a command that takes one or more: *dlls holds them, in order.
bool take_libraries(const std::string& command, const std::vector<std::string>& positional,
                    const char* help, std::vector<std::string>* dlls);

// An option whose value does not fit the block or the run (found after the options were
// read, as a --columns name the trace has no column for).
struct OptionError : UserError {
  using UserError::UserError;
};

// Prints "blockhost: " and the message (UTF-8) on stderr; a path from the command line
// (ANSI) goes into it through shown_path().
void report_error(const std::string& message);

// A path as the command line gave it (ANSI) in UTF-8, for messages and reports.
std::string shown_path(const std::string& path);

// The library's file name without its folder and extension: "temrix" for C:\x\temrix.dll.
// JUnit class names start with it.
std::string library_stem(const std::string& path);

}  // namespace blockhost
