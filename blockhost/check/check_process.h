// Runs blockhost itself as a check process: its records read whole (from a pipe that
// `--records HANDLE` names to it), its end and how.
#pragma once

#include <string>
#include <vector>

namespace blockhost {

struct CheckProcessRun {
  std::string output;  // what it wrote to the pipe named by --records
  std::string ended;   // how it ended when that was not with status 0: "exit status 7",
                       // "access violation (0xC0000005)", "no end within 70 s"
};

// blockhost.exe with `args` and --records; a process that has not ended after
// `limit_seconds` is ended. Its stdout and stderr are blockhost's stderr.
// Throws std::runtime_error when it cannot be started.
CheckProcessRun run_check_process(const std::vector<std::string>& args, double limit_seconds);

}  // namespace blockhost
