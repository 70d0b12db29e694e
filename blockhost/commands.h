// The commands of blockhost. Each returns how it ended (exit_status.h); a UserError or any
// other failure it throws ends it too.
#pragma once

#include <string>
#include <vector>

#include "exit_status.h"

namespace blockhost {

ExitStatus info_command(const std::vector<std::string>& args);
ExitStatus check_command(const std::vector<std::string>& args);
ExitStatus run_command(const std::vector<std::string>& args);
ExitStatus fuzz_command(const std::vector<std::string>& args);

}  // namespace blockhost
