#include "hosted_job.h"

#include <new>
#include <stdexcept>

#include "command_line.h"
#include "exit_status.h"
#include "watched_library.h"

namespace blockhost {
namespace {

// What a job's failure was, so that blockhost's side throws it again as the same.
enum class ErrorKind : int64_t { kOther, kLibrary, kScenario, kUser, kMemory };

}  // namespace

void send_error(ResultWriter& results, const std::exception& failure) {
  ErrorKind kind = ErrorKind::kOther;
  int64_t line = 0;
  if (const auto* scenario = dynamic_cast<const ScenarioError*>(&failure)) {
    kind = ErrorKind::kScenario;
    line = scenario->line;
  } else if (dynamic_cast<const LibraryError*>(&failure)) {
    kind = ErrorKind::kLibrary;
  } else if (dynamic_cast<const UserError*>(&failure)) {
    kind = ErrorKind::kUser;
  } else if (dynamic_cast<const std::bad_alloc*>(&failure)) {
    kind = ErrorKind::kMemory;
  }
  MessageOut message(MessageKind::kError);
  message.number(static_cast<int64_t>(kind)).number(line).text(failure.what());
  results.send(message);
}

void rethrow_error(MessageIn& error) {
  const auto kind = static_cast<ErrorKind>(error.number());
  const int line = static_cast<int>(error.number());
  const std::string text = error.text();
  switch (kind) {
    case ErrorKind::kScenario: {
      // The line is in the text already: "line 4: ...".
      const std::string prefix = "line " + std::to_string(line) + ": ";
      throw ScenarioError(
          line, text.compare(0, prefix.size(), prefix) == 0 ? text.substr(prefix.size()) : text);
    }
    case ErrorKind::kLibrary:
      throw LibraryError(text);
    case ErrorKind::kUser:
      throw UserError(text);
    case ErrorKind::kMemory:
      throw std::bad_alloc();
    case ErrorKind::kOther:
      break;
  }
  throw std::runtime_error(text);
}

void run_hosted_job(const JobTable& jobs, MessageIn& request, ResultWriter& results) {
  try {
    const JobEntry* entry = nullptr;
    for (const JobEntry& job : jobs) {
      if (job.kind == request.kind()) entry = &job;
    }
    if (!entry) throw std::runtime_error("a job of no known kind");
    entry->run(request, results);
  } catch (const std::exception& failure) {
    send_error(results, failure);
  }
  MessageOut done(MessageKind::kJobDone);
  results.send(done);
}

}  // namespace blockhost
