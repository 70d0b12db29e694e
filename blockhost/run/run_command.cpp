// blockhost run BLOCK.dll SCENARIO: reads the scenario, prepares the store folder and the
// output files, plays the scenario and prints or compares the trace.
#include <fcntl.h>
#include <io.h>
#include <windows.h>

#include <chrono>
#include <cstdio>
#include <exception>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

#include "command_line.h"
#include "commands.h"
#include "compare_report.h"
#include "console_text.h"
#include "run_job.h"
#include "run_options.h"
#include "run_scenario.h"
#include "scenario.h"
#include "scenario_file.h"
#include "store_folder.h"
#include "trace_compare.h"

namespace blockhost {
namespace {

// A file the user named for writing, or the stream it replaces. It is opened for this
// process alone: a second blockhost writing the same file is refused instead of mixing
// its rows in. Its handle is inheritable, so that a block process can write into it too.
class OutputFile {
 public:
  OutputFile(const std::string& path, std::FILE* fallback)
      : file_(fallback), owned_(!path.empty()) {
    if (!owned_) return;
    file_ = nullptr;
    SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
    // Shared for reading only: a second writer's open fails before it can empty the file.
    const HANDLE handle = CreateFileA(path.c_str(), GENERIC_WRITE, FILE_SHARE_READ, &inherit,
                                      CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (handle == INVALID_HANDLE_VALUE) {
      in_use_ = GetLastError() == ERROR_SHARING_VIOLATION;
      return;
    }
    const int descriptor = _open_osfhandle(reinterpret_cast<intptr_t>(handle), _O_WRONLY | _O_TEXT);
    if (descriptor < 0) {
      CloseHandle(handle);
      return;
    }
    file_ = _fdopen(descriptor, "w");
    if (!file_) {
      _close(descriptor);
      return;
    }
    // Each write of the file costs a trip to the Windows layer: fewer, larger ones.
    std::setvbuf(file_, nullptr, _IOFBF, 1 << 16);
  }
  ~OutputFile() {
    if (owned_ && file_) std::fclose(file_);
  }
  OutputFile(const OutputFile&) = delete;
  OutputFile& operator=(const OutputFile&) = delete;
  std::FILE* get() const { return file_; }
  // It could not be opened because another process has it open for writing.
  bool in_use() const { return in_use_; }

 private:
  std::FILE* file_;
  bool owned_;
  bool in_use_ = false;
};

}  // namespace

ExitStatus run_command(const std::vector<std::string>& args) {
  RunOptions options;
  const Parsed parsed = parse_run_options(args, &options);
  if (!parsed.go_on) return parsed.status;
  std::string text;
  const ReadResult read = read_scenario(options.scenario, &text);
  if (read != ReadResult::kRead) {
    report_error(scenario_read_error(shown_path(options.scenario), read));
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
    scenario = prepare_scenario(text);
  } catch (const ScenarioError& e) {
    report_error(shown_path(options.scenario) + ": " + e.what());
    return ExitStatus::kUsage;
  }
  std::string().swap(text);  // read once: the steps are in the scenario now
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
      report_error(file->in_use() ? shown_path(*path) + " is being written by another process"
                                  : "cannot write " + shown_path(*path));
      return ExitStatus::kUsage;
    }
  }
  try {
    TraceComparer comparer(options.compare == "-" ? std::cin : reference_file, options.tolerance);
    BeyondTheTrace beyond;
    const auto started = std::chrono::steady_clock::now();
    const ExitStatus ran = run_in_session(
        options, std::move(scenario), store_folder,
        RunOutputs{trace.get(), events.get(), comparing ? &comparer : nullptr, plot.get()},
        &beyond);
    if (!comparing) return ran;
    if (!comparer.reference_error().empty()) {
      report_error(shown_path(options.compare) + ": " + comparer.reference_error());
      return ExitStatus::kUsage;
    }
    // The block's failures in its cycles are rows of the trace: a reference that holds them
    // passes. What no row holds (a broken contract, a failed SimStart, SimStop or
    // Configure) fails the run all the same.
    return report_comparison(
        comparer, options, beyond,
        std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count());
  } catch (const std::exception& e) {
    // A scenario fault names the file it is in.
    const std::string file =
        dynamic_cast<const ScenarioError*>(&e) ? shown_path(options.scenario) + ": " : "";
    report_error(file + e.what());
    return status_of(e);
  }
}

}  // namespace blockhost
