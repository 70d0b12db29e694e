// A part of the checks as a job of the block session: the request that names it, the job
// that runs it on the block's side and sends what it plans and finds, and blockhost's
// reading of those results into the report and what the part came to.
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "channel_message.h"
#include "check_cases.h"
#include "check_sink.h"
#include "hosted_job.h"

namespace blockhost {

// The job that runs `request` of the checks of `dll`.
MessageOut check_part_job(const PartRequest& request, const std::string& dll,
                          const PartSettings& settings);

// The block's side: runs the part the request names, its results onto `results`.
void run_check_part(MessageIn& request, ResultWriter& results);

// blockhost's side: a result of a part into `sink` and `outcome`.
void read_check_result(MessageIn& result, CheckSink& sink, PartOutcome* outcome);

}  // namespace blockhost
