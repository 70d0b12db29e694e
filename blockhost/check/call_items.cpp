#include "call_items.h"

#include "host_words.h"
#include "value_array.h"

namespace blockhost {
namespace {

constexpr const char* kCallItems[kCallItemCount] = {
    "returns without an exception", "ESP after return",
    "EBX, ESI, EDI, EBP preserved", "direction flag clear",
    "no x87 exception pending",     "x87 stack empty",
    "control word unchanged",       "writes only inside its arrays and buffers"};

// The kind --only and --skip name each call check by.
constexpr const char* kCallKinds[kCallItemCount] = {"exception",    "stack",   "registers",
                                                    "direction",    "pending", "x87-stack",
                                                    "control-word", "buffers"};

// The call checks' items against the verdict's kinds, in the items' order.
constexpr BreakKind kItemKinds[kCallItemCount] = {
    BreakKind::kException, BreakKind::kStack,    BreakKind::kRegisters,   BreakKind::kDirection,
    BreakKind::kPending,   BreakKind::kX87Stack, BreakKind::kControlWord, BreakKind::kBuffers};

}  // namespace

const std::vector<std::string>& every_word() {
  static const std::vector<std::string> words = [] {
    std::vector<std::string> texts;
    for (const uint16_t word : block::kCheckedWords) texts.push_back(control_word_text(word));
    return texts;
  }();
  return words;
}

const std::string& under_every_word() {
  static const std::string suffix =
      " (" + every_word()[0] + ", " + every_word()[1] + ", " + every_word()[2] + ")";
  return suffix;
}

std::string call_item(CallItem item) { return kCallItems[item] + under_every_word(); }

BreakKind call_item_kind(CallItem item) { return kItemKinds[item]; }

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
  block::store_value(instance.state.data(), block::kInstanceSlot, 1);
}

}  // namespace blockhost
