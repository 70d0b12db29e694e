#include "working_path.h"

#include <algorithm>

#include "block_exports.h"
#include "block_face.h"
#include "block_instance.h"
#include "call_items.h"
#include "call_judge.h"
#include "call_verdict.h"
#include "host_words.h"
#include "memory_watch.h"
#include "value_array.h"
#include "watched_call.h"

namespace blockhost {
namespace {

// The working path: after SimStart, cycles with the "/" inputs at their inactive level
// and ordinary numbers on the others (each pin's turning every 16 cycles, so that they
// differ), short texts; then SimStop. Zeroed arrays keep a reset active and reach only a
// block's reset path; these reach what it does at work. A block failure, or an x87
// exception under a word that unmasks them, is a block's answer to its inputs, no break.
constexpr int kWorkingCycles = 64;

unsigned export_index(const BlockFace& face, const std::string& name) {
  for (unsigned i = 0; i < face.exports.size(); ++i) {
    if (face.exports[i].name == name) return i;
  }
  return 0;
}

void set_working_inputs(BlockInstance& instance, int cycle) {
  static const long double kOrdinary[] = {1, 0.5L, 5, 2};
  const BlockFace& face = instance.face();
  for (std::size_t i = 0; i < face.inputs.size(); ++i) {
    const Pin& pin = face.inputs[i];
    if (pin.text()) {
      // A short word with a number, as a unit or a file name reads: "unit3".
      instance.input_texts[pin.index] = "unit" + std::to_string(cycle % 10);
      instance.input_text_null[pin.index] = false;
    } else {
      block::store_value(instance.inputs.data(), pin.index,
                         pin.active_low() ? 5 : kOrdinary[(cycle / 16 + i) % 4]);
    }
  }
}

void check_working_path_under(const std::string& path, uint16_t word,
                              const std::vector<std::string>& hung, const PartSettings& settings,
                              CheckSink& sink) {
  BlockInstance instance(path, StandIns{});
  importer::BlockLibrary& library = instance.library();
  const BlockFace& face = instance.face();
  allocate_as_a_host(instance);
  const std::string under = "under " + control_word_text(word);
  if (face.cycle_export.empty()) return;  // the face has failed it already
  std::vector<std::string> calls;
  if (face.has("SimStart")) calls.push_back("SimStart");
  for (int cycle = 0; cycle < kWorkingCycles; ++cycle) calls.push_back(face.cycle_export);
  if (face.has("SimStop")) calls.push_back("SimStop");
  // A call that hung before would hang again: its checks stay unrun.
  for (const std::string& name : calls) {
    if (std::find(hung.begin(), hung.end(), name) != hung.end()) return;
  }
  const std::string context = "check of the working path " + under;
  // The first break of each item's kind, and where.
  std::vector<std::string> failed(kCallItemCount), expected(kCallItemCount), places(kCallItemCount);
  const auto note = [&](CallItem item, const std::string& observed, const std::string& wanted,
                        const std::string& where) {
    if (!failed[item].empty()) return;
    failed[item] = observed;
    expected[item] = wanted;
    places[item] = under + ", " + where;
  };
  int cycle = 0;
  MemoryWatch memory;
  std::string grown;
  for (const std::string& name : calls) {
    const block::ExportShape* shape = block::find_export(name);
    if (name == face.cycle_export) ++cycle;
    set_working_inputs(instance, cycle);
    sink.calling(export_index(face, name), name);
    instance.advance_clock_ms(1000);
    const std::string where =
        name == face.cycle_export ? name + " in cycle " + std::to_string(cycle) : "in " + name;
    const JudgedCall judged = probed_call(instance, *shape, word, [&] {
      return watched_call(library, shape->name, instance.arguments(), word, context.c_str());
    });
    // A block failure, or an x87 exception under a word that unmasks it, is the block's
    // answer to its inputs: its call is checked no further than what it left.
    for (const CallBreak& broken : judged.verdict.breaks)
      note(call_item_of(broken), broken.observed, broken.expected, where);
    if (judged.verdict.raise == Raise::kForbidden) {
      note(kReturns, judged.verdict.raised, "no exception but the block failure", where);
      break;  // what the block left is no ground for more calls
    }
    if (name == face.cycle_export && grown.empty() && !settings.allow_growth)
      grown = memory.after(cycle, cycle == kWorkingCycles);
  }
  for (std::size_t i = 0; i < kCallItemCount; ++i) {
    const CallItem item = static_cast<CallItem>(i);
    sink.add(kWorkingPathSubject, call_item(item), failed[i].empty(),
             {failed[i], expected[i], failed[i].empty() ? under : places[i]}, every_word());
  }
  sink.add(kWorkingPathSubject, memory_item(), grown.empty(),
           {"the library " + grown, "no steady growth", under}, every_word());
  check_unload(instance, sink);
}

}  // namespace

// working [HUNG...]: the working path under each word in turn, in one process (a process
// per word would cost each check two more library loads).
void run_working_path(const std::string& path, const std::vector<std::string>& hung,
                      const PartSettings& settings, CheckSink& sink) {
  for (const uint16_t word : block::kCheckedWords)
    check_working_path_under(path, word, hung, settings, sink);
}

std::string memory_item() {
  return "its process does not grow from cycle to cycle" + under_every_word();
}

void plan_working_path(CheckSink& sink) {
  plan_call_checks(kWorkingPathSubject, sink);
  sink.plan(kWorkingPathSubject, memory_item(), every_word());
}

std::vector<PartRequest> working_requests(const PartOutcome&) {
  return {{"working", {}, "the working path", "on the working path"}};
}

}  // namespace blockhost
