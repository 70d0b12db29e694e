#include "command_line.h"

#include <cstdio>

#include "call_watchdog.h"
#include "console_text.h"
#include "whole_number.h"

namespace blockhost {

Option flag(std::vector<std::string> names, bool* set) {
  return {std::move(names), nullptr, [set](const std::string&) { return *set = true; }};
}

Option text_option(std::vector<std::string> names, const char* takes, std::string* value) {
  return {std::move(names), takes, [value](const std::string& text) {
            *value = text;
            return true;
          }};
}

Option list_option(std::vector<std::string> names, const char* takes,
                   std::vector<std::string>* values) {
  return {std::move(names), takes, [values](const std::string& text) {
            values->push_back(text);
            return true;
          }};
}

Option whole_option(std::vector<std::string> names, const char* takes, long long minimum,
                    long long* value) {
  return {std::move(names), takes, [minimum, value](const std::string& text) {
            long long number = 0;
            if (!parse_whole_number(text, &number) || number < minimum) return false;
            *value = number;
            return true;
          }};
}

Option timeout_option(double* seconds) {
  return {
      {"--timeout"}, "seconds, more than 0 and at most 86400", [seconds](const std::string& text) {
        return CallWatchdog::parse_seconds(text, seconds);
      }};
}

Parsed parse_options(const std::string& command, const char* help,
                     const std::vector<Option>& options, const std::vector<std::string>& args,
                     std::vector<std::string>* positional) {
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string& arg = args[i];
    if (arg == "--help" || arg == "-h") {
      std::fputs(help, stdout);
      return kHelped;
    }
    const Option* option = nullptr;
    for (const Option& candidate : options) {
      for (const std::string& name : candidate.names) {
        if (name == arg) option = &candidate;
      }
    }
    if (!option) {
      if (arg.size() > 1 && arg[0] == '-') {  // "-" alone is stdin
        report_error("unknown option " + arg + " (blockhost " + command + " --help lists them)");
        return kBadUsage;
      }
      positional->push_back(arg);
      continue;
    }
    if (!option->takes) {
      option->take("");
      continue;
    }
    if (i + 1 >= args.size() || args[i + 1].empty()) {
      report_error(arg + " takes " + option->takes);
      return kBadUsage;
    }
    const std::string& value = args[++i];
    if (!option->take(value)) {
      report_error(arg + " takes " + option->takes + ", not " + value);
      return kBadUsage;
    }
  }
  return kGoOn;
}

bool take_library(const std::string& command, const std::vector<std::string>& positional,
                  const char* help, std::string* dll) {
  if (positional.size() == 1 && !positional[0].empty()) {
    *dll = positional[0];
    return true;
  }
  report_error(command + (positional.empty() ? " needs BLOCK.dll" : " takes one BLOCK.dll"));
  std::fputs(help, stderr);
  return false;
}

bool take_libraries(const std::string& command, const std::vector<std::string>& positional,
                    const char* help, std::vector<std::string>* dlls) {
  std::string dll;
  for (const std::string& path : positional) {
    if (path.empty()) return take_library(command, {path}, help, &dll);
  }
  if (positional.empty()) return take_library(command, positional, help, &dll);
  *dlls = positional;
  return true;
}

void report_error(const std::string& message) {
  std::fprintf(stderr, "blockhost: %s\n", message.c_str());
}

std::string shown_path(const std::string& path) { return console_text(path); }

std::string library_stem(const std::string& path) {
  std::string name = path.substr(path.find_last_of("\\/:") + 1);
  const std::size_t dot = name.rfind('.');
  if (dot != std::string::npos && dot > 0) name.resize(dot);
  return name;
}

}  // namespace blockhost
