// The parts of `blockhost check` as a table of registered cases: each has a name (what a
// check process is asked to run, with --part NAME and its arguments), a description, what it
// needs before it can run, the items it reports with the kind --only and --skip select them
// by, and how it runs. The face comes first; each other case makes its runs from what the
// face found.
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "check_sink.h"

namespace blockhost {

// What blockhost keeps of a part besides its results.
struct PartOutcome {
  bool done = false;         // it ran to its end
  bool timed_out = false;    // a call did not return in time
  long long last_call = -1;  // the index of the export called last, if any
  std::string last_export;
  std::vector<std::pair<std::string, std::string>> names_parts;
  std::string ended;  // how its process ended, when it did in the part
};

// The item of the watchdog's check, which has no kind and is always reported.
inline constexpr const char* kTimeoutSubject = "timeout";
inline constexpr const char* kTimeoutItem = "every export call returns within the time limit";

// One run of a case: its name and arguments, and how a report names it.
// What every part is told of the check's options.
struct PartSettings {
  bool allow_growth = false;  // a process that grows is no failure
};

struct PartRequest {
  std::string name;
  std::vector<std::string> arguments;
  std::string what;   // "the calls under 0x027F"
  std::string where;  // where its items are checked, for a call its process ended in
};

struct CheckItem {
  std::string item;
  const char* kind;  // as --only and --skip name it
};

struct CheckCase {
  const char* name;
  const char* description;
  const char* needs;  // the case that must have run first; nullptr for none
  std::vector<CheckItem> items;
  // Runs one request of the case into `sink`; throws LibraryError when the library cannot
  // be loaded.
  void (*run)(const std::string& dll, const std::vector<std::string>& arguments,
              const PartSettings& settings, CheckSink& sink);
  // The case's runs, from what the face found.
  std::vector<PartRequest> (*requests)(const PartOutcome& face);
  // A case that calls the exports one by one: a process that ends in a call fails that
  // call's `ended_item` (under the control words `words`), and a new one goes on after it,
  // given the index to begin with and the exports that hung as further arguments.
  bool resumable = false;
  std::string ended_item;
  std::vector<std::string> words;
  // Given the exports that hung or ended their check process before (in any case) as
  // further arguments, so that it does not wait for them or end again.
  bool skips_hung = false;
};

// Every case, the face first.
const std::vector<CheckCase>& check_cases();
// The case of that name, or nullptr.
const CheckCase* find_check_case(const std::string& name);

// The kind of a check for --only and --skip; "" for the timeout and host failures, which
// have none and are always reported.
std::string check_kind(const std::string& subject, const std::string& item);

}  // namespace blockhost
