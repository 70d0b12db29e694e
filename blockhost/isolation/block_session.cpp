#include "block_session.h"

#include <cstdio>
#include <cstdlib>
#include <stdexcept>
#include <utility>

#include "call_verdict.h"
#include "call_watchdog.h"
#include "exit_status.h"
#include "exit_watch.h"
#include "run_position.h"

namespace blockhost {
namespace {

// The ring of a block process's results: a trace row is far smaller.
constexpr uint32_t kRingBytes = 1u << 20;

// Results of a job in blockhost's own process: each message handed on as it is sent.
class LocalWriter : public ResultWriter {
 public:
  explicit LocalWriter(const ResultHandler& on_result) : on_result_(on_result) {}
  void send(MessageOut& message) override {
    const std::string& bytes = message.bytes();
    MessageIn in;
    std::size_t offset = 0;
    if (in.take(bytes, &offset)) on_result_(in);
  }
  SessionPosition& position() override { return position_; }

 private:
  const ResultHandler& on_result_;
  SessionPosition position_{};
};

// Results of a job in the block process: onto the channel.
class ChannelWriter : public ResultWriter {
 public:
  explicit ChannelWriter(SharedChannel& channel) : channel_(channel) {}
  void send(MessageOut& message) override {
    const std::string& bytes = message.bytes();
    channel_.write(bytes.data(), bytes.size());
    // blockhost reads rows as they come, but waits for a job's end no longer than it takes.
    if (message.kind() == MessageKind::kJobDone) channel_.wake();
  }
  SessionPosition& position() override { return channel_.position(); }

