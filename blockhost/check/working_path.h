// check's working path: the calls that reach what a block does at work, after SimStart,
// where zeroed arrays keep an active-low reset active and reach only its reset path.
#pragma once

#include <string>
#include <vector>

#include "check_cases.h"
#include "check_sink.h"

namespace blockhost {

// The subject its items are reported under.
inline constexpr const char* kWorkingPathSubject = "working path";
// The path's own check, besides the call checks: the block's process does not grow with its
// cycles (kind "memory").
std::string memory_item();
// Plans the path's checks.
void plan_working_path(CheckSink& sink);

// working [HUNG...]: under each control word, SimStart, 64 cycles and SimStop on a fresh
// instance, each call held to the call items; nothing when one of the calls is among the
// HUNG exports (they hung or ended their check process before) or the block has no cycle
// function.
void run_working_path(const std::string& path, const std::vector<std::string>& hung,
                      const PartSettings& settings, CheckSink& sink);
// Its one run.
std::vector<PartRequest> working_requests(const PartOutcome& face);

}  // namespace blockhost
