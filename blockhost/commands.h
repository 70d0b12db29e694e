// The commands of blockhost. Each returns the process exit status: 0 success, 1 a failed
// check or run, 2 bad usage or input.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace blockhost {

int info_command(const std::vector<std::string>& args);
int check_command(const std::vector<std::string>& args);
int run_command(const std::vector<std::string>& args);
int fuzz_command(const std::vector<std::string>& args);

// A whole number of up to 15 digits, nothing else; false for any other text.
bool parse_whole_number(const std::string& text, long long* value);

// Reports an option `command` does not know, naming it; returns exit status 2.
int unknown_option(const std::string& command, const std::string& option);

// For a command that takes one library path: 0 with *dll set when `positional` is one
// path, else the fault named, `help` on stderr and exit status 2.
int take_library(const std::string& command, const std::vector<std::string>& positional,
                 const char* help, std::string* dll);

// Takes the value of the --timeout option at args[*i] (moving *i on to it) as seconds;
// reports a bad or missing value and returns false.
bool take_timeout(const std::vector<std::string>& args, std::size_t* i, double* seconds);

// Runs a command's body: a library the loader refuses is reported with exit status 2, any
// other failure with 1.
int reporting_failures(const std::function<int()>& body);

// Prints "blockhost: " and the message on stderr.
void report_error(const std::string& message);

// For a command whose only argument is a library path: the exit status when `args` asks for
// help (printed on stdout, 0), holds an option the command does not know (named, 2) or is
// not one path (named, help on stderr, 2); nothing to go on.
std::optional<int> help_or_usage(const std::string& command, const std::vector<std::string>& args,
                                 const char* help);

}  // namespace blockhost
