// The parts of the checks of one library, one after the other: the library's face, the
// export calls under each control word, each set of pin names, the working path. Each is a
// job of one block session: by default all in one block process, a new one only after a
// part's process ended in a call or hung (that call fails, and the part goes on after it in
// the new process; a call that hangs is not made again under the other words), or with
// --in-process all in this one.
#pragma once

#include "check_report.h"
#include "hosted_job.h"

namespace blockhost {

// Runs every part into `report`. Throws LibraryError when the library cannot be loaded.
void run_check_parts(const CheckOptions& options, CheckReport& report);

// The jobs of check on the block's side.
const JobTable& check_jobs();

}  // namespace blockhost
