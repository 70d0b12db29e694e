/*
 * Words the per-call checks and maps each break of a verdict to the check it fails. The text
 * call_item builds acts as a key: plans, results and the table behind --only and --skip all take
 * it from there, so a check is found again only while that text stays identical. CallItem indexes
 * both tables here, which ties their order to the enum's.
 */
#include "call_items.h"

#include "host_words.h"
#include "value_array.h"

namespace blockhost {
namespace {

constexpr const char* kCallItems[kCallItemCount] = {"returns without an exception",
                                                    "ESP after return",
                                                    "EBX, ESI, EDI, EBP preserved",
                                                    "direction flag clear",
                                                    "no x87 exception pending",
                                                    "x87 stack empty",
                                                    "control word unchanged",
                                                    "writes only inside its arrays and buffers",
                                                    "writes each output slot whole or not at all",
                                                    "leaves its inputs and input texts as they are",
                                                    "leaves no thread of its own running"};

// The kind --only and --skip name each call check by.
constexpr const char* kCallKinds[kCallItemCount] = {
    "exception",    "stack",   "registers", "direction", "pending", "x87-stack",
    "control-word", "buffers", "buffers",   "inputs",    "threads"};

}  // namespace

const std::vector<std::string>& every_word() {
  // Built on first use, so kLoadItem in check_cases.cpp can already rely on it during static
  // initialization.
  static const std::vector<std::string> words = [] {
    std::vector<std::string> texts;
    for (const uint16_t word : block::kCheckedWords) texts.push_back(control_word_text(word));
    return texts;
  }();
  return words;
}

const std::string& under_every_word() {
  // Names exactly three words, so block::kCheckedWords must hold at least three; a fourth would be
  // planned but missing from this suffix.
  static const std::string suffix =
      " (" + every_word()[0] + ", " + every_word()[1] + ", " + every_word()[2] + ")";
  return suffix;
}

std::string call_item(CallItem item) { return kCallItems[item] + under_every_word(); }

CallItem call_item_of(const CallBreak& broken) {
  switch (broken.kind) {
    case BreakKind::kException:
      return kReturns;
    case BreakKind::kStack:
      return kStackBytes;
    case BreakKind::kRegisters:
      return kCalleeSaved;
    case BreakKind::kDirection:
      return kDirectionFlag;
    case BreakKind::kPending:
      return kNoPendingException;
    case BreakKind::kX87Stack:
      return kX87StackEmpty;
    case BreakKind::kControlWord:
      return kControlWordKept;
    case BreakKind::kInputs:
      return kInputsLeft;
    case BreakKind::kThreads:
      return kNoThreadLeft;
    case BreakKind::kBuffers:
      break;
  }
  // Only kBuffers gets here: the buffer name "part-written" marks a slot written in part, and any
  // other name counts as a write outside the buffers.
  return broken.buffer == "part-written" ? kWholeSlots : kInsideItsBuffers;
}

void plan_unload_check(CheckSink& report) { report.plan(kUnloadSubject, kUnloadItem); }

void check_unload(BlockInstance& instance, CheckSink& report) {
  std::string left;
  for (const std::string& thread : instance.unload())
    left += (left.empty() ? "a thread " : "; a thread ") + thread;
  // With threads A and B left, the failure reads "a thread A; a thread B still runs"; an empty
  // list passes.
  report.add(kUnloadSubject, kUnloadItem, left.empty(), {left + " still runs", "none", ""});
}

// Two items share the kind "buffers", so selecting or skipping that kind affects both.
std::vector<CheckItem> call_check_items() {
  std::vector<CheckItem> items;
  for (std::size_t i = 0; i < kCallItemCount; ++i)
    items.push_back({call_item(static_cast<CallItem>(i)), kCallKinds[i]});
  return items;
}

void plan_call_checks(const std::string& subject, CheckSink& report) {
  for (std::size_t i = 0; i < kCallItemCount; ++i)
    report.plan(subject, call_item(static_cast<CallItem>(i)), every_word());
}

void allocate_as_a_host(BlockInstance& instance) {
  instance.allocate(block::kHostStateSlots);
  // Comes after allocate, because the number is written into the state array's own storage.
  block::store_value(instance.state.data(), block::kInstanceSlot, 1);
}

}  // namespace blockhost
