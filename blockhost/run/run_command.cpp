// blockhost run BLOCK.dll SCENARIO: reads the scenario, prepares the store folder and the
// output files, plays the scenario and prints or compares the trace.
#include <windows.h>

#include <cstdio>
#include <exception>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

#include "call_watchdog.h"
#include "command_line.h"
#include "commands.h"
#include "compare_report.h"
#include "console_text.h"
#include "run_options.h"
#include "runner.h"
#include "scenario.h"
#include "stand_ins.h"
#include "store_folder.h"
#include "trace_compare.h"

namespace blockhost {
namespace {

bool read_text(const std::string& path, std::string* text) {
  std::stringstream content;
  if (path == "-") {
    content << std::cin.rdbuf();
  } else {
    std::ifstream file(path, std::ios::binary);
    if (!file) return false;
    content << file.rdbuf();
  }
  *text = content.str();
  return true;
}

// A file the user named for writing, or the stream it replaces.
class OutputFile {
 public:
  OutputFile(const std::string& path, std::FILE* fallback)
      : file_(path.empty() ? fallback : std::fopen(path.c_str(), "w")), owned_(!path.empty()) {
    // Each write of the file costs a trip to the Windows layer: fewer, larger ones.
    if (owned_ && file_) std::setvbuf(file_, nullptr, _IOFBF, 1 << 16);
  }
  ~OutputFile() {
    if (owned_ && file_) std::fclose(file_);
  }
  OutputFile(const OutputFile&) = delete;
  OutputFile& operator=(const OutputFile&) = delete;
  std::FILE* get() const { return file_; }

 private:
  std::FILE* file_;
  bool owned_;
};

// The scenario's texts (UTF-8) in the ANSI code page, as a host passes them: "ü" reaches
// the block as the byte 0xFC. A character the code page cannot hold is an error of its line.
void to_ansi_texts(std::vector<Step>* steps) {
  for (Step& step : *steps) {
    to_ansi_texts(&step.group);
    for (auto& [pin, text] : step.texts) {
      std::string ansi;
      if (!ansi_text(text, &ansi)) {
        throw ScenarioError(step.line, "the text for " + pin +
                                           " holds a character the ANSI code page (" +
                                           std::to_string(GetACP()) + ") has no byte for");
      }
      text = std::move(ansi);
    }
  }
}

}  // namespace

ExitStatus run_command(const std::vector<std::string>& args) {
  RunOptions options;
  const Parsed parsed = parse_run_options(args, &options);
  if (!parsed.go_on) return parsed.status;
  std::string text;
  if (!read_text(options.scenario, &text)) {
    report_error("cannot read " + shown_path(options.scenario));
    return ExitStatus::kUsage;
  }
  if (text.compare(0, 2, "MZ") == 0) {
    report_error(shown_path(options.scenario) +
                 " is a program or DLL, not a scenario: the arguments look swapped (blockhost "
                 "run BLOCK.dll SCENARIO)");
    return ExitStatus::kUsage;
  }
  // The reference is read as the rows are compared, never whole.
  std::ifstream reference_file;
  if (!options.compare.empty() && options.compare != "-") {
    reference_file.open(options.compare, std::ios::binary);
    if (!reference_file) {
      report_error("cannot read " + shown_path(options.compare));
      return ExitStatus::kUsage;
    }
  }
  Scenario scenario;
  try {
    scenario = parse_scenario(text);
    to_ansi_texts(&scenario.steps);
  } catch (const ScenarioError& e) {
    report_error(shown_path(options.scenario) + ": " + e.what());
    return ExitStatus::kUsage;
  }
  std::string store_folder;
  if (!options.store_dir.empty()) {
    const std::string folder = store_folder = use_store_folder(options.store_dir);
    if (folder.empty()) {
      report_error("cannot create " + shown_path(options.store_dir + "\\Data"));
      return ExitStatus::kUsage;
    }
    std::string failed;
    if (options.fresh_store && !empty_store_data(folder, &failed)) {
      report_error("--fresh-store cannot delete " + shown_path(failed));
      return ExitStatus::kUsage;
    }
  }
  const bool comparing = !options.compare.empty();
  OutputFile trace(options.output, comparing ? nullptr : stdout);
  OutputFile events(options.events, stderr);
  OutputFile plot(options.plot, nullptr);
  for (const auto& [path, file] :
       {std::pair{&options.output, &trace}, {&options.events, &events}, {&options.plot, &plot}}) {
    if (!path->empty() && !file->get()) {
      report_error("cannot write " + shown_path(*path));
      return ExitStatus::kUsage;
    }
  }
  try {
    TraceComparer comparer(options.compare == "-" ? std::cin : reference_file, options.tolerance);
    Runner runner(options, scenario,
                  RunOutput{trace.get(), events.get(), comparing ? &comparer : nullptr, plot.get(),
                            store_folder});
    CallWatchdog::start(options.timeout, [&runner](const std::string&) { runner.abandon(); });
    const ExitStatus ran = runner.run();
    if (!comparing) return ran;
    if (!comparer.reference_error().empty()) {
      report_error(shown_path(options.compare) + ": " + comparer.reference_error());
      return ExitStatus::kUsage;
    }
    // The block's failures in its cycles are rows of the trace: a reference that holds them
    // passes. What no row holds (a broken contract, a failed SimStart, SimStop or
    // Configure) fails the run all the same.
    return report_comparison(comparer, options, runner.beyond_the_trace());
  } catch (const std::exception& e) {
    // A scenario fault names the file it is in.
    const std::string file =
        dynamic_cast<const ScenarioError*>(&e) ? shown_path(options.scenario) + ": " : "";
    report_error(file + e.what());
    return status_of(e);
  }
}

}  // namespace blockhost
