#include "check_cases.h"

#include <windows.h>

#include <algorithm>
#include <iterator>
#include <stdexcept>
#include <string>
#include <vector>

#include "block_exports.h"
#include "block_face.h"
#include "block_instance.h"
#include "call_verdict.h"
#include "command_line.h"
#include "console_text.h"
#include "markup.h"
#include "stand_ins.h"
#include "value_array.h"
#include "version_info.h"
#include "watched_call.h"
#include "watched_library.h"
#include "x87.h"

namespace blockhost {
namespace {

const std::vector<std::string> kEveryWord = [] {
  std::vector<std::string> words;
  for (const uint16_t word : block::kCheckedWords) words.push_back(control_word_text(word));
  return words;
}();
const std::string kUnderEveryWord =
    " (" + kEveryWord[0] + ", " + kEveryWord[1] + ", " + kEveryWord[2] + ")";
// Every index a pin name query can carry in AL.
constexpr uint32_t kPinIndexCount = 256;

// For an export the block lacks by its name: the hint when it exports it under the
// decorated name GCC and MSVC give stdcall functions (NumInputs@0, _NumInputs@0).
std::string decorated_hint(const BlockFace& face, const block::ExportShape& shape) {
  for (const importer::ExportEntry& e : face.exports) {
    const std::string plain = std::string(shape.name) + "@";
    if (e.name.rfind(plain, 0) == 0 || e.name.rfind("_" + plain, 0) == 0) {
      return " (exported as " + e.name + ": a .def file line \"" + shape.name + " = " + e.name +
             "\" gives the undecorated name)";
    }
  }
  return "";
}

// The name a compiler gives a stdcall export without a .def file: "CalculateEx@16", its
// arguments' bytes after the @ (those passed in registers count too).
std::string decorated_name(const block::ExportShape& shape) {
  unsigned bytes = 0;
  switch (shape.kind) {
    case block::ExportKind::kPinCount:
      bytes = 0;
      break;
    case block::ExportKind::kPinName:
      bytes = 8;
      break;
    case block::ExportKind::kRun:
      bytes = 12;
      break;
    case block::ExportKind::kRunTexts:
      bytes = 16;
      break;
    case block::ExportKind::kConfigure:
      bytes = 4;
      break;
  }
  return std::string(shape.name) + "@" + std::to_string(bytes);
}

// For a library without a cycle function: the decorated one it has, or the .def line that
// exports one undecorated.
std::string cycle_hint(const BlockFace& face) {
  const block::ExportShape* first = nullptr;
  for (const block::ExportShape& shape : block::kExports) {
    if (!shape.cycle) continue;
    if (!first) first = &shape;
    const std::string hint = decorated_hint(face, shape);
    if (!hint.empty()) return hint;
  }
  return std::string(" (without a .def file a compiler exports ") + first->name + " as " +
         decorated_name(*first) + ": a .def file line \"" + first->name + " = " +
         decorated_name(*first) + "\" gives the undecorated name)";
}

const std::string kLoadItem = "control word unchanged after load" + kUnderEveryWord;
constexpr const char* kExportsPresent = "interface exports present";
constexpr const char* kExportsResolve = "every export resolvable by name";
constexpr const char* kSystemImports = "only system DLLs imported";

// A DLL the block imports that is not the system's must ship beside it, and is missing on
// a user's machine when it does not: most often the compiler's run time.
void check_imports(const std::string& path, CheckSink& report) {
  std::string foreign;
  for (const std::string& dll : importer::imported_dlls(path)) {
    if (!importer::is_system_dll(dll)) foreign += (foreign.empty() ? "" : ", ") + console_text(dll);
  }
  report.add("imports", kSystemImports, foreign.empty(),
             {"imports " + foreign +
                  " (link the run time statically, with -static -static-libgcc, or ship it "
                  "beside the block)",
              "system DLLs only", ""});
}

void check_load(const std::string& path, CheckSink& report) {
  for (const uint16_t word : block::kCheckedWords) {
    const uint16_t saved = block::read_control_word();
    block::load_control_word(word);
    void* const module = load_module_watched(path);
    const DWORD error = GetLastError();
    const uint16_t after = block::read_control_word();
    block::load_control_word(saved);
    if (!module) throw LibraryError(console_text(importer::load_error_text(path, error)));
    free_module_watched(module);
    report.add("load", kLoadItem, after == importer::read_back(word),
               {control_word_text(after) + " after loading",
                control_word_text(importer::read_back(word)), "under " + control_word_text(word)},
               kEveryWord);
  }
}

// The checks of every export call, in the order they are reported.
enum CallItem {
  kReturns,
  kStackBytes,
  kCalleeSaved,
  kDirectionFlag,
  kNoPendingException,
  kX87StackEmpty,
  kControlWordKept,
  kInsideItsBuffers
};
constexpr const char* kCallItems[] = {
    "returns without an exception", "ESP after return",
    "EBX, ESI, EDI, EBP preserved", "direction flag clear",
    "no x87 exception pending",     "x87 stack empty",
    "control word unchanged",       "writes only inside its arrays and buffers"};

std::string call_item(CallItem item) { return kCallItems[item] + kUnderEveryWord; }

// The subject of the calls on a block's working path.
constexpr const char* kWorkingPath = "working path";

// The kind --only and --skip name each call check by.
constexpr const char* kCallKinds[] = {"exception", "stack",     "registers",    "direction",
                                      "pending",   "x87-stack", "control-word", "buffers"};

void plan_call_checks(const std::string& name, CheckSink& report) {
  for (const char* item : kCallItems) report.plan(name, item + kUnderEveryWord, kEveryWord);
}

// The call checks' items against the verdict's kinds, in the items' order.
constexpr BreakKind kItemKinds[] = {
    BreakKind::kException, BreakKind::kStack,    BreakKind::kRegisters,   BreakKind::kDirection,
    BreakKind::kPending,   BreakKind::kX87Stack, BreakKind::kControlWord, BreakKind::kBuffers};

// A call that raised is checked no further than its writes: its other checks under that
// word stay unrun. Each item fails with the first break of its kind, or passes.
void check_call(const importer::CallResult& result, const std::string& raised,
                const std::vector<CallBreak>& breaks, const std::string& name, uint16_t word,
                CheckSink& report) {
  const std::string under = "under " + control_word_text(word);
  const auto add = [&](CallItem item) {
    for (const CallBreak& broken : breaks) {
      if (broken.kind != kItemKinds[item]) continue;
      report.add(name, call_item(item), false, {broken.observed, broken.expected, under},
                 kEveryWord);
      return;
    }
    report.add(name, call_item(item), true, {"", "", under}, kEveryWord);
  };
  add(kInsideItsBuffers);
  if (result.raised) {
    const std::string message =
        result.failure_message.empty() ? "" : " \"" + console_text(result.failure_message) + "\"";
    report.add(name, call_item(kReturns), false, {raised + message, "no exception", under},
               kEveryWord);
    return;
  }
  for (const CallItem item : {kReturns, kStackBytes, kCalleeSaved, kDirectionFlag,
                              kNoPendingException, kX87StackEmpty, kControlWordKept})
    add(item);
}

// The checks of the pin names, in the order they are reported.
constexpr const char* kNamesWritten = "names written as length + 1 bytes";
constexpr const char* kNothingBeyondCount = "nothing written beyond the pin count";
constexpr const char* kUpperBitsIgnored = "upper bits of EAX ignored";

void plan_name_checks(const char* name_export, CheckSink& report) {
  for (const char* item : {kNamesWritten, kNothingBeyondCount, kUpperBitsIgnored})
    report.plan(name_export, item);
}

// What one call of a name export did to two buffers filled differently: the bytes it wrote
// (the last one that differs in either), the length byte, and what it did outside.
struct NameWritten {
  unsigned written = 0;
  bool length_written = false, lengths_agree = false;
  uint8_t length = 0;
  std::string outside;  // "wrote byte 3 after the end of ...", "raised ...", or ""

