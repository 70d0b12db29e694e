/*
 * Plays a run across two processes. The parent starts a child with the same arguments, gives it
 * the scenario text, and turns the messages that come back into sink calls, counted breaks and the
 * run's end. The child puts a Runner on the shared channel and sends a run end before either of
 * its returns. The columns must arrive before the rows, because they make the sinks that the rows
 * go to.
 */
#include "isolated_run.h"

#include <fcntl.h>
#include <io.h>
#include <windows.h>

#include <exception>

#include "block_process.h"
#include "break_count.h"
#include "call_watchdog.h"
#include "child_process.h"
#include "command_line.h"
#include "row_sinks.h"
#include "run_channel.h"
#include "run_scenario.h"
#include "runner.h"
#include "store_folder.h"

namespace blockhost {

ExitStatus run_isolated(const std::vector<std::string>& args, const RunOptions& options,
                        const std::string& scenario_text, const IsolatedOutput& output,
                        BeyondTheTrace* beyond) {
  std::vector<std::string> child_args = {"run"};
  child_args.insert(child_args.end(), args.begin(), args.end());
  if (output.events != stderr) {
    // The child writes its events into the same file, through the handle it inherits.
    std::fflush(output.events);
    // The handle travels as text and run_in_child opens a stream on it again. The flush before it
    // keeps the parent's earlier lines ahead of the child's.
    child_args.push_back("--events-handle");
    child_args.push_back(
        handle_text(reinterpret_cast<HANDLE>(_get_osfhandle(_fileno(output.events)))));
  }
  // Empty until the columns arrive: a child that dies before sending them leaves the loops below
  // nothing to do.
  RowSinks sinks;
  BreakCount breaks;
  RunEnd end;
  // Lives outside the callback so that read_row can reuse its storage from row to row.
  std::vector<TraceCell> cells;
  const BlockProcessEnd ended =
      run_block_process(child_args, scenario_text, nullptr, [&](MessageIn& message) {
        switch (message.kind()) {
          case MessageKind::kColumns:
            sinks = make_row_sinks(read_columns(message), options, output.trace, output.plot,
                                   output.comparer);
            break;
          case MessageKind::kRow: {
            int run;
            long long time_ms;
            read_row(message, &run, &time_ms, &cells);
            for (RowSink* sink : sinks.all) sink->row(run, time_ms, cells);
            break;
          }
          case MessageKind::kBreak: {
            const RunBreak broken = read_break(message);
            breaks.add(broken.export_name, broken.kind, broken.text, broken.run, broken.cycle);
            break;
          }
          case MessageKind::kEnd:
            end = read_run_end(message);
            break;
          default:
            break;
        }
      });
  // Stays empty when the child came to its end, which is how the loop below knows to leave it out.
  std::string crash;
  if (!ended.ended) {
    crash = where_it_was(ended.position) + " ended the block's process: " + ended.how;
    report_error(crash);
    if (output.events != stderr) std::fprintf(output.events, "blockhost: %s\n", crash.c_str());
  }
  // Done after a crash too, so that the rows received before it still make a finished trace and
  // plot.
  for (RowSink* sink : sinks.all) sink->finish();
  breaks.report();
  *beyond = beyond_the_trace(breaks, end.outside_cycles);
  // A run cut short fails whatever its rows: the trace it would have made is not there.
  for (const std::string& cut : {crash, end.cut_short}) {
    if (!cut.empty()) beyond->cut_short.push_back(cut);
  }
  // The status in `end` counts only for a child that ended by itself; otherwise it may never have
  // been set by a message.
  return ended.ended ? end.status : ExitStatus::kFailed;
}

ExitStatus run_in_child(const RunOptions& options) {
  end_quietly_on_crash();
  SharedChannel channel(options.channel);
  // The current call is mirrored into the channel's position, which the parent can name when this
  // process is gone. It has to be set up before the block's first call.
  CallWatchdog::mirror_to(&channel.position().call);
  std::FILE* events = stderr;
  if (!options.events_handle.empty()) {
    const int file = _open_osfhandle(reinterpret_cast<intptr_t>(handle_of(options.events_handle)),
                                     _O_WRONLY | _O_TEXT);
    events = file >= 0 ? _fdopen(file, "w") : nullptr;
    if (!events) {
      report_error("--events-handle " + options.events_handle + " is no file of this process");
      // Sent on this early way out as well, so that the parent gets a status and not just a closed
      // channel.
      send_run_end(channel, {ExitStatus::kUsage, 0, ""});
      return ExitStatus::kUsage;
    }
    // What the child wrote must be in the file when it dies.
    std::setvbuf(events, nullptr, _IONBF, 0);
  }
  int outside_cycles = 0;
  ExitStatus status;
  try {
    const Scenario scenario = prepare_scenario(channel.input());
    const std::string store_folder =
        options.store_dir.empty() ? "" : use_store_folder(options.store_dir);
    Runner runner(options, scenario,
                  RunOutput{nullptr, events, nullptr, nullptr, store_folder, &channel});
    // Started after the runner is built, since the callback uses it. The runner is abandoned
    // before the end is sent, and the failure text becomes the parent's reason for a run cut
    // short.
    CallWatchdog::start(options.timeout, [&](const std::string& failure) {
      runner.abandon();
      send_run_end(channel, {ExitStatus::kFailed, runner.failures_outside_cycles(), failure});
    });
    status = runner.run();
    // Copied out because the runner is gone once the try block is left; after an exception the
    // count stays 0.
    outside_cycles = runner.failures_outside_cycles();
  } catch (const std::exception& e) {
    const std::string file =
        dynamic_cast<const ScenarioError*>(&e) ? shown_path(options.scenario) + ": " : "";
    report_error(file + e.what());
    status = status_of(e);
  }
  send_run_end(channel, {status, outside_cycles, ""});
  return status;
}

}  // namespace blockhost
