// The commands of blockhost. Each returns the process exit status: 0 success, 1 a failed
// check or run, 2 bad usage or input.
#pragma once

#include <string>
#include <vector>

namespace blockhost {

int info_command(const std::vector<std::string>& args);
int check_command(const std::vector<std::string>& args);
int run_command(const std::vector<std::string>& args);

// Prints "blockhost: " and the message on stderr.
void report_error(const std::string& message);

}  // namespace blockhost
