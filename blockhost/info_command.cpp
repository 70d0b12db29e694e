// blockhost info BLOCK.dll: exports, cycle function and pins of a block library.
#include <cstdio>
#include <exception>

#include "block_face.h"
#include "commands.h"
#include "version_info.h"

namespace blockhost {
namespace {

constexpr const char* kInfoHelp =
    "usage: blockhost info BLOCK.dll\n"
    "\n"
    "Loads the block library and shows its version resource, its exports with their\n"
    "ordinals, its cycle function (Calculate or CalculateEx) and its input and output pins\n"
    "with index, name and kind (text pins start with \"$\", active-low pins with \"/\").\n";

void print_pins(const char* title, const std::vector<Pin>& pins) {
  std::printf("\n%s (%zu):\n  index  %-16s  kind\n", title, pins.size(), "name");
  for (const Pin& pin : pins) {
    std::string kind = pin.text() ? "text" : "number";
    if (pin.active_low()) kind += ", active low";
    std::printf("  %5u  %-16s  %s\n", pin.index, console_text(pin.name).c_str(), kind.c_str());
  }
}

}  // namespace

int info_command(const std::vector<std::string>& args) {
  if (const std::optional<int> status = help_or_usage("info", args, kInfoHelp)) return *status;
  try {
    const host::BlockLibrary library(args[0]);
    const BlockFace face = read_face(library);
    std::printf("%s\nversion: %s\n\nexports (%zu):\n  ordinal  name\n", args[0].c_str(),
                file_version_text(args[0]).c_str(), face.exports.size());
    for (const host::ExportEntry& e : face.exports)
      std::printf("  %7u  %s\n", e.ordinal, e.name.c_str());
    std::printf("\ncycle function: %s\n",
                face.cycle_export == "CalculateEx"
                    ? "CalculateEx (inputs, outputs, state; text slots on the stack)"
                : face.cycle_export == "Calculate" ? "Calculate (inputs, outputs, state)"
                                                   : "none");
    print_pins("inputs", face.inputs);
    print_pins("outputs", face.outputs);
    return 0;
  } catch (const std::exception& e) {
    report_error(e.what());
    return 1;
  }
}

}  // namespace blockhost