 private:
  SharedChannel& channel_;
};

// How a block process that died in a job ended: the exception that ended it, the status
// the block asked for, or, with neither (under Wine a process killed from outside ends
// with status 0), a kill.
std::string died_text(unsigned status, const SessionPosition& position) {
  if (status >= 0xC0000000u) return exception_code_text(status);
  if (position.exit_asked) return "exit status " + std::to_string(position.exit_code);
  // Ended from outside: a kill, a TerminateProcess of another process.
  if (status == 0) return "killed";
  return "killed (exit status " + std::to_string(status) + ")";
}

const JobEntry& job_of(const JobTable& jobs, MessageKind kind) {
  for (const JobEntry& job : jobs) {
    if (job.kind == kind) return job;
  }
  throw std::runtime_error("a job of no known kind");
}

}  // namespace

BlockSession::BlockSession(SessionSetup setup, JobTable jobs, TimeoutEnd before_timeout_end)
    : setup_(std::move(setup)),
      jobs_(std::move(jobs)),
      before_timeout_end_(std::move(before_timeout_end)) {}

BlockSession::~BlockSession() { end_child(); }

JobEnd BlockSession::run(MessageOut& job, const ResultHandler& on_result) {
  return setup_.in_process ? run_here(job, on_result) : run_in_child(job, on_result);
}

JobEnd BlockSession::run_here(MessageOut& job, const ResultHandler& on_result) {
  LocalWriter writer(on_result);
  CallWatchdog::mirror_to(&writer.position().call);
  // A call that never returns cannot be taken back: the command makes its report, then
  // blockhost ends.
  CallWatchdog::start(setup_.timeout, [this, &writer](const std::string& failure) {
    JobEnd end;
    end.how = JobEnd::How::kTimedOut;
    end.failure = failure;
    end.position = writer.position();
    if (before_timeout_end_) before_timeout_end_(end);
  });
  const std::string& bytes = job.bytes();
  MessageIn request;
  std::size_t offset = 0;
  request.take(bytes, &offset);
  const JobEntry& entry = job_of(jobs_, request.kind());
  entry.run(request, writer);  // what it throws goes on as it is
  CallWatchdog::mirror_to(nullptr);
  return JobEnd{};
}

void BlockSession::start_child() {
  channel_ = std::make_unique<SharedChannel>(setup_.job_bytes, kRingBytes);
  char timeout[32];
  std::snprintf(timeout, sizeof timeout, "%.17g", setup_.timeout);
  child_ = std::make_unique<ChildProcess>(
      std::vector<std::string>{"session", channel_->handle(), channel_->job_event(), timeout},
      setup_.output);
}

void BlockSession::end_child() {
  if (!child_) return;
  if (!child_->wait(0)) {
    MessageOut quit(MessageKind::kQuit);
    channel_->hand_over(quit.bytes());
    if (!child_->wait(2000)) child_->terminate(exit_code(ExitStatus::kFailed));
  }
  child_.reset();
  channel_.reset();
}

JobEnd BlockSession::run_in_child(MessageOut& job, const ResultHandler& on_result) {
  if (child_ && child_->wait(0)) end_child();
  if (!child_) start_child();
  if (!channel_->hand_over(job.bytes()))
    throw std::runtime_error("a job too large for its session");
  job.release();  // the block's process holds it now
  JobEnd end;
  bool done = false, timed_out = false;
  std::string error;  // a kError result, as its bytes
  std::string pending;
  std::size_t offset = 0;
  const auto drain = [&] {
    if (!channel_->take(&pending)) return false;
    MessageIn message;
    while (!done && message.take(pending, &offset)) {
      switch (message.kind()) {
        case MessageKind::kJobDone:
          done = true;
          break;
        case MessageKind::kTimeout:
          timed_out = true;
          end.failure = message.text();
          break;
        case MessageKind::kError: {
          // Kept whole, to be read once the job has ended.
          MessageOut copy(MessageKind::kError);
          copy.number(message.number()).number(message.number()).text(message.text());
          error = copy.bytes();
        } break;
        default:
          on_result(message);
          break;
      }
    }
    pending.erase(0, offset);
    offset = 0;
    return true;
  };
  // While results come, they are read on; only an empty ring waits, on the child's end.
  for (;;) {
    const bool read = drain();
    if (done) break;
    if (read) continue;
    if (channel_->wait_for_results(child_->handle(), 1)) {
      drain();  // what it wrote before it ended
      break;
    }
  }
  if (!done) {
    end.position = channel_->position();
    end.how = timed_out ? JobEnd::How::kTimedOut : JobEnd::How::kDied;
    if (!timed_out) end.failure = died_text(child_->exit_code(), end.position);
    end_child();
  }
  if (!error.empty()) {
    MessageIn message;
    std::size_t at = 0;
    message.take(error, &at);
    rethrow_error(message);
  }
  return end;
}

ExitStatus session_child(const std::vector<std::string>& args, const JobTable& jobs) {
  if (args.size() != 3) {
    std::fputs("blockhost: session CHANNEL EVENT TIMEOUT is blockhost's own\n", stderr);
    return ExitStatus::kUsage;
  }
  end_quietly_on_crash();
  SharedChannel channel(args[0]);
  const HANDLE job_event = handle_of(args[1]);
  ChannelWriter writer(channel);
  CallWatchdog::mirror_to(&channel.position().call);
  ExitWatch::note_to(&channel.position().exit_asked, &channel.position().exit_code);
  // The block's process never outlives blockhost: the watchdog ends it when blockhost
  // ends, also when blockhost was killed.
  CallWatchdog::end_with(channel.parent());
  CallWatchdog::start(std::strtod(args[2].c_str(), nullptr), [&writer](const std::string& failure) {
    MessageOut timeout(MessageKind::kTimeout);
    timeout.text(failure);
    writer.send(timeout);
  });
  while (channel.wait_for_job(job_event)) {
    MessageIn request;
    std::size_t offset = 0;
    if (!request.take(channel.job_bytes(), channel.job_size(), &offset)) break;
    if (request.kind() == MessageKind::kQuit) break;
    run_hosted_job(jobs, request, writer);
    std::fflush(stdout);
  }
  return ExitStatus::kSuccess;
}

std::string where_it_was(const SessionPosition& position) {
  const CallPosition& call = position.call;
  const std::string name = call.export_name;
  if (call.context[0]) return std::string(call.context) + (name.empty() ? "" : ": " + name);
  if (call.run == 0 && name.empty()) return "loading the library";
  return where_text(call.run, call.cycle()) + (name.empty() ? "" : ": " + name);
}

}  // namespace blockhost
