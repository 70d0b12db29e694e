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

#include "block_face.h"
#include "commands.h"
#include "stand_ins.h"
#include "value_array.h"
#include "x87.h"

namespace blockhost {
namespace {

constexpr const char* kCheckHelp =
    "usage: blockhost check BLOCK.dll\n"
    "\n"
    "Checks the block interface's contract: for every export, under the x87 control words\n"
    "0x027F and 0x037F, that the callee removed exactly its stack arguments (4 bytes for\n"
    "CalculateEx, none otherwise), kept EBX, ESI, EDI and EBP, returned with the direction\n"
    "flag clear, an empty x87 stack and the control word unchanged, and raised nothing;\n"
    "that loading keeps the control word; that pin names are written as length + 1 bytes,\n"
    "nothing for indexes beyond the count, whatever the upper bits of EAX; and that every\n"
    "export resolves by name. Exit status 0 only when every check passes.\n";

const uint16_t kWords[] = {host::kDoubleMaskedWord, host::kExtendedMaskedWord};
const std::string kUnderBothWords = " (0x027F, 0x037F)";

std::string word_text(uint16_t word) {
  char text[8];
  std::snprintf(text, sizeof text, "0x%04X", word);
  return text;
}

// Results gathered per (subject, item), printed in the order first seen.
class Report {
 public:
  void add(const std::string& subject, const std::string& item, bool pass,
           const std::string& detail = "") {
    const std::string key = subject + "\n" + item;
    auto found = index_.find(key);
    if (found == index_.end()) {
      index_[key] = lines_.size();
      lines_.push_back({subject, item, pass, pass ? "" : detail});
    } else {
      Line& line = lines_[found->second];
      if (!pass && line.pass) line.detail = detail;
      line.pass = line.pass && pass;
    }
  }

  int print(const std::string& library) const {
    int failed = 0;
    for (const Line& line : lines_) {
      std::printf("%s  %-12s %s%s%s\n", line.pass ? "PASS" : "FAIL", line.subject.c_str(),
                  line.item.c_str(), line.detail.empty() ? "" : ": ", line.detail.c_str());
      failed += !line.pass;
    }
    std::printf("%s: %zu checks, %d failed\n", library.c_str(), lines_.size(), failed);
    return failed;
  }

