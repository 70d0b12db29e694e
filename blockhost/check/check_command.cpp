// blockhost check BLOCK.dll: calls every export of the interface through the checking
// thunk and reports, per export and item, whether the register contract was kept.
#include <windows.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <exception>
#include <stdexcept>
#include <string>
#include <vector>

#include "block_exports.h"
#include "block_face.h"
#include "block_instance.h"
#include "call_watchdog.h"
#include "check_report.h"
#include "check_selection.h"
#include "command_line.h"
#include "commands.h"
#include "contract_breaks.h"
#include "markup.h"
#include "stand_ins.h"
#include "value_array.h"
#include "version_info.h"
#include "watched_call.h"
#include "watched_library.h"
#include "x87.h"

namespace blockhost {
namespace {

constexpr const char* kCheckHelp =
    "usage: blockhost check [options] BLOCK.dll\n"
    "\n"
    "Checks the block interface's contract: for every export, under the x87 control words\n"
    "0x027F, 0x037F and 0x1332 (invalid, zero divide and overflow unmasked), that the callee\n"
    "removed exactly its stack arguments (4 bytes for CalculateEx, none otherwise), kept\n"
    "EBX, ESI, EDI and EBP, returned with the direction flag clear, an empty x87 stack and\n"
    "the control word unchanged, and raised nothing; that loading keeps the control word;\n"
    "that pin names are written as length + 1 bytes, nothing for indexes beyond the count,\n"
    "whatever the upper bits of EAX; that every export resolves by name; and that the\n"
    "library imports only system DLLs.\n"
    "\n"
    "options:\n"
    "  --json              the results as one JSON object on stdout\n"
    "  --junit FILE        the results as JUnit XML in FILE, one testcase per check\n"
    "  -q, --only-failed   print only the failed checks\n"
    "  --timeout SECONDS   the limit for each load, unload and export call (default 10)\n"
    "  --only KIND,...     report only these kinds of check; --skip KIND,... leaves them\n"
    "                      out. Kinds: load, exports, imports, exception, stack,\n"
    "                      registers, direction, pending, x87-stack, control-word,\n"
    "                      buffers, names\n"
    "\n"
    "A check that a hang or a fault kept from running is listed as skipped. The last line\n"
    "is always \"N checks, M failed\", with \", K skipped\" when checks were skipped (on\n"
    "stderr with --json). Exit status: 0 when every check passes, 1 when one fails (a\n"
    "skip always follows a failure), 2 for bad usage, a library that cannot be loaded or a\n"
    "--junit file that cannot be written.\n";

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

const std::string kLoadItem = "control word unchanged after load" + kUnderEveryWord;
constexpr const char* kExportsPresent = "interface exports present";
constexpr const char* kExportsResolve = "every export resolvable by name";
constexpr const char* kSystemImports = "only system DLLs imported";

// A DLL the block imports that is not the system's must ship beside it, and is missing on
// a user's machine when it does not: most often the compiler's run time.
void check_imports(const std::string& path, CheckReport& report) {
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

void check_load(const std::string& path, CheckReport& report) {
  for (const uint16_t word : block::kCheckedWords) {
    const uint16_t saved = block::read_control_word();
    block::load_control_word(word);
    void* const module = load_module_watched(path);
    const DWORD error = GetLastError();
    const uint16_t after = block::read_control_word();
    block::load_control_word(saved);
    if (!module) throw importer::LoadError(importer::load_error_text(path, error));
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

// The kind --only and --skip name each call check by.
constexpr const char* kCallKinds[] = {"exception", "stack",     "registers",    "direction",
                                      "pending",   "x87-stack", "control-word", "buffers"};

void plan_call_checks(const std::string& name, CheckReport& report) {
  for (const char* item : kCallItems) report.plan(name, item + kUnderEveryWord, kEveryWord);
}

// A call that raised is checked no further than its writes: its other checks under that
// word stay unrun. `stray` is the first write outside the arrays and buffers, if any.
void check_call(const importer::CallResult& result, const std::string& stray,
                const std::string& name, uint16_t word, uint32_t expected_bytes,
                CheckReport& report) {
  const std::string under = "under " + control_word_text(word);
  auto add = [&](CallItem item, bool pass, const std::string& observed,
                 const std::string& expected) {
    report.add(name, call_item(item), pass, {observed, expected, under}, kEveryWord);
  };
  add(kInsideItsBuffers, stray.empty(), stray, "nothing outside");
  if (result.raised) {
    const std::string message =
        result.failure_message.empty() ? "" : " \"" + console_text(result.failure_message) + "\"";
    add(kReturns, false, "raised " + exception_code_text(result.raised_code) + message,
        "no exception");
    return;
  }
  add(kReturns, true, "", "");
  add(kStackBytes, result.bytes_removed == expected_bytes,
      std::to_string(result.bytes_removed) + " bytes removed" +
          (result.bytes_removed == expected_bytes
               ? ""
               : stack_hint(result.bytes_removed, expected_bytes)),
      std::to_string(expected_bytes));
  add(kCalleeSaved, result.callee_saved_preserved,
      result.callee_saved_preserved ? "preserved" : changed_registers(result), "preserved");
  add(kDirectionFlag, result.direction_flag_clear, "set on return", "clear");
  const std::string pending = pending_exception(result);
  add(kNoPendingException, pending.empty(), pending, "none");
  add(kX87StackEmpty, result.fpu_stack_empty, "registers left in use", "empty");
  add(kControlWordKept, result.control_word_after == importer::read_back(word),
      control_word_text(result.control_word_after) + " after the call",
      control_word_text(importer::read_back(word)));
}

// The checks of the pin names, in the order they are reported.
constexpr const char* kNamesWritten = "names written as length + 1 bytes";
constexpr const char* kNothingBeyondCount = "nothing written beyond the pin count";
constexpr const char* kUpperBitsIgnored = "upper bits of EAX ignored";

void plan_name_checks(const char* name_export, CheckReport& report) {
  for (const char* item : {kNamesWritten, kNothingBeyondCount, kUpperBitsIgnored})
    report.plan(name_export, item);
}

void check_names(const importer::BlockLibrary& library, const char* count_export,
                 const char* name_export, CheckReport& report) {
  const unsigned count = watched_call(library, count_export, {}, importer::kExtendedMaskedWord,
                                      "check of the pin names")
                             .eax &
                         0xFF;
  for (const uint32_t garbage : {0u, 0xDEADBE00u, 0xFFFFFF00u}) {
    for (uint32_t index = 0; index < kPinIndexCount; ++index) {
      // Two fills tell written bytes from bytes that only happen to equal the fill; the
      // guards after them catch a name written on past the buffer.
      GuardedBuffer first = pin_name_buffer(), second = pin_name_buffer();
      first.fill(0xCC);
      second.fill(0x33);
      importer::ExportArguments arguments;
      arguments.index = garbage | index;
      for (GuardedBuffer* buffer : {&first, &second}) {
        arguments.name = buffer->data();
        watched_call(library, name_export, arguments, importer::kExtendedMaskedWord,
                     "check of the pin names");
      }
      unsigned written = 0;
      for (unsigned i = 0; i < BLOCK_PIN_NAME_CAPACITY; ++i) {
        if (first.data()[i] != 0xCC || second.data()[i] != 0x33) written = i + 1;
      }
      const std::string at =
          "index " + std::to_string(index) + (garbage ? ", upper bits of EAX set" : "");
      std::string past = first.guard_damage();
      if (past.empty()) past = second.guard_damage();
      if (!past.empty()) {
        report.add(name_export,
                   garbage         ? kUpperBitsIgnored
                   : index < count ? kNamesWritten
                                   : kNothingBeyondCount,
                   false,
                   {"wrote " + past + " of the 256-byte name buffer", "nothing past it", at});
        continue;
      }
      const uint8_t length = first.data()[0];
      if (index < count) {
        const bool exact = written == 1u + length && length == second.data()[0];
        report.add(
            name_export, garbage ? kUpperBitsIgnored : kNamesWritten, exact,
            {std::to_string(written) + " bytes written, length byte " + std::to_string(length),
             std::to_string(length + 1u), at});
      } else {
        report.add(name_export, garbage ? kUpperBitsIgnored : kNothingBeyondCount, written == 0,
                   {std::to_string(written) + " bytes written", "0", at});
      }
    }
  }
}

// Parses the options: 0 when they are usable, -1 when help was printed, else the exit
// status (the fault is reported).
// The kind of a check for --only and --skip; the timeout and host failures have none and
// are always reported.
std::string check_kind(const std::string& subject, const std::string& item) {
  if (subject == "load" || subject == "exports" || subject == "imports") return subject;
  for (std::size_t i = 0; i < sizeof kCallItems / sizeof kCallItems[0]; ++i) {
    if (item == kCallItems[i] + kUnderEveryWord) return kCallKinds[i];
  }
  if (item == kNamesWritten || item == kNothingBeyondCount || item == kUpperBitsIgnored)
    return "names";
  return "";
}

int parse_check_options(const std::vector<std::string>& args, CheckOptions* options) {
  std::vector<std::string> positional;
  std::string only, skip;
  const Parsed parsed = parse_options(
      "check", kCheckHelp,
      {flag({"--json"}, &options->json), flag({"-q", "--only-failed"}, &options->only_failed),
       text_option({"--junit"}, "a file", &options->junit), timeout_option(&options->timeout),
       text_option({"--only"}, "check kinds", &only),
       text_option({"--skip"}, "check kinds", &skip)},
      args, &positional);
  if (!parsed.go_on) return parsed.status == 0 ? -1 : parsed.status;
  const std::string error = options->selection.read(only, skip, "check");
  if (!error.empty()) {
    report_error(error);
    return 2;
  }
  return take_library("check", positional, kCheckHelp, &options->dll) ? 0 : 2;
}

}  // namespace

int check_command(const std::vector<std::string>& args) {
  CheckOptions options;
  const int status = parse_check_options(args, &options);
  if (status != 0) return status < 0 ? 0 : status;
  const std::string& path = options.dll;
  CheckReport report;
  report.select([&options](const std::string& subject, const std::string& item) {
    const std::string kind = check_kind(subject, item);
    return kind.empty() || options.selection.wants(kind);
  });
  std::string library_version;
  // A call that never returns still gets the report, with that call as its last failure.
  CallWatchdog::start(options.timeout, [&](const std::string& failure) {
    report.add("timeout", "every export call returns within the time limit", false,
               {failure, "a return", ""});
    report.print(options, library_version);
  });
  try {
    // Every check is planned as soon as what it needs is known: one that a hang or a fault
    // keeps from running is reported as skipped.
    report.plan("load", kLoadItem, kEveryWord);
    report.plan("exports", kExportsPresent);
    report.plan("exports", kExportsResolve);
    report.plan("imports", kSystemImports);
    check_load(path, report);
    BlockInstance instance(path, StandIns{});
    importer::BlockLibrary& library = instance.library();
    library_version = file_version_text(path);
    const BlockFace& face = instance.face();
    for (const importer::ExportEntry& e : face.exports) {
      if (block::find_export(e.name)) plan_call_checks(e.name, report);
    }
    plan_name_checks("InputName", report);
    plan_name_checks("OutputName", report);
    std::string missing, cycles;
    for (const block::ExportShape& shape : block::kExports) {
      if (shape.required && !face.has(shape.name)) {
        missing +=
            std::string(missing.empty() ? "" : ", ") + shape.name + decorated_hint(face, shape);
      }
      // The plain cycle function named first.
      if (shape.cycle) cycles = shape.name + std::string(cycles.empty() ? "" : " or ") + cycles;
    }
    if (face.cycle_export.empty()) missing += std::string(missing.empty() ? "" : ", ") + cycles;
    report.add("exports", kExportsPresent, missing.empty(),
               {"missing " + missing, "all present", ""});
    for (const importer::ExportEntry& e : face.exports) {
      report.add("exports", kExportsResolve, library.find(e.name.c_str()) != nullptr,
                 {e.name + " does not resolve", "resolves", ""});
    }
    check_imports(path, report);

    // Zeroed arrays as a host sizes them (a slot per pin, so that a write past the last
    // one shows); a valid instance number for blocks that need one.
    instance.allocate(block::kHostStateSlots);
    block::store_value(instance.state.data(), block::kInstanceSlot, 1);
    GuardedBuffer name = pin_name_buffer();
    for (const uint16_t word : block::kCheckedWords) {
      const std::string context = "check under " + control_word_text(word);
      for (const importer::ExportEntry& e : face.exports) {
        const block::ExportShape* shape = block::find_export(e.name);
        if (!shape) continue;  // not an export of the interface
        importer::ExportArguments arguments = instance.arguments();
        arguments.name = name.data();  // pin index 0
        const importer::CallResult result =
            watched_call(library, shape->name, arguments, word, context.c_str());
        std::string stray;
        for (const auto& [array, damage] : instance.damaged_guards()) {
          if (stray.empty()) stray = "wrote " + damage + " of " + array;
        }
        if (stray.empty() && !name.guard_damage().empty())
          stray = "wrote " + name.guard_damage() + " of the name buffer";
        name.restore_guards();
        check_call(result, stray, e.name, word, shape->stack_bytes, report);
      }
    }
    // The names need their count: a block that lacks it failed the exports check above,
    // and its name checks stay unrun.
    if (face.has("NumInputs") && face.has("InputName")) {
      check_names(library, "NumInputs", "InputName", report);
    }
    if (face.has("NumOutputs") && face.has("OutputName")) {
      check_names(library, "NumOutputs", "OutputName", report);
    }
  } catch (const std::exception& e) {
    // A library that cannot be loaded was not checked: no report and no count. Any other
    // fault ends the checks as a failed one, so that the counts say what the status says.
    if (!dynamic_cast<const importer::LoadError*>(&e)) {
      report.add("host", "the checks run to their end", false, {failure_text(e), "no fault", ""});
      report.print(options, library_version);
    }
    report_error(failure_text(e));
    return failure_status(e);
  }
  const int failed = report.print(options, library_version);
  if (report.unwritten()) return 2;  // a report that cannot be written is no report
  return failed == 0 ? 0 : 1;
}

}  // namespace blockhost
