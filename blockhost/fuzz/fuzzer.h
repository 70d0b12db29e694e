// blockhost fuzz's engine: drives a block through random lifecycles with hostile inputs
// under each of the control words 0x027F, 0x037F and 0x1332, and checks every call: the
// register contract, writes outside the output slots and text buffers, exceptions, and
// output slots left part-written.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "call_watchdog.h"
#include "channel_message.h"
#include "check_selection.h"
#include "exit_status.h"
#include "fuzz_report.h"
#include "hosted_job.h"
#include "library_reports.h"

namespace blockhost {

struct FuzzOptions {
  uint64_t seed = 1;
  long long calls = 1000;
  long long reproduce = 0;
  double timeout = kDefaultTimeoutSeconds;
  std::string store_dir;
  std::string scenario;  // --scenario: where the reproduced call's run goes
  bool json = false;
  std::string junit;
  CheckSelection selection;                 // --only, --skip
  std::string only, skip;                   // as given
  std::string dll;                          // the library being fuzzed
  std::vector<std::string> dlls;            // every library named, in order
  bool in_process = false;                  // fuzz in blockhost's own process
  bool uniform = false;                     // --uniform: every input drawn anew each cycle
  bool allow_growth = false;                // a process that grows is no finding
  std::vector<std::string> seed_scenarios;  // --seed-scenario: runs to start from
};

// What a fuzz of one library came to, for its report.
struct FuzzTally {
  long long calls = 0, findings = 0;
  bool reproduced = false;  // --reproduce: the call was reached
  long long reproduced_findings = 0;
  bool unwritten = false;  // the --scenario file could not be written
};

// Fuzzes options.dll, or with --reproduce replays one call; how it ended. Each control
// word's calls are a job of one block session: a block process that dies is a finding at
// its call, and the next word goes on in a new process. With `several` the report is one
// of several: the library's findings and last lines are printed, its JSON object, JUnit
// suite and counts ("calls", "findings") kept there. With --in-process a call that never
// returns is reported, then `after_timeout` runs (when given) before the process ends.
// Throws when the library cannot be loaded or fuzzed.
ExitStatus fuzz_library(const FuzzOptions& options, LibraryReports* several,
                        const std::function<void()>& after_timeout);

// The job of the calls under the control word of kCheckedWords at `word`, the block's
// files in `store_folder`; the block's side of it; the tally it ends with.
MessageOut fuzz_job(const FuzzOptions& options, const std::string& store_folder, int word);
void play_fuzz_job(MessageIn& request, ResultWriter& results);
FuzzTally read_fuzz_end(MessageIn& message);
// The jobs of fuzz on the block's side.
const JobTable& fuzz_jobs();

// The end of a library's fuzz: its report finished (or added to `several`); its status.
ExitStatus end_of_fuzz(const FuzzOptions& options, const FuzzReport& report, const FuzzTally& tally,
                       LibraryReports* several);

}  // namespace blockhost
