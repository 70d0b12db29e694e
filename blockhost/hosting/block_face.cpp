#include "block_face.h"

#include <windows.h>

#include <algorithm>
#include <cstdio>
#include <stdexcept>

#include "block_exports.h"
#include "call_verdict.h"
#include "watched_call.h"

namespace blockhost {
namespace {

// Guard after a name buffer: a block that writes a name of its own length without looking
// at the length byte may write far past 256 bytes.
constexpr std::size_t kNameGuardBytes = 4096;

std::vector<Pin> read_pins(const importer::BlockLibrary& library, const char* count_export,
                           const char* name_export,
                           std::vector<BlockFace::NameBufferBreak>* breaks) {
  const importer::CallResult count =
      watched_call(library, count_export, {}, importer::kExtendedMaskedWord, "reading the pins");
  if (count.raised) throw std::runtime_error(std::string(count_export) + " raised an exception");
  std::vector<Pin> pins;
  GuardedBuffer buffer = pin_name_buffer();  // one for every pin, made anew for each
  for (unsigned index = 0; index < (count.eax & 0xFF); ++index) {
    buffer.fill(0);
    buffer.restore_guards();
    importer::ExportArguments arguments;
    arguments.index = index;
    arguments.name = buffer.data();
    const importer::CallResult name = watched_call(
        library, name_export, arguments, importer::kExtendedMaskedWord, "reading the pins");
    // A name export that faults leaves its pin without a name: the break says why.
    std::string raised = raised_text(name);
    const std::string at =
        buffer.access_text(name.fault_access, name.fault_address, "the name buffer");
    if (!at.empty()) raised += " " + at;
    CallObservation seen;
    const std::string damage = buffer.guard_damage();
    if (!damage.empty()) seen.writes_outside.push_back({"the name buffer", damage});
    const CallVerdict verdict = verdict_of(name, 0, importer::kExtendedMaskedWord, seen, raised);
    const std::string index_text = " (index " + std::to_string(index) + ")";
    if (verdict.raise != Raise::kNone) {
      breaks->push_back({name_export, verdict.raised + index_text});
      pins.push_back({index, ""});
      continue;
    }
    for (const CallBreak& broken : verdict.breaks)
      breaks->push_back({name_export, broken.text + index_text});
    const uint8_t* bytes = buffer.data();
    // A pin without a name cannot be set in a scenario nor told apart in a trace.
    if (bytes[0] == 0 && verdict.breaks.empty())
      breaks->push_back({name_export, "wrote an empty name" + index_text});
    pins.push_back({index, std::string(reinterpret_cast<const char*>(bytes + 1), bytes[0])});
  }
  return pins;
}

}  // namespace

GuardedBuffer pin_name_buffer() {
  GuardedBuffer buffer(BLOCK_PIN_NAME_CAPACITY, kNameGuardBytes);
  buffer.fill(0);
  return buffer;
}

bool BlockFace::has(const char* name) const {
  return std::any_of(exports.begin(), exports.end(),
                     [&](const importer::ExportEntry& e) { return e.name == name; });
}

std::vector<std::string> BlockFace::input_names() const {
  std::vector<std::string> names;
  for (const Pin& pin : inputs) names.push_back(pin.name);
  return names;
}

BlockFace read_face(const importer::BlockLibrary& library) {
  BlockFace face;
  face.exports = library.exports();
  std::sort(face.exports.begin(), face.exports.end(),
            [](const auto& a, const auto& b) { return a.ordinal < b.ordinal; });
  for (const block::ExportShape& shape : block::kExports) {
    if (shape.cycle && face.cycle_export.empty() && face.has(shape.name)) {
      face.cycle_export = shape.name;
    }
  }
  // A block that lacks a pin export has no pins of that side: check names what is missing.
  if (face.has("NumInputs") && face.has("InputName")) {
    face.inputs = read_pins(library, "NumInputs", "InputName", &face.name_buffer_breaks);
  }
  if (face.has("NumOutputs") && face.has("OutputName")) {
    face.outputs = read_pins(library, "NumOutputs", "OutputName", &face.name_buffer_breaks);
  }
  return face;
}

}  // namespace blockhost
