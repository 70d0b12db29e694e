#include "stand_ins.h"

#include <cstring>

#include "value_array.h"

namespace host {

std::string MessageBoxStandIn::text;
std::string MessageBoxStandIn::title;
UINT MessageBoxStandIn::flags = 0;
unsigned MessageBoxStandIn::shown = 0;

int WINAPI MessageBoxStandIn::message_box(HWND, const char* shown_text, const char* shown_title,
                                          UINT shown_flags) {
  text = shown_text ? shown_text : "<null>";
  title = shown_title ? shown_title : "<null>";
  flags = shown_flags;
  ++shown;
  return IDOK;
}

bool MessageBoxStandIn::install(BlockLibrary& library) {
  return library.replace_import("USER32.dll", "MessageBoxA",
                                reinterpret_cast<void*>(&message_box)) != nullptr;
}

std::string ProgramPathStandIn::path;

DWORD WINAPI ProgramPathStandIn::module_file_name(HMODULE module, char* buffer, DWORD size) {
  if (module || size == 0) return GetModuleFileNameA(module, buffer, size);
  const DWORD length = path.size() < size ? static_cast<DWORD>(path.size()) : size - 1;
  std::memcpy(buffer, path.data(), length);
  buffer[length] = '\0';
  return length;
}

bool ProgramPathStandIn::install(BlockLibrary& library) {
  return library.replace_import("KERNEL32.dll", "GetModuleFileNameA",
                                reinterpret_cast<void*>(&module_file_name)) != nullptr;
}

PlaceholderArguments::PlaceholderArguments(std::size_t slots)
    : inputs(slots * BLOCK_VALUE_SIZE),
      outputs(slots * BLOCK_VALUE_SIZE),
      state(256 * BLOCK_VALUE_SIZE),
      text_buffers(slots, std::vector<char>(256, 0)) {
  block::store_value(state.data(), 100, 1);
  for (std::vector<char>& buffer : text_buffers) strings.push_back(buffer.data());
}

std::optional<PlaceholderCall> call_with_placeholders(const BlockCalls& calls,
                                                      const std::string& name,
                                                      PlaceholderArguments& a,
                                                      uint16_t control_word) {
  const char* n = name.c_str();
  if (name == "NumInputs" || name == "NumOutputs") {
    return PlaceholderCall{calls.pin_count(n, control_word), 0};
  }
  if (name == "InputName" || name == "OutputName") {
    return PlaceholderCall{calls.pin_name(n, 0, a.name, control_word), 0};
  }
  if (name == "SimStart" || name == "SimStop" || name == "Calculate") {
    return PlaceholderCall{
        calls.run(n, a.inputs.data(), a.outputs.data(), a.state.data(), control_word), 0};
  }
  if (name == "CalculateEx") {
    return PlaceholderCall{calls.calculate_ex(a.inputs.data(), a.outputs.data(), a.state.data(),
                                              a.strings.data(), control_word),
                           4};
  }
  if (name == "Configure") return PlaceholderCall{calls.configure(a.state.data(), control_word), 0};
  return std::nullopt;
}

}  // namespace host
