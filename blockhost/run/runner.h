// Drives one block instance through the runs of a scenario as the host simulator does: loads
// the library, plays the runs, applies each step and calls the block, judges every call, and
// sends each printed row (through the column choice), each contract break and what happened
// besides as results of the session's run job; blockhost's side makes the trace, the
// comparison and the plot of them.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "beyond_the_trace.h"
#include "block_face.h"
#include "block_instance.h"
#include "break_count.h"
#include "column_choice.h"
#include "event_lines.h"
#include "failure_report.h"
#include "hosted_job.h"
#include "memory_watch.h"
#include "row_sink.h"
#include "run_events.h"
#include "run_options.h"
#include "scenario.h"

namespace blockhost {

// Where the run's output goes.
struct RunOutput {
  ResultWriter* results = nullptr;  // the rows, breaks and the end, for blockhost
  EventLines* lines = nullptr;      // the events, failures and progress
  std::string store_folder;         // --store-dir: its full path with a final "\"; or ""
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

 private:
  void load(int run);
  const BlockFace& face() const { return instance_->face(); }
  ClockKind clock_kind() const;
  void reset_state();
  void prepare_rows();
  void one_run(int run);
  bool play(int run);
  bool cycle(int run);
  importer::CallResult outside_call(const char* name, int run);
  bool called(const importer::CallResult& result, const char* what, int run, long long cycle);
  std::string cycle_status(const importer::CallResult& result, bool broke) const;
  // `result`: the call just made, whose write may have faulted in a buffer's pages.
  void check_guards(const char* what, int run, long long cycle,
                    const importer::CallResult* result = nullptr);
  void unload(int run);
  // Samples the process's memory when due (always when `last`); its growth is a break.
  void look_at_memory(int run, bool last);
  void add_break(const std::string& what, const std::string& kind, const std::string& text, int run,
                 long long cycle);
  void apply(const ProgramStep& step);
  // The cycle's call prepared with the instance's arguments as they are now.
  void prepare_cycle();
  // `marks`: the status's CycleMarks.
  void emit_row(int run, long long cycle, const std::string& status, uint8_t marks);
  std::string now_text() const;

  const RunOptions& options_;
  const Scenario& scenario_;
  RunOutput output_;
  std::unique_ptr<BlockInstance> instance_;
  // The cycle export, resolved at load, and its call, prepared anew at each change of texts.
  const block::ExportShape* cycle_shape_ = nullptr;
  const void* cycle_function_ = nullptr;
  importer::PreparedCall cycle_call_;
  // Its name (the face's, compared by address) and the stack bytes it must remove.
  const char* cycle_export_ = "";
  uint32_t cycle_stack_bytes_ = 0;
  uint16_t read_back_word_;             // the control word every call must leave, as it reads back
  std::vector<unsigned> input_of_pin_;  // the steps' pin numbers as the block's inputs
  // The printed rows: every column's cells made in place, the choice of --columns, and the
  // sink that sends them.
  std::vector<TraceCell> row_cells_;
  std::unique_ptr<ColumnChoice> choice_;
  std::unique_ptr<RowSink> rows_;
  long long every_ = 1;
  long long cycle_ = 0, until_print_ = 1, run_cycles_ = 0;
  bool milliseconds_ = false;    // the time column shows milliseconds
  bool inputs_changed_ = false;  // by the step before the next cycle
  MemoryWatch memory_;
  long long until_memory_ = 1;  // counts down to the next look at the memory
  FailureReport failures_;
  BreakCount breaks_;
  bool stopped_ = false;
  RunEvents events_;
};

}  // namespace blockhost
