// The commands of blockhost. Each returns the process exit status (command_line.h).
#pragma once

#include <string>
#include <vector>

namespace blockhost {

int info_command(const std::vector<std::string>& args);
int check_command(const std::vector<std::string>& args);
int run_command(const std::vector<std::string>& args);
int fuzz_command(const std::vector<std::string>& args);

}  // namespace blockhost
