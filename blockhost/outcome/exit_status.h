// How a command of blockhost ends, and the one place where that becomes a process exit
// status: the commands return an ExitStatus, code that finds a fault of what the user gave
// throws a UserError, and main alone turns either into the number.
#pragma once

#include <exception>
#include <new>
#include <stdexcept>
#include <string>

namespace blockhost {

enum class ExitStatus {
  kSuccess,  // every check, call and comparison passed
  kFailed,   // a check failed, a call broke the contract or failed, a trace differs
  kUsage,    // bad usage or input, a library that cannot be loaded, a file that cannot be
             // written, no memory left
};

// The process exit status: 0, 1, 2.
constexpr int exit_code(ExitStatus status) { return static_cast<int>(status); }

// The worse of two outcomes, for a report of several libraries.
constexpr ExitStatus worst(ExitStatus a, ExitStatus b) { return a > b ? a : b; }

// Passed when `passed`, failed otherwise.
constexpr ExitStatus passed_if(bool passed) {
  return passed ? ExitStatus::kSuccess : ExitStatus::kFailed;
}

// What the user gave wrong, thrown where it is found: an option, a scenario, a reference
// trace, a library that cannot be loaded. Its message is UTF-8, ready to show.
struct UserError : std::runtime_error {
  using std::runtime_error::runtime_error;
};

// A scenario that cannot be run, found where it is parsed or where its pins meet the
// block's; the message names the line.
struct ScenarioError : UserError {
  ScenarioError(int line, const std::string& message)
      : UserError("line " + std::to_string(line) + ": " + message), line(line) {}
  int line;
};

// The outcome a failure that ends a command stands for: what the user gave, or running
// out of memory (no finding about the block), is kUsage; anything else kFailed.
inline ExitStatus status_of(const std::exception& failure) {
  const bool given = dynamic_cast<const UserError*>(&failure) != nullptr;
  const bool memory = dynamic_cast<const std::bad_alloc*>(&failure) != nullptr;
  return given || memory ? ExitStatus::kUsage : ExitStatus::kFailed;
}

}  // namespace blockhost
