#include "finding_scenario.h"

#include <cstring>

#include "console_text.h"
#include "number_format.h"
#include "value_array.h"

namespace blockhost {
namespace {

std::string exact_at(const std::vector<uint8_t>& values, unsigned slot) {
  ValueBytes bytes;
  std::memcpy(bytes.data(), values.data() + slot * BLOCK_VALUE_SIZE, bytes.size());
  return exact_text(bytes);
}

// A text a step line can carry: in quotes, without quotes or control bytes.
bool writable(const std::string& text) {
  for (const char c : text) {
    const unsigned char u = static_cast<unsigned char>(c);
    if (c == '"' || u < 0x20 || u == 0x7F) return false;
  }
  return true;
}

}  // namespace

std::string finding_scenario(const RecordedRun& run, const BlockFace& face,
                             const std::vector<std::string>& comment, bool configure) {
  std::string out;
  for (const std::string& line : comment) out += "# " + line + "\n";
  char word[16];
  std::snprintf(word, sizeof word, "0x%04X", run.control_word);
  out +=
      "[setup]\ncontrol-word = " + std::string(word) + "\nstart = " + run.started.iso_text(false) +
      "\nperiod = 1s\nstate-slots = " + std::to_string(run.state.size() / BLOCK_VALUE_SIZE) + "\n";
  if (configure) out += "configure = yes\n";
  // The instance number (slot 100) is a state slot like the others: zero slots need no line.
  const std::vector<uint8_t> zero(BLOCK_VALUE_SIZE, 0);
  for (unsigned slot = 0; slot * BLOCK_VALUE_SIZE < run.state.size(); ++slot) {
    if (std::memcmp(run.state.data() + slot * BLOCK_VALUE_SIZE, zero.data(), zero.size()) != 0)
      out += "state." + std::to_string(slot) + " = " + exact_at(run.state, slot) + "\n";
  }
  out += "\n[steps]\n";
  for (const RecordedRun::Cycle& cycle : run.cycles) {
    std::string step = "1 @" + cycle.time.iso_text(true), notes;
    for (const Pin& pin : face.inputs) {
      const std::string name = console_text(pin.name);
      if (!pin.text()) {
        step += " " + name + "=" + exact_at(cycle.inputs, pin.index);
        continue;
      }
      const std::string& text = pin.index < cycle.texts.size() ? cycle.texts[pin.index] : "";
      if (writable(text)) {
        step += " " + name + "=\"" + console_text(text) + "\"";
      } else {
        step += " " + name + "=\"\"";
        notes += "# " + name + " held " + std::to_string(text.size()) +
                 " bytes a step cannot carry; left empty\n";
      }
    }
    out += notes + step + "\n";
  }
  // SimStart itself failed: the run needs a step all the same.
  if (run.cycles.empty()) out += "1\n";
  return out;
}

}  // namespace blockhost
