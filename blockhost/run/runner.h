// Drives one block instance through the runs of a scenario as the host simulator does: loads
// the library, plays the runs, applies each step and calls the block, judges every call, and
// hands each printed row to the row sinks (the trace, the comparison, the plot) through the
// column choice, and what happened besides to the run's events.
#pragma once

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "beyond_the_trace.h"
#include "block_face.h"
#include "block_instance.h"
#include "break_count.h"
#include "column_choice.h"
#include "failure_report.h"
#include "row_sink.h"
#include "run_events.h"
#include "run_options.h"
#include "scenario.h"
#include "shared_channel.h"
#include "trace_compare.h"

namespace blockhost {

// Where the run's output goes.
struct RunOutput {
  std::FILE* trace = nullptr;         // null: no printed trace (a comparison only)
  std::FILE* events = nullptr;        // stderr or the events file
  TraceComparer* comparer = nullptr;  // compares each row as it is made
  std::FILE* plot = nullptr;          // --plot: the printed rows as an SVG picture
  std::string store_folder;           // --store-dir: its full path with a final "\"; or ""
  // In a child process: the rows and contract breaks go to blockhost on this channel
  // (which reports the breaks), and trace, plot and comparer are null.
  SharedChannel* channel = nullptr;
};

class Runner {
 public:
  Runner(const RunOptions& options, const Scenario& scenario, const RunOutput& output);
  Runner(const Runner&) = delete;
  Runner& operator=(const Runner&) = delete;

  // Plays every run; passed, or failed after a failure or a contract break. Throws
  // LibraryError when the library cannot be loaded, std::runtime_error when it cannot be
  // read, ScenarioError for a pin the block lacks.
  ExitStatus run();

  // Writes out what the row sinks hold back, for a process that must end in the middle of a
  // call.
  void abandon();

  // What no trace row holds: a broken register contract, a failure outside the cycles;
  // "2 contract breaks, 1 failure outside the cycles", empty when there is none.
  BeyondTheTrace beyond_the_trace() const;
  int failures_outside_cycles() const { return failures_.outside_cycles(); }

 private:
  void load(int run);
  const BlockFace& face() const { return instance_->face(); }
  ClockKind clock_kind() const;
  void reset_state();
  void prepare_rows();
  void one_run(int run);
  bool play(const std::vector<Step>& steps, int run);
  importer::CallResult outside_call(const char* name, int run);
  bool called(const importer::CallResult& result, const char* what, int run, long long cycle);
  std::string cycle_status(const importer::CallResult& result, bool broke) const;
  // `result`: the call just made, whose write may have faulted in a buffer's pages.
  void check_guards(const char* what, int run, long long cycle,
                    const importer::CallResult* result = nullptr);
  void check_contract(const importer::CallResult& result, const char* what, int run,
                      long long cycle);
  void add_break(const std::string& what, const std::string& kind, const std::string& text, int run,
                 long long cycle);
  void apply(const Step& step);
  unsigned index_of(const std::string& pin) const;
  // `marks`: the status's CycleMarks.
  void emit_row(int run, long long cycle, const std::string& status, uint8_t marks);
  std::string now_text() const;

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
  // The printed rows: every column's cells made in place, the choice of --columns, and the
  // sinks it feeds (the trace and the plot owned here, the comparison the caller's).
  std::vector<TraceCell> row_cells_;
  std::unique_ptr<ColumnChoice> choice_;
  std::vector<std::unique_ptr<RowSink>> own_sinks_;
  std::vector<RowSink*> sinks_;
  long long every_ = 1;
  long long cycle_ = 0, until_print_ = 1, run_cycles_ = 0;
  bool milliseconds_ = false;    // the time column shows milliseconds
  bool inputs_changed_ = false;  // by the step before the next cycle
  FailureReport failures_;
  BreakCount breaks_;
  bool stopped_ = false;
  RunEvents events_;
};

}  // namespace blockhost
