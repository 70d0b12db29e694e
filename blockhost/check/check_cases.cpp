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
#include "call_items.h"
#include "call_judge.h"
#include "call_verdict.h"
#include "command_line.h"
#include "console_text.h"
#include "markup.h"
#include "value_array.h"
#include "version_info.h"
#include "watched_call.h"
#include "watched_library.h"
#include "working_path.h"
#include "x87.h"

namespace blockhost {
namespace {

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

const std::string kLoadItem = "control word unchanged after load" + under_every_word();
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
               every_word());
  }
}

// A call that raised is checked no further than what it left (its writes, its output
// slots, its threads): its other checks under that word stay unrun. Each item fails with the
// first break of its kind, or passes.
void check_call(const importer::CallResult& result, const CallVerdict& verdict,
                const std::string& name, uint16_t word, CheckSink& report) {
  const std::string under = "under " + control_word_text(word);
  const auto add = [&](CallItem item) {
    for (const CallBreak& broken : verdict.breaks) {
      if (call_item_of(broken) != item) continue;
      report.add(name, call_item(item), false, {broken.observed, broken.expected, under},
                 every_word());
      return;
    }
    report.add(name, call_item(item), true, {"", "", under}, every_word());
  };
  // What a call leaves written is judged whether it returned or raised.
  for (const CallItem item : {kInsideItsBuffers, kWholeSlots, kInputsLeft, kNoThreadLeft})
    add(item);
  if (verdict.raise != Raise::kNone) {
    const std::string message =
        result.failure_message.empty() ? "" : " \"" + console_text(result.failure_message) + "\"";
    report.add(name, call_item(kReturns), false, {verdict.raised + message, "no exception", under},
               every_word());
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

// The two name buffers of the check, made once: two fills tell written bytes from bytes that
// only happen to equal the fill; the guards after them catch a name written on past the
// buffer.
struct NameBuffers {
  GuardedBuffer first = pin_name_buffer(), second = pin_name_buffer();
};

NameWritten write_name(const importer::BlockLibrary& library, const char* name_export,
                       uint32_t index, NameBuffers& buffers) {
  GuardedBuffer &first = buffers.first, &second = buffers.second;
  for (GuardedBuffer* buffer : {&first, &second}) buffer->restore_guards();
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
  NameBuffers buffers;
  for (uint32_t index = 0; index < kPinIndexCount; ++index) {
    const std::string at = "index " + std::to_string(index);
    const NameWritten plain = write_name(library, name_export, index, buffers);
    // A name written wrong fails its own item; the upper bits only ask for the same name.
    if (index < count) {
      // A pin's name has at least one character: an empty one names no pin.
      const bool exact = plain.outside.empty() && plain.length_written && plain.lengths_agree &&
                         plain.length > 0 && plain.written == 1u + plain.length;
      report.add(name_export, kNamesWritten, exact,
                 {plain.text(),
                  !plain.length_written || !plain.outside.empty()
                      ? "a length byte and as many bytes of name"
                  : plain.length > 0 ? std::to_string(plain.length + 1u) + " bytes written"
                                     : "a name of at least one character",
                  at});
    } else {
      report.add(name_export, kNothingBeyondCount, plain.outside.empty() && plain.written == 0,
                 {plain.text(), "nothing written", at});
    }
    for (const uint32_t garbage : {0xDEADBE00u, 0xFFFFFF00u}) {
      const NameWritten upper = write_name(library, name_export, garbage | index, buffers);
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
  sink.plan("load", kLoadItem, every_word());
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
  if (!face.cycle_export.empty()) plan_working_path(sink);
  plan_unload_check(sink);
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
  check_unload(instance, sink);
}

// Every interface export called under `word` on a fresh instance, from the export at
// `first` in the face's list on (the ones before it ran in a process that ended), but for
// the `hung` ones.
void check_calls_under(const std::string& path, uint16_t word, unsigned first,
                       const std::vector<std::string>& hung, CheckSink& sink) {
  BlockInstance instance(path, StandIns{});
  importer::BlockLibrary& library = instance.library();
  const BlockFace& face = instance.face();
  allocate_as_a_host(instance);
  instance.name_buffer = pin_name_buffer();
  const std::string context = "check under " + control_word_text(word);
  for (unsigned i = first; i < face.exports.size(); ++i) {
    const importer::ExportEntry& e = face.exports[i];
    const block::ExportShape* shape = block::find_export(e.name);
    if (!shape) continue;  // not an export of the interface
    if (std::find(hung.begin(), hung.end(), e.name) != hung.end()) continue;
    sink.calling(i, e.name);
    const JudgedCall judged = probed_call(instance, *shape, word, [&] {
      importer::ExportArguments arguments = instance.arguments();
      arguments.name = instance.name_buffer.data();  // pin index 0
      return watched_call(library, shape->name, arguments, word, context.c_str());
    });
    check_call(judged.result, judged.verdict, e.name, word, sink);
  }
  check_unload(instance, sink);
}

// The pin names of `name_export`, for every index and three kinds of upper bits of EAX.
void check_pin_names(const std::string& path, const std::string& count_export,
                     const std::string& name_export, CheckSink& sink) {
  BlockInstance instance(path, StandIns{});
  check_names(instance.library(), count_export.c_str(), name_export.c_str(), sink);
  check_unload(instance, sink);
}

std::vector<PartRequest> face_requests(const PartOutcome&) {
  return {{"face", {}, "the library's face", ""}};
}

// calls WORD [FIRST HUNG...]
void run_calls(const std::string& path, const std::vector<std::string>& arguments,
               const PartSettings&, CheckSink& sink) {
  if (arguments.size() < 2) throw std::invalid_argument("calls takes a word and a first index");
  check_calls_under(path, static_cast<uint16_t>(std::stoul(arguments[0], nullptr, 16)),
                    static_cast<unsigned>(std::stoul(arguments[1])),
                    std::vector<std::string>(arguments.begin() + 2, arguments.end()), sink);
}

std::vector<PartRequest> calls_requests(const PartOutcome&) {
  std::vector<PartRequest> requests;
  for (const std::string& word : every_word())
    requests.push_back({"calls", {word}, "the calls under " + word, "under " + word});
  return requests;
}

// names COUNT-EXPORT NAME-EXPORT
void run_names(const std::string& path, const std::vector<std::string>& arguments,
               const PartSettings&, CheckSink& sink) {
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
                  {kSystemImports, "imports"},
                  {kUnloadItem, "threads"}},
                 [](const std::string& path, const std::vector<std::string>&, const PartSettings&,
                    CheckSink& sink) { check_library_face(path, sink); },
                 face_requests,
                 false,
                 {},
                 {}};
  CheckCase calls{"calls",     "every interface export called under one control word",
                  "face",      call_check_items(),
                  run_calls,   calls_requests,
                  true,        call_item(kReturns),
                  every_word()};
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
  std::vector<CheckItem> working_items = call_check_items();
  working_items.push_back({memory_item(), "memory"});
  CheckCase working{"working",
                    "SimStart, 64 cycles of ordinary inputs (\"/\" ones inactive) and SimStop "
                    "under each control word",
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
