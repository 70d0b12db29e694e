// The judge of a call to a hosted block: the verdict (call_verdict.h) on what the call did
// and what the instance saw around it, for every command alike. fuzz and check make their
// calls through the probe of the output slots, so that a slot written in part shows; run's
// calls cannot be made twice (the block's files and clock move on) and go without it.
#pragma once

#include <functional>

#include "block_exports.h"
#include "block_instance.h"
#include "call_verdict.h"

namespace blockhost {

// The verdict on `result`, a call of `shape` under `control_word` to `instance`'s block:
// its writes outside the buffers and the threads of the block it left running besides the
// result itself.
CallVerdict judge_call(BlockInstance& instance, const importer::CallResult& result,
                       const block::ExportShape& shape, uint16_t control_word);

struct JudgedCall {
  importer::CallResult result;
  CallVerdict verdict;
};

// `call` made with the output slots and text buffers filled, and judged; when a slot looks
// written in part, made once more from the same state, clock and inputs with another fill
// (a byte written equal to the fill is no byte left unwritten), and a slot written in part
// ("wrote only bytes 0 1 of output slot 2") is a break of the verdict. `after_first` (when
// given) sees the instance as the first call left it, before any replay.
JudgedCall probed_call(BlockInstance& instance, const block::ExportShape& shape,
                       uint16_t control_word, const std::function<importer::CallResult()>& call,
                       const std::function<void(const JudgedCall& first)>& after_first = nullptr);

}  // namespace blockhost
