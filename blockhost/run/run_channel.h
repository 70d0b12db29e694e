// What a run tells blockhost as results of its session job, and how blockhost reads them:
// the trace's columns once, each printed row, each contract break as it happens, each
// failure outside the cycles, each event line, and the run's end.
#pragma once

#include <string>
#include <vector>

#include "channel_message.h"
#include "event_lines.h"
#include "exit_status.h"
#include "hosted_job.h"
#include "row_sink.h"
#include "trace_row.h"

namespace blockhost {

// The block's side's row sink: each row a result.
class ResultRowSink : public RowSink {
 public:
  explicit ResultRowSink(ResultWriter& results) : results_(results) {}
  void row(int run, long long time_ms, const std::vector<TraceCell>& cells) override;
  void finish() override {}

 private:
  ResultWriter& results_;
  MessageOut message_;  // its storage kept from row to row
};

// The block's side's event lines: each a result.
class ResultLines : public EventLines {
 public:
  explicit ResultLines(ResultWriter& results) : results_(results) {}
  void line(EventStream stream, const std::string& text) override;

 private:
  ResultWriter& results_;
};

struct RunBreak {
  std::string export_name, kind, text;
  int run;
  long long cycle;
};

void send_columns(ResultWriter& results, const std::vector<TraceColumn>& columns);
void send_break(ResultWriter& results, const RunBreak& broken);
void send_outside_failure(ResultWriter& results);
void send_run_end(ResultWriter& results, ExitStatus status);

std::vector<TraceColumn> read_columns(MessageIn& message);
// A row: its run, time and cells (`cells` reused).
void read_row(MessageIn& message, int* run, long long* time_ms, std::vector<TraceCell>* cells);
RunBreak read_break(MessageIn& message);
// An event line into `lines`.
void read_line(MessageIn& message, EventLines& lines);
ExitStatus read_run_end(MessageIn& message);

}  // namespace blockhost
