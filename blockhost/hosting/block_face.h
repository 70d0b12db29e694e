// What a loaded block library shows a host: its exports, its cycle function and its pins.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "block_library.h"
#include "guarded_buffer.h"

namespace blockhost {

struct Pin {
  unsigned index = 0;
  std::string name;
  bool text() const { return !name.empty() && name[0] == '$'; }
  bool active_low() const { return !name.empty() && name[0] == '/'; }
};

struct BlockFace {
  std::vector<importer::ExportEntry> exports;  // in ordinal order
  std::string cycle_export;                    // "CalculateEx", "Calculate" or empty
  std::vector<Pin> inputs, outputs;
  // Writes past the name buffer while the pins were read: a broken contract.
  struct NameBufferBreak {
    std::string export_name;  // "InputName"
    std::string text;         // "wrote byte 40 after the end of the name buffer (index 0)"
  };
  std::vector<NameBufferBreak> name_buffer_breaks;

  bool has(const char* name) const;
  std::vector<std::string> input_names() const;
};

// A pin name buffer as the host passes it, guarded: a name is at most 256 bytes, and a
// block that writes on past them writes into the guard, not into the host.
GuardedBuffer pin_name_buffer();

// Reads the face through the checking thunk under the extended, all-masked word. Throws
// std::runtime_error when a pin export is missing or raises.
BlockFace read_face(const importer::BlockLibrary& library);

}  // namespace blockhost
