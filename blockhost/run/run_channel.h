// What a run in a child process tells blockhost on the channel, and how blockhost reads
// it: the trace's columns once, each printed row, each contract break as it happens, and
// the run's end.
#pragma once

#include <string>
#include <vector>

#include "channel_message.h"
#include "exit_status.h"
#include "row_sink.h"
#include "shared_channel.h"
#include "trace_row.h"

namespace blockhost {

// The child's row sink: each row onto the channel.
class ChannelRowSink : public RowSink {
 public:
  explicit ChannelRowSink(SharedChannel& channel) : channel_(channel) {}
  void row(int run, long long time_ms, const std::vector<TraceCell>& cells) override;
  void finish() override {}

 private:
  SharedChannel& channel_;
  MessageOut message_;  // its storage kept from row to row
};

struct RunBreak {
  std::string export_name, kind, text;
  int run;
  long long cycle;
};

// The run's end in the child: its status and its failures outside the cycles.
struct RunEnd {
  ExitStatus status = ExitStatus::kFailed;
  int outside_cycles = 0;
  std::string cut_short;  // why the run ended before its end: "Calculate did not return ..."
};

void send_columns(SharedChannel& channel, const std::vector<TraceColumn>& columns);
void send_break(SharedChannel& channel, const RunBreak& broken);
void send_run_end(SharedChannel& channel, const RunEnd& end);

std::vector<TraceColumn> read_columns(MessageIn& message);
// A row: its run, time and cells (`cells` reused).
void read_row(MessageIn& message, int* run, long long* time_ms, std::vector<TraceCell>* cells);
RunBreak read_break(MessageIn& message);
RunEnd read_run_end(MessageIn& message);

}  // namespace blockhost
