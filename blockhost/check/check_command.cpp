// blockhost check BLOCK.dll: calls every export of the interface through the checking
// thunk and reports, per export and item, whether the register contract was kept.
#include <windows.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <exception>
#include <map>
#include <stdexcept>
#include <string>
#include <vector>

#include "block_exports.h"
#include "block_face.h"
#include "block_instance.h"
#include "call_watchdog.h"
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
    "whatever the upper bits of EAX; and that every export resolves by name.\n"
    "\n"
    "options:\n"
    "  --json              the results as one JSON object on stdout\n"
    "  --junit FILE        the results as JUnit XML in FILE, one testcase per check\n"
    "  -q, --only-failed   print only the failed checks\n"
    "  --timeout SECONDS   the limit for each load, unload and export call (default 10)\n"
    "\n"
    "The last line is always \"N checks, M failed\" (on stderr with --json). Exit status:\n"
    "0 when every check passes, 1 when one fails, 2 for bad usage, a library that cannot\n"
    "be loaded or a --junit file that cannot be written.\n";

const std::vector<std::string> kEveryWord = [] {
  std::vector<std::string> words;
  for (const uint16_t word : block::kCheckedWords) words.push_back(control_word_text(word));
  return words;
}();
const std::string kUnderEveryWord =
    " (" + kEveryWord[0] + ", " + kEveryWord[1] + ", " + kEveryWord[2] + ")";
// Every index a pin name query can carry in AL.
constexpr uint32_t kPinIndexCount = 256;

// What a failed check saw and what it expected, and where: under which control word, or
// for which pin index.
struct Observation {
  std::string observed, expected, where;
  std::string text() const {
    return observed + ", expected " + expected + (where.empty() ? "" : " (" + where + ")");
  }
};

struct CheckOptions {
  bool json = false;
  bool only_failed = false;
  std::string junit;
  double timeout = kDefaultTimeoutSeconds;
  std::string dll;
};

// Results gathered per (subject, item), printed in the order first seen.
// The library's file name without its folder and extension: "temrix" for C:\x\temrix.dll.
std::string library_stem(const std::string& path) {
  std::string name = path.substr(path.find_last_of("\\/:") + 1);
  const std::size_t dot = name.rfind('.');
  if (dot != std::string::npos && dot > 0) name.resize(dot);
  return name;
}

class Report {
 public:
  void add(const std::string& subject, const std::string& item, bool pass,
           const Observation& observation = {}, const std::vector<std::string>& words = {}) {
    const std::string key = subject + "\n" + item;
    auto found = index_.find(key);
    if (found == index_.end()) {
      index_[key] = lines_.size();
      lines_.push_back({subject, item, words, pass, pass ? Observation{} : observation});
    } else {
      Line& line = lines_[found->second];
      if (!pass && line.pass) line.observation = observation;
      line.pass = line.pass && pass;
    }
  }

  // Prints the results in the options' form; returns the number of failed checks.
  // unwritten() tells whether a report file could not be written.
  int print(const CheckOptions& options, const std::string& library_version) const {
    int failed = 0;
    for (const Line& line : lines_) failed += !line.pass;
    if (options.json) {
      print_json(options, library_version, failed);
    } else {
      for (const Line& line : lines_) {
        if (options.only_failed && line.pass) continue;
        const std::string detail = line.pass ? "" : ": " + line.observation.text();
        std::printf("%s  %-12s %s%s\n", line.pass ? "PASS" : "FAIL", line.subject.c_str(),
                    line.item.c_str(), detail.c_str());
      }
    }
    if (!options.junit.empty() && !write_junit(options, failed)) {
      report_error("cannot write " + options.junit);
      unwritten_ = true;
    }
    std::fflush(stdout);
    std::fprintf(options.json ? stderr : stdout, "%s: %zu checks, %d failed\n",
                 console_text(options.dll).c_str(), lines_.size(), failed);
    return failed;
  }

  bool unwritten() const { return unwritten_; }

 private:
  struct Line {
    std::string subject, item;
    std::vector<std::string> words;  // the control words the check ran under
    bool pass;
    Observation observation;
  };

  static std::string json_or_null(const std::string& text, bool present) {
    return present ? json_string(text) : "null";
  }

