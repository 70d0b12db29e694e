/*
 * Sends a run to the block's side as one job and handles its results as they come. run_in_session
 * packs the options and scenario, and the session finds play_run_job in the table of run_jobs,
 * which unpacks them and lets a Runner send results back. run_job and play_run_job are the two
 * halves of one format, so their fields must keep the same order. Columns must come before rows
 * here too, since they make the sinks.
 */
#include "run_job.h"

#include <windows.h>

#include <exception>
#include <vector>

#include "block_session.h"
#include "break_count.h"
#include "command_line.h"
#include "event_lines.h"
#include "row_sinks.h"
#include "run_channel.h"
#include "runner.h"
#include "scenario.h"

namespace blockhost {
namespace {

// What of the run's options the block's side needs, and the scenario.
MessageOut run_job(const RunOptions& options, const Scenario& scenario,
                   const std::string& store_folder) {
  // The reserve is an estimate that spares the message from growing step by step: 1000 bytes of
  // steps and 4 presets ask for 1000 + 128 + 256 = 1384 bytes.
  MessageOut job(MessageKind::kRunJob);
  job.text(options.dll)
      .text(options.scenario)
      .text(options.store_dir)
      .text(store_folder)
      .text(options.columns)
      .number(options.every)
      .number(options.clock_given)
      .number(static_cast<int64_t>(options.clock))
      .number(options.log_calls)
      .number(options.verbose)
      .number(options.allow_growth)
      .reserve(scenario.steps.byte_size() + scenario.presets.size() * 32 + 256)
      .text_made_by([&scenario](std::string& into) { append_scenario_bytes(scenario, &into); });
  return job;
}

// Options that the job does not carry, such as the timeout, keep their defaults here; blockhost's
// side deals with those.
void play_run_job(MessageIn& request, ResultWriter& results) {
  RunOptions options;
  options.dll = request.text();
  options.scenario = request.text();
  options.store_dir = request.text();
  const std::string store_folder = request.text();
  options.columns = request.text();
  options.every = request.number();
  options.clock_given = request.number() != 0;
  options.clock = static_cast<ClockKind>(request.number());
  options.log_calls = request.number() != 0;
  options.verbose = request.number() != 0;
  options.allow_growth = request.number() != 0;
  // Played where it lies: the job's bytes stay until the next job.
  const std::size_t size = static_cast<std::size_t>(request.number());
  // The scenario looks into the request's bytes, so it must not outlive them.
  const Scenario scenario = scenario_over(std::string_view(request.view(size), size));
  ResultLines lines(results);
  Runner runner(options, scenario, RunOutput{&results, &lines, store_folder});
  // The run is played before send_run_end is entered, so its end follows all its other results.
  send_run_end(results, runner.run());
}

}  // namespace

const JobTable& run_jobs() {
  // Built at the first call and kept, so the reference returned stays valid.
  static const JobTable jobs = {{MessageKind::kRunJob, play_run_job}};
  return jobs;
}

// Takes the scenario by value so that it can be freed once it is packed: during the run blockhost
// holds the job's bytes and not the steps a second time.
ExitStatus run_in_session(const RunOptions& options, Scenario scenario,
                          const std::string& store_folder, const RunOutputs& outputs,
                          BeyondTheTrace* beyond) {
  RowSinks sinks;
  BreakCount breaks;
  ShownLines lines(outputs.events);
  int outside_cycles = 0;
  // Stands until a run end arrives, so a run that sends none counts as failed.
  ExitStatus status = ExitStatus::kFailed;
  std::vector<TraceCell> cells;
  // Works on the locals above by reference. They are declared before the session and so are
  // destroyed after it.
  const auto on_result = [&](MessageIn& message) {
    switch (message.kind()) {
      case MessageKind::kColumns:
        sinks = make_row_sinks(read_columns(message), options, outputs.trace, outputs.plot,
                               outputs.comparer);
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
      case MessageKind::kOutsideFailure:
        ++outside_cycles;
        break;
      case MessageKind::kEvent:
        read_line(message, lines);
        break;
      case MessageKind::kRunEnd:
        status = read_run_end(message);
        break;
      default:
        break;
    }
  };
  // In blockhost's own process a call that never returns ends blockhost: the rows so far
  // are written out first.
  MessageOut job = run_job(options, scenario, store_folder);
  { const Scenario gone = std::move(scenario); }  // the job holds it now
  // Told the job's size up front. The callback is for the way out that does not return here, so it
  // must bring sinks and lines to a close by itself.
  BlockSession session(
      SessionSetup{options.in_process, options.timeout, nullptr, job.bytes().size()}, run_jobs(),
      [&](const JobEnd&) {
        for (RowSink* sink : sinks.all) sink->end_early();
        lines.flush();
      });
  const JobEnd end = session.run(job, on_result);
  std::string crash;
  // A death is told with the place it happened; another failure goes into cut_short with its own
  // text.
  if (end.how == JobEnd::How::kDied) {
    crash = where_it_was(end.position) + " ended the block's process: " + end.failure;
    lines.line(EventStream::kFailure, crash);
  }
  // Runs after a death or failure as well, so that the rows received so far are completed.
  for (RowSink* sink : sinks.all) sink->finish();
  breaks.report();
  *beyond = beyond_the_trace(breaks, outside_cycles);
  // A run cut short fails whatever its rows: the trace it would have made is not there.
  if (!end.done()) beyond->cut_short.push_back(end.how == JobEnd::How::kDied ? crash : end.failure);
  // A status that arrived before the job failed is not used.
  return end.done() ? status : ExitStatus::kFailed;
}

}  // namespace blockhost