  bool operator==(const NameWritten& other) const {
    return written == other.written && length_written == other.length_written &&
           length == other.length && outside == other.outside;
  }
  // "5 bytes written, length byte 4", "nothing written", "3 bytes written, no length byte".
  std::string text() const {
    if (!outside.empty()) return outside;
    if (written == 0) return "nothing written";
    const std::string bytes = std::to_string(written) + (written == 1 ? " byte" : " bytes");
    if (!length_written) return bytes + " written, no length byte";
    return bytes + " written, length byte " + std::to_string(length);
  }
};

NameWritten write_name(const importer::BlockLibrary& library, const char* name_export,
                       uint32_t index) {
  // Two fills tell written bytes from bytes that only happen to equal the fill; the guards
  // after them catch a name written on past the buffer.
  GuardedBuffer first = pin_name_buffer(), second = pin_name_buffer();
  first.fill(0xCC);
  second.fill(0x33);
  importer::ExportArguments arguments;
  arguments.index = index;
  NameWritten name;
  for (GuardedBuffer* buffer : {&first, &second}) {
    arguments.name = buffer->data();
    const importer::CallResult result = watched_call(
        library, name_export, arguments, importer::kExtendedMaskedWord, "check of the pin names");
    if (!result.raised) continue;
    name.outside = raised_text(result);
    const std::string at =
        buffer->access_text(result.fault_access, result.fault_address, "the 256-byte name buffer");
    if (!at.empty()) name.outside += " " + at;
    return name;
  }
  for (unsigned i = 0; i < BLOCK_PIN_NAME_CAPACITY; ++i) {
    if (first.data()[i] != 0xCC || second.data()[i] != 0x33) name.written = i + 1;
  }
  std::string past = first.guard_damage();
  if (past.empty()) past = second.guard_damage();
  if (!past.empty()) name.outside = "wrote " + past + " of the 256-byte name buffer";
  name.length_written = first.data()[0] != 0xCC || second.data()[0] != 0x33;
  name.length = first.data()[0];
  name.lengths_agree = first.data()[0] == second.data()[0];
  return name;
}

void check_names(const importer::BlockLibrary& library, const char* count_export,
                 const char* name_export, CheckSink& report) {
  const unsigned count = watched_call(library, count_export, {}, importer::kExtendedMaskedWord,
                                      "check of the pin names")
                             .eax &
                         0xFF;
  for (uint32_t index = 0; index < kPinIndexCount; ++index) {
    const std::string at = "index " + std::to_string(index);
    const NameWritten plain = write_name(library, name_export, index);
    // A name written wrong fails its own item; the upper bits only ask for the same name.
    if (index < count) {
      const bool exact = plain.outside.empty() && plain.length_written && plain.lengths_agree &&
                         plain.written == 1u + plain.length;
      report.add(name_export, kNamesWritten, exact,
                 {plain.text(),
                  plain.length_written && plain.outside.empty()
                      ? std::to_string(plain.length + 1u) + " bytes written"
                      : "a length byte and as many bytes of name",
                  at});
    } else {
      report.add(name_export, kNothingBeyondCount, plain.outside.empty() && plain.written == 0,
                 {plain.text(), "nothing written", at});
    }
    for (const uint32_t garbage : {0xDEADBE00u, 0xFFFFFF00u}) {
      const NameWritten upper = write_name(library, name_export, garbage | index);
      report.add(name_export, kUpperBitsIgnored, upper == plain,
                 {upper.text(), plain.text() + " as without them", at + ", upper bits of EAX set"});
    }
  }
}

// Loading under every word, the exports, the imports; plans the call checks of every export
// and the name checks, and names the pin name parts. Throws LibraryError when the library
// cannot be loaded.
void check_library_face(const std::string& path, CheckSink& sink) {
  // Every check is planned as soon as what it needs is known: one that a hang or a fault
  // keeps from running is reported as skipped.
  sink.plan("load", kLoadItem, kEveryWord);
  sink.plan("exports", kExportsPresent);
  sink.plan("exports", kExportsResolve);
  sink.plan("imports", kSystemImports);
  check_load(path, sink);
  BlockInstance instance(path, StandIns{});
  importer::BlockLibrary& library = instance.library();
  sink.library_version(file_version_text(path));
  const BlockFace& face = instance.face();
  for (const importer::ExportEntry& e : face.exports) {
    if (block::find_export(e.name)) plan_call_checks(e.name, sink);
  }
  plan_name_checks("InputName", sink);
  plan_name_checks("OutputName", sink);
  if (!face.cycle_export.empty()) plan_call_checks(kWorkingPath, sink);
  std::string missing, cycles;
  for (const block::ExportShape& shape : block::kExports) {
    if (shape.required && !face.has(shape.name)) {
      missing +=
          std::string(missing.empty() ? "" : ", ") + shape.name + decorated_hint(face, shape);
    }
    // The plain cycle function named first.
    if (shape.cycle) cycles = shape.name + std::string(cycles.empty() ? "" : " or ") + cycles;
  }
  if (face.cycle_export.empty())
    missing += std::string(missing.empty() ? "" : ", ") + cycles + cycle_hint(face);
  sink.add("exports", kExportsPresent, missing.empty(), {"missing " + missing, "all present", ""});
  for (const importer::ExportEntry& e : face.exports) {
    sink.add("exports", kExportsResolve, library.find(e.name.c_str()) != nullptr,
             {e.name + " does not resolve", "resolves", ""});
  }
  check_imports(path, sink);
  // The names need their count: a block that lacks it failed the exports check above, and
  // its name checks stay unrun.
  if (face.has("NumInputs") && face.has("InputName")) sink.names_part("NumInputs", "InputName");
  if (face.has("NumOutputs") && face.has("OutputName")) sink.names_part("NumOutputs", "OutputName");
}

// Every interface export called under `word` on a fresh instance, from the export at
// `first` in the face's list on (the ones before it ran in a process that ended), but for
// the `hung` ones.
void check_calls_under(const std::string& path, uint16_t word, unsigned first,
                       const std::vector<std::string>& hung, CheckSink& sink) {
  BlockInstance instance(path, StandIns{});
  importer::BlockLibrary& library = instance.library();
  const BlockFace& face = instance.face();
  // Zeroed arrays as a host sizes them (a slot per pin, so that a write past the last one
  // shows); a valid instance number for blocks that need one.
  instance.allocate(block::kHostStateSlots);
  block::store_value(instance.state.data(), block::kInstanceSlot, 1);
  instance.name_buffer = pin_name_buffer();
  const std::string context = "check under " + control_word_text(word);
  for (unsigned i = first; i < face.exports.size(); ++i) {
    const importer::ExportEntry& e = face.exports[i];
    const block::ExportShape* shape = block::find_export(e.name);
    if (!shape) continue;  // not an export of the interface
    if (std::find(hung.begin(), hung.end(), e.name) != hung.end()) continue;
    sink.calling(i, e.name);
    importer::ExportArguments arguments = instance.arguments();
    arguments.name = instance.name_buffer.data();  // pin index 0
    const importer::CallResult result =
        watched_call(library, shape->name, arguments, word, context.c_str());
    check_call(result, instance.raised_text(result),
               call_breaks(result, shape->stack_bytes, word, instance.writes_outside(result)),
               e.name, word, sink);
  }
}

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
      instance.input_texts[pin.index] = std::to_string(cycle % 10);
      instance.input_text_null[pin.index] = false;
    } else {
      block::store_value(instance.inputs.data(), pin.index,
                         pin.active_low() ? 5 : kOrdinary[(cycle / 16 + i) % 4]);
    }
  }
}