  void print_json(const CheckOptions& options, const std::string& library_version,
                  int failed) const {
    std::string out =
        "{\"tool\": {\"name\": \"blockhost\", \"version\": " + json_string(BLOCKS_VERSION) +
        "},\n \"library\": {\"path\": " + json_string(console_text(options.dll)) +
        ", \"version\": " + json_string(library_version) + "},\n \"checks\": [";
    for (std::size_t i = 0; i < lines_.size(); ++i) {
      const Line& line = lines_[i];
      std::string words;
      for (const std::string& word : line.words)
        words += (words.empty() ? "" : ", ") + json_string(word);
      out += std::string(i ? ",\n  " : "\n  ") +
             "{\"name\": " + json_string(line.subject + ": " + line.item) +
             ", \"subject\": " + json_string(line.subject) +
             ", \"item\": " + json_string(line.item) + ", \"control_words\": [" + words +
             "], \"verdict\": " + json_string(line.pass ? "pass" : "fail") +
             ", \"observed\": " + json_or_null(line.observation.observed, !line.pass) +
             ", \"expected\": " + json_or_null(line.observation.expected, !line.pass) +
             ", \"where\": " +
             json_or_null(line.observation.where, !line.pass && !line.observation.where.empty()) +
             "}";
    }
    out += "],\n \"checks_run\": " + std::to_string(lines_.size()) +
           ", \"failed\": " + std::to_string(failed) + "}\n";
    std::fputs(out.c_str(), stdout);
  }

  bool write_junit(const CheckOptions& options, int failed) const {
    std::FILE* file = std::fopen(options.junit.c_str(), "w");
    if (!file) return false;
    const std::string suite = xml_text("blockhost check " + console_text(options.dll));
    std::fprintf(file,
                 "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
                 "<testsuites tests=\"%zu\" failures=\"%d\">\n"
                 "  <testsuite name=\"%s\" tests=\"%zu\" failures=\"%d\">\n",
                 lines_.size(), failed, suite.c_str(), lines_.size(), failed);
    // The class names the library and the export, so that reports of several blocks merged
    // keep them apart; the name repeats the export, so that it is unique in the suite.
    const std::string library = console_text(library_stem(options.dll));
    for (const Line& line : lines_) {
      std::fprintf(file, "    <testcase classname=\"%s\" name=\"%s\"",
                   xml_text(library + "." + line.subject).c_str(),
                   xml_text(line.subject + ": " + line.item).c_str());
      if (line.pass) {
        std::fputs("/>\n", file);
      } else {
        const std::string text = xml_text(line.observation.text());
        std::fprintf(file, ">\n      <failure message=\"%s\">%s</failure>\n    </testcase>\n",
                     xml_text(line.observation.observed).c_str(), text.c_str());
      }
    }
    std::fputs("  </testsuite>\n</testsuites>\n", file);
    return std::fclose(file) == 0;
  }

  mutable bool unwritten_ = false;
  std::vector<Line> lines_;
  std::map<std::string, std::size_t> index_;
};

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

void check_load(const std::string& path, Report& report) {
  for (const uint16_t word : block::kCheckedWords) {
    const uint16_t saved = block::read_control_word();
    block::load_control_word(word);
    void* const module = load_module_watched(path);
    const DWORD error = GetLastError();
    const uint16_t after = block::read_control_word();
    block::load_control_word(saved);
    if (!module) throw importer::LoadError(importer::load_error_text(path, error));
    free_module_watched(module);
    report.add("load", "control word unchanged after load" + kUnderEveryWord,
               after == importer::read_back(word),
               {control_word_text(after) + " after loading",
                control_word_text(importer::read_back(word)), "under " + control_word_text(word)},
               kEveryWord);
  }
}

void check_call(const importer::CallResult& result, const std::string& name, uint16_t word,
                uint32_t expected_bytes, Report& report) {
  const std::string under = "under " + control_word_text(word);
  auto item = [](const char* text) { return text + kUnderEveryWord; };
  auto add = [&](const char* text, bool pass, const std::string& observed,
                 const std::string& expected) {
    report.add(name, item(text), pass, {observed, expected, under}, kEveryWord);
  };
  if (result.raised) {
    const std::string message =
        result.failure_message.empty() ? "" : " \"" + console_text(result.failure_message) + "\"";
    add("returns without an exception", false,
        "raised " + exception_code_text(result.raised_code) + message, "no exception");
    return;
  }
  add("returns without an exception", true, "", "");
  add("ESP after return", result.bytes_removed == expected_bytes,
      std::to_string(result.bytes_removed) + " bytes removed" +
          (result.bytes_removed == expected_bytes
               ? ""
               : stack_hint(result.bytes_removed, expected_bytes)),
      std::to_string(expected_bytes));
  add("EBX, ESI, EDI, EBP preserved", result.callee_saved_preserved,
      result.callee_saved_preserved ? "preserved" : changed_registers(result), "preserved");
  add("direction flag clear", result.direction_flag_clear, "set on return", "clear");
  const std::string pending = pending_exception(result);
  add("no x87 exception pending", pending.empty(), pending, "none");
  add("x87 stack empty", result.fpu_stack_empty, "registers left in use", "empty");
  add("control word unchanged", result.control_word_after == importer::read_back(word),
      control_word_text(result.control_word_after) + " after the call",
      control_word_text(importer::read_back(word)));
}

