// The parts of the checks of one library, one after the other: the library's face, the
// export calls under each control word, each set of pin names. Each part runs in a
// blockhost process of its own (the same program with --part) whose records come back on
// its stdout, or with --in-process all in this one. A part whose process ends in a call
// fails that call and goes on after it in a new process; a call that hangs is not made
// again under the other words.
#pragma once

#include <string>

#include "check_report.h"
#include "exit_status.h"

namespace blockhost {

// Runs every part into `report`. Throws LibraryError when the library cannot be loaded.
void run_check_parts(const CheckOptions& options, CheckReport& report);

// The check process's side: the part options.part, its findings as records on stdout.
ExitStatus check_process(const CheckOptions& options);

}  // namespace blockhost
