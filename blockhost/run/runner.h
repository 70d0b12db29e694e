// Drives one block instance through the runs of a scenario as the host simulator does and
// produces the trace, the events and the failure report of `blockhost run`.
#pragma once

#include <windows.h>

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "block_face.h"
#include "block_instance.h"
#include "break_count.h"
#include "failure_report.h"
#include "run_options.h"
#include "scenario.h"
#include "stand_ins.h"
#include "trace_compare.h"
#include "trace_plot.h"
#include "trace_writer.h"

namespace blockhost {

// Where the run's output goes.
struct RunOutput {
  std::FILE* trace = nullptr;         // null: no printed trace (a comparison only)
  std::FILE* events = nullptr;        // stderr or the events file
  TraceComparer* comparer = nullptr;  // compares each row as it is made
  std::FILE* plot = nullptr;          // --plot: the printed rows as an SVG picture
  std::string store_folder;           // --store-dir: its full path with a final "\"; or ""
};

class Runner {
 public:
  Runner(const RunOptions& options, const Scenario& scenario, const RunOutput& output);
  ~Runner();
  Runner(const Runner&) = delete;
  Runner& operator=(const Runner&) = delete;

  // Plays every run; passed, or failed after a failure or a contract break. Throws
  // LibraryError when the library cannot be loaded, std::runtime_error when it cannot be
  // read, ScenarioError for a pin the block lacks.
  ExitStatus run();

  // Prints what the trace holds back, for a process that must end in the middle of a call.
  void abandon();

  const std::vector<TraceColumn>& columns() const { return columns_; }
  // What no trace row holds: a broken register contract, a failure outside the cycles;
  // "2 contract breaks, 1 failure outside the cycles", empty when there is none.
  std::string beyond_the_trace() const;

 private:
  void load(int run);
  const BlockFace& face() const { return instance_->face(); }
  ClockKind clock_kind() const;
  void reset_state();
  void prepare_trace();
  void one_run(int run);
  bool play(const std::vector<Step>& steps, int run);
  importer::CallResult outside_call(const char* name, int run);
  bool called(const importer::CallResult& result, const char* what, int run, long long cycle);
  void check_guards(const char* what, int run, long long cycle);
  void check_contract(const importer::CallResult& result, const char* what, int run,
                      long long cycle);
  void apply(const Step& step);
  unsigned index_of(const std::string& pin) const;
  void choose_columns();
  void emit_row(int run, long long cycle, const std::string& status);
  void write_plot();
  std::string now_text() const;
  std::size_t now_text(char* text) const;  // room for 25 bytes; the length
  void event(const std::string& where, const std::string& text);
  void begin_call();
  void end_call(const char* what, int run, long long cycle);
  void progress(int run);
  long long progress_stride() const;
  std::string relative_to_store(const std::string& text) const;
  static void heard(const std::string& line);

  const RunOptions& options_;
  const Scenario& scenario_;
  RunOutput output_;
  std::unique_ptr<BlockInstance> instance_;
  // The cycle export, resolved at load, and its arguments, pointed at each change of texts.
  const block::ExportShape* cycle_shape_ = nullptr;
  const void* cycle_function_ = nullptr;
  importer::ExportArguments cycle_arguments_;
  // Its name (the face's, compared by address) and the stack bytes it must remove.
  const char* cycle_export_ = "";
  uint32_t cycle_stack_bytes_ = 0;
  uint16_t read_back_word_;  // the control word every call must leave, as it reads back
  std::vector<TraceColumn> columns_;
  std::vector<std::size_t> chosen_;  // --columns: the cells each row keeps; empty: all
  std::unique_ptr<TraceWriter> trace_;
  std::unique_ptr<TracePlot> plot_;
  std::vector<TraceCell> row_cells_, chosen_cells_;  // a printed row's cells, reused
  long long every_ = 1;
  long long cycle_ = 0, until_print_ = 1, run_cycles_ = 0;
  bool milliseconds_ = false;    // the time column shows milliseconds
  bool inputs_changed_ = false;  // by the step before the next cycle
  FailureReport failures_;
  BreakCount breaks_;
  bool stopped_ = false;
  // The call log of the export being called.
  std::vector<std::string> heard_;
  unsigned readings_before_ = 0;
  // Progress on stderr.
  bool show_progress_ = false;
  ULONGLONG started_ms_ = 0, last_progress_ms_ = 0;
  long long progress_countdown_ = 0;
  std::string store_prefix_;  // the store folder as the block sees it, with a final "\"
};

}  // namespace blockhost
