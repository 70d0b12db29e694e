// The one way blockhost hosts a block for run, check and fuzz: a session hands jobs to the
// block's side and hands their results to the command as they come. By default the
// block's side is a blockhost process of its own, started at the first job and started
// again after it died or hung; it never outlives blockhost (it watches blockhost and ends
// when blockhost ends, however that happens). With `in_process` the jobs run in
// blockhost's own process, through the same messages, for a debugger.
#pragma once

#include <functional>
#include <memory>
#include <string>

#include "channel_message.h"
#include "child_process.h"
#include "exit_status.h"
#include "hosted_job.h"
#include "shared_channel.h"

namespace blockhost {

struct SessionSetup {
  bool in_process = false;
  double timeout = kDefaultTimeoutSeconds;  // for each load, unload and export call
  // Where the block process's stdout goes: blockhost's stderr when null, so that what a
  // block prints never mixes into a trace.
  HANDLE output = nullptr;
  // The largest job the session is handed, in bytes.
  std::size_t job_bytes = 1 << 16;
};

// How a job ended.
struct JobEnd {
  enum class How {
    kDone,      // it ran to its end
    kTimedOut,  // a call did not return within the limit; the block's process was ended
    kDied,      // the block's process ended in it: a crash, an end the block asked for, a kill
  };
  How how = How::kDone;
  std::string failure;         // kTimedOut: the watchdog's text; kDied: "access violation
                               // (0xC0000005)", "exit status 3", "killed"
  SessionPosition position{};  // where the block's side was
  bool done() const { return how == How::kDone; }
};

using ResultHandler = std::function<void(MessageIn& result)>;

// In process: what the command does with a job whose call did not return, before blockhost
// ends (the call cannot be taken back); the same it does with such an end in a child.
using TimeoutEnd = std::function<void(const JobEnd& end)>;

class BlockSession {
 public:
  BlockSession(SessionSetup setup, JobTable jobs, TimeoutEnd before_timeout_end = nullptr);
  ~BlockSession();
  BlockSession(const BlockSession&) = delete;
  BlockSession& operator=(const BlockSession&) = delete;

  // Runs one job: `on_result` gets each of its results but kJobDone, kError and kTimeout
  // (kTimeout's text is the end's failure). Rethrows the job's kError as what it was. A job
  // handed to a block process is let go of once the channel holds it.
  JobEnd run(MessageOut& job, const ResultHandler& on_result);

 private:
  JobEnd run_here(MessageOut& job, const ResultHandler& on_result);
  JobEnd run_in_child(MessageOut& job, const ResultHandler& on_result);
  void start_child();
  void end_child();

  SessionSetup setup_;
  JobTable jobs_;
  TimeoutEnd before_timeout_end_;
  std::unique_ptr<SharedChannel> channel_;
  std::unique_ptr<ChildProcess> child_;
};

// The block process's side: `blockhost session CHANNEL EVENT TIMEOUT`, which runs the jobs
// blockhost hands over until it quits or ends.
ExitStatus session_child(const std::vector<std::string>& args, const JobTable& jobs);

// "run 1, cycle 5: CalculateEx", "fuzz call 12: Calculate": where the block's side was.
std::string where_it_was(const SessionPosition& position);

}  // namespace blockhost
