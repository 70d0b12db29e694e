// blockhost: a console host for block DLLs of the register-contract interface.
#include <windows.h>

#include <cstdio>
#include <exception>
#include <string>
#include <vector>

#include "block_session.h"
#include "check_runner.h"
#include "command_line.h"
#include "commands.h"
#include "fuzzer.h"
#include "run_job.h"

namespace {

using blockhost::ExitStatus;

constexpr const char* kHelp =
    "usage: blockhost COMMAND [options] ...\n"
    "\n"
    "A host for block DLLs of the register-contract block interface.\n"
    "\n"
    "commands:\n"
    "  info BLOCK.dll            exports, cycle function and pins of a block library\n"
    "  check BLOCK.dll           checks the calling contract of every export (JSON, JUnit)\n"
    "  run BLOCK.dll SCENARIO    drives a block instance through the runs of a scenario\n"
    "  fuzz BLOCK.dll            drives a block with hostile inputs, checking every call\n"
    "\n"
    "blockhost --version prints the version; blockhost help COMMAND (or COMMAND --help)\n"
    "describes a command; blockhost help run includes the scenario format.\n"
    "Every library load and unload and every export call has a time limit\n"
    "(--timeout SECONDS, default 10).\n"
    "Exit status: 0 success, 1 a failed check, run or fuzz, 2 bad usage, a bad scenario or\n"
    "a library that cannot be loaded.\n";

// Every job a block process of a session runs.
blockhost::JobTable hosted_jobs() {
  blockhost::JobTable jobs;
  for (const blockhost::JobTable* table :
       {&blockhost::check_jobs(), &blockhost::run_jobs(), &blockhost::fuzz_jobs()})
    jobs.insert(jobs.end(), table->begin(), table->end());
  return jobs;
}

// The command's outcome; a failure it throws is reported and gives the status it stands for.
ExitStatus dispatch(std::string command, std::vector<std::string> args) {
  if (command == "help" && args.size() == 1 && args[0] != "help") {
    command = args[0];  // "help COMMAND" is "COMMAND --help"
    args = {"--help"};
  } else if (command == "--help" || command == "-h" || command == "help") {
    std::fputs(kHelp, stdout);
    return ExitStatus::kSuccess;
  }
  try {
    // A block process of a session: its jobs come on the channel, not the command line.
    if (command == "session") {
      return blockhost::session_child(args, hosted_jobs());
    }
    if (command == "info") return blockhost::info_command(args);
    if (command == "check") return blockhost::check_command(args);
    if (command == "run") return blockhost::run_command(args);
    if (command == "fuzz") return blockhost::fuzz_command(args);
  } catch (const std::exception& e) {
    blockhost::report_error(e.what());
    return blockhost::status_of(e);
  }
  blockhost::report_error("unknown command " + command);
  std::fputs(kHelp, stderr);
  return ExitStatus::kUsage;
}

}  // namespace

int main(int argc, char** argv) {
  SetConsoleOutputCP(CP_UTF8);
  // The C run time writes unbuffered to a character device that is no console (NUL, a
  // Unix /dev/null under Wine): a write per trace row, each a slow device call. Full
  // buffering there, as for files and pipes; a console keeps its line-by-line output.
  DWORD mode = 0;
  const HANDLE out = GetStdHandle(STD_OUTPUT_HANDLE);
  if (GetFileType(out) == FILE_TYPE_CHAR && !GetConsoleMode(out, &mode))
    std::setvbuf(stdout, nullptr, _IOFBF, 1 << 16);
  std::vector<std::string> args(argv + 1, argv + argc);
  if (args.empty()) {
    blockhost::report_error("no command given");
    std::fputs(kHelp, stderr);
    return exit_code(ExitStatus::kUsage);
  }
  const std::string command = args[0];
  args.erase(args.begin());
  if (command == "--version") {
    std::printf("blockhost %s\n", BLOCKS_VERSION);
    return exit_code(ExitStatus::kSuccess);
  }
  return exit_code(dispatch(command, std::move(args)));
}