void check_working_path_under(const std::string& path, uint16_t word,
                              const std::vector<std::string>& hung, CheckSink& sink) {
  BlockInstance instance(path, StandIns{});
  importer::BlockLibrary& library = instance.library();
  const BlockFace& face = instance.face();
  instance.allocate(block::kHostStateSlots);
  block::store_value(instance.state.data(), block::kInstanceSlot, 1);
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
  std::vector<std::string> failed(std::size(kCallItems)), expected(std::size(kCallItems)),
      places(std::size(kCallItems));
  const auto note = [&](CallItem item, const std::string& observed, const std::string& wanted,
                        const std::string& where) {
    if (!failed[item].empty()) return;
    failed[item] = observed;
    expected[item] = wanted;
    places[item] = under + ", " + where;
  };
  int cycle = 0;
  for (const std::string& name : calls) {
    const block::ExportShape* shape = block::find_export(name);
    if (name == face.cycle_export) ++cycle;
    set_working_inputs(instance, cycle);
    sink.calling(export_index(face, name), name);
    instance.advance_clock_ms(1000);
    const std::string where =
        name == face.cycle_export ? name + " in cycle " + std::to_string(cycle) : "in " + name;
    const importer::CallResult result =
        watched_call(library, shape->name, instance.arguments(), word, context.c_str());
    const std::vector<CallBreak> breaks =
        call_breaks(result, shape->stack_bytes, word, instance.writes_outside(result));
    for (const CallBreak& broken : breaks) {
      if (broken.kind == BreakKind::kBuffers)
        note(kInsideItsBuffers, broken.observed, broken.expected, where);
    }
    if (result.raised && !raised_as_allowed(result, word)) {
      note(kReturns, instance.raised_text(result), "no exception but the block failure", where);
      break;  // what the block left is no ground for more calls
    }
    if (result.raised) continue;  // a block failure: its other checks do not apply
    for (const CallItem item : {kStackBytes, kCalleeSaved, kDirectionFlag, kNoPendingException,
                                kX87StackEmpty, kControlWordKept}) {
      for (const CallBreak& broken : breaks) {
        if (broken.kind == kItemKinds[item]) note(item, broken.observed, broken.expected, where);
      }
    }
  }
  for (std::size_t i = 0; i < std::size(kCallItems); ++i) {
    const CallItem item = static_cast<CallItem>(i);
    sink.add(kWorkingPath, call_item(item), failed[i].empty(),
             {failed[i], expected[i], failed[i].empty() ? under : places[i]}, kEveryWord);
  }
}

