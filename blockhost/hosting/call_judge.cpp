#include "call_judge.h"

#include <cstring>

#include "thread_watch.h"
#include "value_array.h"

namespace blockhost {
namespace {

constexpr uint8_t kFillA = 0xA5, kFillB = 0x5A;

void fill_outputs(BlockInstance& instance, uint8_t fill) {
  instance.outputs.fill(fill);
  for (GuardedBuffer& buffer : instance.text_buffers) buffer.fill(fill);
}

}  // namespace

CallVerdict judge_call(BlockInstance& instance, const importer::CallResult& result,
                       const block::ExportShape& shape, uint16_t control_word) {
  CallObservation seen;
  seen.writes_outside = instance.writes_outside(result);
  seen.inputs_written = instance.inputs_written(result);
  if (ThreadWatch::any_new()) seen.threads_left = ThreadWatch::take_new();
  return verdict_of(result, shape.stack_bytes, control_word, seen, instance.raised_text(result));
}

JudgedCall probed_call(BlockInstance& instance, const block::ExportShape& shape,
                       uint16_t control_word, const std::function<importer::CallResult()>& call,
                       const std::function<void(const JudgedCall& first)>& after_first) {
  // What a replay needs.
  const std::vector<uint8_t> inputs_before(instance.inputs.data(),
                                           instance.inputs.data() + instance.inputs.size());
  const std::vector<uint8_t> state_before(instance.state.data(),
                                          instance.state.data() + instance.state.size());
  const std::vector<std::string> texts_before = instance.input_texts;
  const CivilTime clock_before = instance.clock();
  fill_outputs(instance, kFillA);
  JudgedCall judged;
  judged.result = call();
  judged.verdict = judge_call(instance, judged.result, shape, control_word);
  if (after_first) after_first(judged);
  const std::size_t size = instance.outputs.size();
  std::vector<uint8_t> written_a(size);
  bool unclear = false;
  for (std::size_t i = 0; i < size; ++i) written_a[i] = instance.outputs.data()[i] != kFillA;
  for (std::size_t slot = 0; slot * BLOCK_VALUE_SIZE < size; ++slot) {
    unsigned count = 0;
    for (std::size_t b = 0; b < BLOCK_VALUE_SIZE; ++b)
      count += written_a[slot * BLOCK_VALUE_SIZE + b];
    unclear |= count != 0 && count != BLOCK_VALUE_SIZE;
  }
  if (!unclear) return judged;
  std::memcpy(instance.state.data(), state_before.data(), state_before.size());
  std::memcpy(instance.inputs.data(), inputs_before.data(), inputs_before.size());
  instance.input_texts = texts_before;
  instance.set_clock(clock_before);
  fill_outputs(instance, kFillB);
  call();
  // The replay's stray writes and threads were the first call's.
  instance.damaged_guards();
  ThreadWatch::take_new();
  for (std::size_t slot = 0; slot * BLOCK_VALUE_SIZE < size; ++slot) {
    std::string bytes;
    unsigned count = 0;
    for (std::size_t b = 0; b < BLOCK_VALUE_SIZE; ++b) {
      const std::size_t i = slot * BLOCK_VALUE_SIZE + b;
      if (written_a[i] || instance.outputs.data()[i] != kFillB) {
        ++count;
        bytes += (bytes.empty() ? "" : " ") + std::to_string(b);
      }
    }
    if (count != 0 && count != BLOCK_VALUE_SIZE) {
      const std::string text =
          "wrote only bytes " + bytes + " of output slot " + std::to_string(slot);
      judged.verdict.breaks.push_back(
          {BreakKind::kBuffers, text, text, "all 10 bytes or none", "part-written"});
    }
  }
  return judged;
}

}  // namespace blockhost
