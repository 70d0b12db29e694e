// blockhost info BLOCK.dll: exports, cycle function and pins of a block library.
#include <cstdio>
#include <exception>

#include "block_exports.h"
#include "block_face.h"
#include "call_watchdog.h"
#include "command_line.h"
#include "commands.h"
#include "console_text.h"
#include "json_document.h"
#include "version_info.h"
#include "watched_library.h"

namespace blockhost {
namespace {

constexpr const char* kInfoHelp =
    "usage: blockhost info [--json] [--timeout SECONDS] BLOCK.dll\n"
    "\n"
    "Loads the block library and shows its version resource, its exports with their\n"
    "ordinals, the DLLs it imports (marking those that are not the system's), its cycle\n"
    "function (Calculate or CalculateEx) and its input and output pins with index, name\n"
    "and kind (text pins start with \"$\", active-low pins with \"/\").\n"
    "--json prints the same as one JSON object. The load, the pin queries and the unload\n"
    "each have a time limit (--timeout, 10 s by default); one that does not return ends\n"
    "info with exit status 1, naming it; so does a pin name written past its 256-byte\n"
    "buffer. Exit status 2 for a library that cannot be loaded.\n";

Json pins_json(const std::vector<Pin>& pins) {
  Json out = Json::array();
  for (const Pin& pin : pins) {
    out.push_back({{"index", pin.index},
                   {"name", console_text(pin.name)},
                   {"kind", pin.text() ? "text" : "number"},
                   {"active_low", pin.active_low()}});
  }
  return out;
}

void print_json(const std::string& path, const BlockFace& face) {
  Json exports = Json::array();
  for (const importer::ExportEntry& e : face.exports)
    exports.push_back({{"ordinal", e.ordinal}, {"name", e.name}});
  Json imports = Json::array();
  for (const std::string& dll : importer::imported_dlls(path))
    imports.push_back({{"name", console_text(dll)}, {"system", importer::is_system_dll(dll)}});
  // No tool member: the document describes the library, not a run of blockhost.
  Json out = {{"path", console_text(path)},
              {"version", file_version_text(path)},
              {"exports", exports},
              {"imports", imports}};
  out["cycle_function"] = face.cycle_export.empty() ? Json(nullptr) : Json(face.cycle_export);
  out["inputs"] = pins_json(face.inputs);
  out["outputs"] = pins_json(face.outputs);
  std::printf("%s\n", json_text(out).c_str());
}

void print_pins(const char* title, const std::vector<Pin>& pins) {
  std::printf("\n%s (%zu):\n  index  %-16s  kind\n", title, pins.size(), "name");
  for (const Pin& pin : pins) {
    std::string kind = pin.text() ? "text" : "number";
    if (pin.active_low()) kind += ", active low";
    std::printf("  %5u  %-16s  %s\n", pin.index, console_text(pin.name).c_str(), kind.c_str());
  }
}

}  // namespace

ExitStatus info_command(const std::vector<std::string>& arguments) {
  std::vector<std::string> positional;
  bool json = false;
  double timeout = kDefaultTimeoutSeconds;
  const Parsed parsed =
      parse_options("info", kInfoHelp, {flag({"--json"}, &json), timeout_option(&timeout)},
                    arguments, &positional);
  if (!parsed.go_on) return parsed.status;
  std::string dll;
  if (!take_library("info", positional, kInfoHelp, &dll)) return ExitStatus::kUsage;
  CallWatchdog::start(timeout, nullptr);
  const WatchedLibrary loaded = load_watched(dll);
  const importer::BlockLibrary& library = *loaded;
  const BlockFace face = read_face(library);
  // The face as read, and the names written past their buffer as broken contract.
  const auto broken = [&face] {
    for (const BlockFace::NameBufferBreak& b : face.name_buffer_breaks)
      report_error("contract broken: " + b.export_name + " " + b.text);
    return passed_if(face.name_buffer_breaks.empty());
  };
  if (json) {
    print_json(dll, face);
    return broken();
  }
  std::printf("%s\nversion: %s\n\nexports (%zu):\n  ordinal  name\n", console_text(dll).c_str(),
              file_version_text(dll).c_str(), face.exports.size());
  for (const importer::ExportEntry& e : face.exports)
    std::printf("  %7u  %s\n", e.ordinal, e.name.c_str());
  const std::vector<std::string> imports = importer::imported_dlls(dll);
  std::printf("\nimports (%zu):\n", imports.size());
  for (const std::string& name : imports) {
    std::printf(
        "  %s%s\n", console_text(name).c_str(),
        importer::is_system_dll(name) ? "" : "  (not a system DLL: ships beside the block)");
  }
  const block::ExportShape* cycle = block::find_export(face.cycle_export);
  std::printf("\ncycle function: %s\n",
              cycle ? (face.cycle_export + " (" + cycle->arguments + ")").c_str() : "none");
  print_pins("inputs", face.inputs);
  print_pins("outputs", face.outputs);
  return broken();
}

}  // namespace blockhost