void check_names(const importer::BlockLibrary& library, const char* count_export,
                 const char* name_export, Report& report) {
  const unsigned count = watched_call(library, count_export, {}, importer::kExtendedMaskedWord,
                                      "check of the pin names")
                             .eax &
                         0xFF;
  for (const uint32_t garbage : {0u, 0xDEADBE00u, 0xFFFFFF00u}) {
    for (uint32_t index = 0; index < kPinIndexCount; ++index) {
      // Two fills tell written bytes from bytes that only happen to equal the fill.
      uint8_t first[BLOCK_PIN_NAME_CAPACITY], second[BLOCK_PIN_NAME_CAPACITY];
      std::memset(first, 0xCC, sizeof first);
      std::memset(second, 0x33, sizeof second);
      importer::ExportArguments arguments;
      arguments.index = garbage | index;
      for (uint8_t* buffer : {first, second}) {
        arguments.name = buffer;
        watched_call(library, name_export, arguments, importer::kExtendedMaskedWord,
                     "check of the pin names");
      }
      unsigned written = 0;
      for (unsigned i = 0; i < BLOCK_PIN_NAME_CAPACITY; ++i) {
        if (first[i] != 0xCC || second[i] != 0x33) written = i + 1;
      }
      const std::string at =
          "index " + std::to_string(index) + (garbage ? ", upper bits of EAX set" : "");
      const std::string item = garbage ? "upper bits of EAX ignored" : "";
      if (index < count) {
        const bool exact = written == 1u + first[0] && first[0] == second[0];
        report.add(
            name_export, garbage ? item : "names written as length + 1 bytes", exact,
            {std::to_string(written) + " bytes written, length byte " + std::to_string(first[0]),
             std::to_string(first[0] + 1u), at});
      } else {
        report.add(name_export, garbage ? item : "nothing written beyond the pin count",
                   written == 0, {std::to_string(written) + " bytes written", "0", at});
      }
    }
  }
}

// Parses the options: 0 when they are usable, -1 when help was printed, else the exit
// status (the fault is reported).
int parse_check_options(const std::vector<std::string>& args, CheckOptions* options) {
  std::vector<std::string> positional;
  const Parsed parsed = parse_options(
      "check", kCheckHelp,
      {flag({"--json"}, &options->json), flag({"-q", "--only-failed"}, &options->only_failed),
       text_option({"--junit"}, "a file", &options->junit), timeout_option(&options->timeout)},
      args, &positional);
  if (!parsed.go_on) return parsed.status == 0 ? -1 : parsed.status;
  return take_library("check", positional, kCheckHelp, &options->dll) ? 0 : 2;
}

}  // namespace

int check_command(const std::vector<std::string>& args) {
  CheckOptions options;
  const int status = parse_check_options(args, &options);
  if (status != 0) return status < 0 ? 0 : status;
  const std::string& path = options.dll;
  Report report;
  std::string library_version;
  // A call that never returns still gets the report, with that call as its last failure.
  CallWatchdog::start(options.timeout, [&](const std::string& failure) {
    report.add("timeout", "every export call returns within the time limit", false,
               {failure, "a return", ""});
    report.print(options, library_version);
  });
  try {
    check_load(path, report);
    BlockInstance instance(path, StandIns{});
    importer::BlockLibrary& library = instance.library();
    library_version = file_version_text(path);
    const BlockFace& face = instance.face();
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
    report.add("exports", "interface exports present", missing.empty(),
               {"missing " + missing, "all present", ""});
    for (const importer::ExportEntry& e : face.exports) {
      report.add("exports", "every export resolvable by name",
                 library.find(e.name.c_str()) != nullptr,
                 {e.name + " does not resolve", "resolves", ""});
    }

    // Zeroed arrays of at least 8 slots; a valid instance number for blocks that need one.
    instance.allocate(block::kHostStateSlots, 8);
    block::store_value(instance.state.data(), block::kInstanceSlot, 1);
    uint8_t name[BLOCK_PIN_NAME_CAPACITY] = {};
    for (const uint16_t word : block::kCheckedWords) {
      const std::string context = "check under " + control_word_text(word);
      for (const importer::ExportEntry& e : face.exports) {
        const block::ExportShape* shape = block::find_export(e.name);
        if (!shape) continue;  // not an export of the interface
        importer::ExportArguments arguments = instance.arguments();
        arguments.name = name;  // pin index 0
        check_call(watched_call(library, shape->name, arguments, word, context.c_str()), e.name,
                   word, shape->stack_bytes, report);
      }
    }
    // The names need their count: a block that lacks it failed the exports check above.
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
      report.add("host", "the checks run to their end", false, {e.what(), "no fault", ""});
      report.print(options, library_version);
    }
    report_error(e.what());
    return failure_status(e);
  }
  const int failed = report.print(options, library_version);
  if (report.unwritten()) return 2;  // a report that cannot be written is no report
  return failed == 0 ? 0 : 1;
}

}  // namespace blockhost