 private:
  struct Line {
    std::string subject, item;
    bool pass;
    std::string detail;
  };
  std::vector<Line> lines_;
  std::map<std::string, std::size_t> index_;
};

void check_load(const std::string& path, Report& report) {
  for (const uint16_t word : kWords) {
    const uint16_t saved = block::read_control_word();
    block::load_control_word(word);
    HMODULE module = LoadLibraryA(path.c_str());
    const DWORD error = GetLastError();
    const uint16_t after = block::read_control_word();
    block::load_control_word(saved);
    if (!module) throw std::runtime_error(host::load_error_text(path, error));
    FreeLibrary(module);
    report.add("load", "control word unchanged after load" + kUnderBothWords,
               after == host::read_back(word),
               word_text(after) + " after loading under " + word_text(word));
  }
}

void check_call(const host::CallResult& result, const std::string& name, uint16_t word,
                uint32_t expected_bytes, Report& report) {
  const std::string under = " (under " + word_text(word) + ")";
  auto item = [](const char* text) { return text + kUnderBothWords; };
  if (result.raised) {
    const std::string message =
        result.failure_message.empty() ? "" : " \"" + console_text(result.failure_message) + "\"";
    report.add(name, item("returns without an exception"), false,
               "raised " + exception_code_text(result.raised_code) + message + under);
    return;
  }
  report.add(name, item("returns without an exception"), true);
  report.add(name, item("ESP after return"), result.bytes_removed == expected_bytes,
             std::to_string(result.bytes_removed) + " bytes removed, expected " +
                 std::to_string(expected_bytes) + under);
  report.add(name, item("EBX, ESI, EDI, EBP preserved"), result.callee_saved_preserved,
             "changed" + under);
  report.add(name, item("direction flag clear"), result.direction_flag_clear,
             "set on return" + under);
  report.add(name, item("x87 stack empty"), result.fpu_stack_empty,
             "registers left in use" + under);
  report.add(name, item("control word unchanged"),
             result.control_word_after == host::read_back(word),
             word_text(result.control_word_after) + " after a call under " + word_text(word));
}

void check_names(const host::BlockCalls& calls, const char* count_export, const char* name_export,
                 Report& report) {
  const unsigned count = calls.pin_count(count_export, host::kExtendedMaskedWord).eax & 0xFF;
  for (const uint32_t garbage : {0u, 0xDEADBE00u, 0xFFFFFF00u}) {
    for (uint32_t index = 0; index < 256; ++index) {
      // Two fills tell written bytes from bytes that only happen to equal the fill.
      uint8_t first[256], second[256];
      std::memset(first, 0xCC, sizeof first);
      std::memset(second, 0x33, sizeof second);
      calls.pin_name(name_export, garbage | index, first, host::kExtendedMaskedWord);
      calls.pin_name(name_export, garbage | index, second, host::kExtendedMaskedWord);
      unsigned written = 0;
      for (unsigned i = 0; i < 256; ++i) {
        if (first[i] != 0xCC || second[i] != 0x33) written = i + 1;
      }
      const std::string at =
          "index " + std::to_string(index) + (garbage ? ", upper bits of EAX set" : "");
      const std::string item = garbage ? "upper bits of EAX ignored" : "";
      if (index < count) {
        const bool exact = written == 1u + first[0] && first[0] == second[0];
        report.add(name_export, garbage ? item : "names written as length + 1 bytes", exact,
                   std::to_string(written) + " bytes written, length byte " +
                       std::to_string(first[0]) + " (" + at + ")");
      } else {
        report.add(name_export, garbage ? item : "nothing written beyond the pin count",
                   written == 0, std::to_string(written) + " bytes written (" + at + ")");
      }
    }
  }
}

}  // namespace

int check_command(const std::vector<std::string>& args) {
  if (const std::optional<int> status = help_or_usage("check", args, kCheckHelp)) return *status;
  const std::string& path = args[0];
  Report report;
  try {
    check_load(path, report);
    host::BlockLibrary library(path);
    host::MessageBoxStandIn::install(library);  // a message window answers at once
    const BlockFace face = read_face(library);
    std::string missing;
    for (const char* name :
         {"NumInputs", "NumOutputs", "InputName", "OutputName", "SimStart", "SimStop"}) {
      if (!face.has(name)) missing += std::string(missing.empty() ? "" : ", ") + name;
    }
    if (face.cycle_export.empty())
      missing += std::string(missing.empty() ? "" : ", ") + "Calculate or CalculateEx";
    report.add("exports", "interface exports present", missing.empty(), "missing " + missing);
    for (const host::ExportEntry& e : face.exports) {
      report.add("exports", "every export resolvable by name",
                 library.find(e.name.c_str()) != nullptr, e.name + " does not resolve");
    }

    const host::BlockCalls calls{library};
    host::PlaceholderArguments arguments(
        std::max<std::size_t>(8, std::max(face.inputs.size(), face.outputs.size())));
    for (const uint16_t word : kWords) {
      for (const host::ExportEntry& e : face.exports) {
        if (const std::optional<host::PlaceholderCall> call =
                host::call_with_placeholders(calls, e.name, arguments, word)) {
          check_call(call->result, e.name, word, call->stack_bytes, report);
        }
      }
    }
    if (face.has("InputName")) check_names(calls, "NumInputs", "InputName", report);
    if (face.has("OutputName")) check_names(calls, "NumOutputs", "OutputName", report);
  } catch (const std::exception& e) {
    report.print(path);
    report_error(e.what());
    return 1;
  }
  return report.print(path) == 0 ? 0 : 1;
}

}  // namespace blockhost
