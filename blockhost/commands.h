// The commands of blockhost. Each returns the process exit status: 0 success, 1 a failed
// check or run, 2 bad usage or input.
#pragma once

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

// Prints "blockhost: " and the message on stderr.
void report_error(const std::string& message);

// For a command whose only argument is a library path: the exit status when `args` asks for
// help (printed on stdout, 0), holds an option the command does not know (named, 2) or is
// not one path (named, help on stderr, 2); nothing to go on.
std::optional<int> help_or_usage(const std::string& command, const std::vector<std::string>& args,
                                 const char* help);

}  // namespace blockhost
