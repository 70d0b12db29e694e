// What runs on the block's side of a session: a job of one command (a part of the checks,
// a run, a fuzz) reads its request and sends its results, the same whether it runs in a
// process of its own or in blockhost's.
#pragma once

#include <functional>
#include <vector>

#include "channel_message.h"
#include "shared_channel.h"

namespace blockhost {

// Where a job's results go, and where it keeps its position for blockhost to read when
// its process dies.
class ResultWriter {
 public:
  virtual ~ResultWriter() = default;
  virtual void send(MessageOut& message) = 0;
  virtual SessionPosition& position() = 0;
};

// A job of one kind: reads its request (the message after its kind) and sends its
// results; throws what it cannot go on with (LibraryError, UserError, ...), which the
// session hands on to blockhost's side as what it was.
using HostedJob = void (*)(MessageIn& request, ResultWriter& results);

struct JobEntry {
  MessageKind kind;
  HostedJob run;
};
using JobTable = std::vector<JobEntry>;

// Runs the job `request` asks for; an exception it throws becomes a kError result. Then
// sends kJobDone.
void run_hosted_job(const JobTable& jobs, MessageIn& request, ResultWriter& results);

// The kError result of `failure`, and its rethrow on blockhost's side as what it was.
void send_error(ResultWriter& results, const std::exception& failure);
[[noreturn]] void rethrow_error(MessageIn& error);

}  // namespace blockhost
