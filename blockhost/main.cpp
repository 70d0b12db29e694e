// blockhost: a console host for block DLLs of the register-contract interface.
#include <windows.h>

#include <cstdio>
#include <string>
#include <vector>

#include "block_library.h"
#include "call_watchdog.h"
#include "commands.h"

namespace {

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

}  // namespace

namespace blockhost {
bool parse_whole_number(const std::string& text, long long* value) {
  if (text.empty() || text.size() > 15 || text.find_first_not_of("0123456789") != std::string::npos)
    return false;
  *value = std::stoll(text);
  return true;
}

bool take_timeout(const std::vector<std::string>& args, std::size_t* i, double* seconds) {
  if (*i + 1 >= args.size() || !CallWatchdog::parse_seconds(args[*i + 1], seconds)) {
    report_error("--timeout takes seconds, more than 0 and at most 86400");
    return false;
  }
  ++*i;
  return true;
}

int reporting_failures(const std::function<int()>& body) {
  try {
    return body();
  } catch (const importer::LoadError& e) {
    report_error(e.what());
    return 2;
  } catch (const std::exception& e) {
    report_error(e.what());
    return 1;
  }
}

void report_error(const std::string& message) {
  std::fprintf(stderr, "blockhost: %s\n", message.c_str());
}

int unknown_option(const std::string& command, const std::string& option) {
  report_error("unknown option " + option + " (blockhost " + command + " --help lists them)");
  return 2;
}

int take_library(const std::string& command, const std::vector<std::string>& positional,
                 const char* help, std::string* dll) {
  if (positional.size() == 1 && !positional[0].empty()) {
    *dll = positional[0];
    return 0;
  }
  report_error(command + (positional.empty() ? " needs BLOCK.dll" : " takes one BLOCK.dll"));
  std::fputs(help, stderr);
  return 2;
}

std::optional<int> help_or_usage(const std::string& command, const std::vector<std::string>& args,
                                 const char* help) {
  for (const std::string& arg : args) {
    if (arg == "--help" || arg == "-h") {
      std::fputs(help, stdout);
      return 0;
    }
  }
  for (const std::string& arg : args) {
    if (arg.size() > 1 && arg[0] == '-') return unknown_option(command, arg);
  }
  std::string ignored;
  if (const int status = take_library(command, args, help, &ignored)) return status;
  return std::nullopt;
}
}  // namespace blockhost

int main(int argc, char** argv) {
  SetConsoleOutputCP(CP_UTF8);
  std::vector<std::string> args(argv + 1, argv + argc);
  if (args.empty()) {
    blockhost::report_error("no command given");
    std::fputs(kHelp, stderr);
    return 2;
  }
  std::string command = args[0];
  args.erase(args.begin());
  if (command == "--version") {
    std::printf("blockhost %s\n", BLOCKS_VERSION);
    return 0;
  }
  if (command == "help" && args.size() == 1 && args[0] != "help") {
    command = args[0];  // "help COMMAND" is "COMMAND --help"
    args = {"--help"};
  } else if (command == "--help" || command == "-h" || command == "help") {
    std::fputs(kHelp, stdout);
    return 0;
  }
  if (command == "info") return blockhost::info_command(args);
  if (command == "check") return blockhost::check_command(args);
  if (command == "run") return blockhost::run_command(args);
  if (command == "fuzz") return blockhost::fuzz_command(args);
  blockhost::report_error("unknown command " + command);
  std::fputs(kHelp, stderr);
  return 2;
}