// working WORD [HUNG...]
void run_working_path(const std::string& path, const std::vector<std::string>& arguments,
                      CheckSink& sink) {
  if (arguments.empty()) throw std::invalid_argument("working takes a word");
  check_working_path_under(path, static_cast<uint16_t>(std::stoul(arguments[0], nullptr, 16)),
                           std::vector<std::string>(arguments.begin() + 1, arguments.end()), sink);
}

std::vector<PartRequest> working_requests(const PartOutcome&) {
  std::vector<PartRequest> requests;
  for (const std::string& word : kEveryWord) {
    requests.push_back({"working", {word}, "the working path under " + word, "under " + word});
  }
  return requests;
}

// The pin names of `name_export`, for every index and three kinds of upper bits of EAX.
void check_pin_names(const std::string& path, const std::string& count_export,
                     const std::string& name_export, CheckSink& sink) {
  BlockInstance instance(path, StandIns{});
  check_names(instance.library(), count_export.c_str(), name_export.c_str(), sink);
}

std::vector<PartRequest> face_requests(const PartOutcome&) {
  return {{"face", {}, "the library's face", ""}};
}

// calls WORD [FIRST HUNG...]
void run_calls(const std::string& path, const std::vector<std::string>& arguments,
               CheckSink& sink) {
  if (arguments.size() < 2) throw std::invalid_argument("calls takes a word and a first index");
  check_calls_under(path, static_cast<uint16_t>(std::stoul(arguments[0], nullptr, 16)),
                    static_cast<unsigned>(std::stoul(arguments[1])),
                    std::vector<std::string>(arguments.begin() + 2, arguments.end()), sink);
}

std::vector<PartRequest> calls_requests(const PartOutcome&) {
  std::vector<PartRequest> requests;
  for (const std::string& word : kEveryWord)
    requests.push_back({"calls", {word}, "the calls under " + word, "under " + word});
  return requests;
}

// names COUNT-EXPORT NAME-EXPORT
void run_names(const std::string& path, const std::vector<std::string>& arguments,
               CheckSink& sink) {
  if (arguments.size() != 2) throw std::invalid_argument("names takes two exports");
  check_pin_names(path, arguments[0], arguments[1], sink);
}

std::vector<PartRequest> names_requests(const PartOutcome& face) {
  std::vector<PartRequest> requests;
  for (const auto& [count_export, name_export] : face.names_parts)
    requests.push_back({"names", {count_export, name_export}, "the names of " + name_export, ""});
  return requests;
}

std::vector<CheckCase> make_cases() {
  CheckCase face{"face",
                 "loading under every word, the exports present and resolvable, the imports",
                 nullptr,
                 {{kLoadItem, "load"},
                  {kExportsPresent, "exports"},
                  {kExportsResolve, "exports"},
                  {kSystemImports, "imports"}},
                 [](const std::string& path, const std::vector<std::string>&, CheckSink& sink) {
                   check_library_face(path, sink);
                 },
                 face_requests,
                 false,
                 {},
                 {}};
  std::vector<CheckItem> call_items;
  for (std::size_t i = 0; i < std::size(kCallItems); ++i)
    call_items.push_back({call_item(static_cast<CallItem>(i)), kCallKinds[i]});
  CheckCase calls{"calls",   "every interface export called under one control word",
                  "face",    call_items,
                  run_calls, calls_requests,
                  true,      call_item(kReturns),
                  kEveryWord};
  CheckCase names{
      "names",
      "the pin names of one name export, for every index and upper bits of EAX",
      "face",
      {{kNamesWritten, "names"}, {kNothingBeyondCount, "names"}, {kUpperBitsIgnored, "names"}},
      run_names,
      names_requests,
      false,
      {},
      {}};
  std::vector<CheckItem> working_items;
  for (std::size_t i = 0; i < std::size(kCallItems); ++i)
    working_items.push_back({call_item(static_cast<CallItem>(i)), kCallKinds[i]});
  CheckCase working{"working",
                    "SimStart, 64 cycles of ordinary inputs (\"/\" ones inactive) and SimStop "
                    "under one control word",
                    "face",
                    working_items,
                    run_working_path,
                    working_requests,
                    false,
                    {},
                    {},
                    true};
  return {face, calls, names, working};
}

}  // namespace

const std::vector<CheckCase>& check_cases() {
  static const std::vector<CheckCase> cases = make_cases();
  return cases;
}

const CheckCase* find_check_case(const std::string& name) {
  for (const CheckCase& c : check_cases()) {
    if (name == c.name) return &c;
  }
  return nullptr;
}

std::string check_kind(const std::string&, const std::string& item) {
  for (const CheckCase& c : check_cases()) {
    for (const CheckItem& registered : c.items) {
      if (registered.item == item) return registered.kind;
    }
  }
  return "";
}

}  // namespace blockhost
