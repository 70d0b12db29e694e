// The interface's exports as data, for the hosts that call them (block_abi.h declares them
// for the libraries): how each is called, the bytes of arguments the callee removes from
// the stack, whether every block has it, and which are cycle functions.
#pragma once

#include <cstdint>
#include <string_view>

namespace block {

// The function type of an export, as in block_abi.h.
enum class ExportKind {
  kPinCount,   // BlockPinCountFn
  kPinName,    // BlockPinNameFn
  kRun,        // BlockRunFn
  kRunTexts,   // BlockCalculateExFn
  kConfigure,  // BlockConfigureFn
};

// One export and how a host calls it.
struct ExportShape {
  const char* name;
  ExportKind kind;
  uint32_t stack_bytes;   // removed by the callee: CalculateEx's fourth argument
  bool required;          // every block has it; of the cycle functions, one is required
  bool cycle;             // called once per simulation step
  const char* arguments;  // what it is passed, in words
};

// In the order a host shows them; the first cycle function a library has is its cycle.
inline constexpr ExportShape kExports[] = {
    {"NumInputs", ExportKind::kPinCount, 0, true, false, "none; the pin count in AL"},
    {"NumOutputs", ExportKind::kPinCount, 0, true, false, "none; the pin count in AL"},
    {"InputName", ExportKind::kPinName, 0, true, false, "pin index, name buffer"},
    {"OutputName", ExportKind::kPinName, 0, true, false, "pin index, name buffer"},
    {"SimStart", ExportKind::kRun, 0, true, false, "inputs, outputs, state"},
    {"SimStop", ExportKind::kRun, 0, true, false, "inputs, outputs, state"},
    {"CalculateEx", ExportKind::kRunTexts, 4, false, true,
     "inputs, outputs, state; text slots on the stack"},
    {"Calculate", ExportKind::kRun, 0, false, true, "inputs, outputs, state"},
    {"Configure", ExportKind::kConfigure, 0, false, false, "state"},
};

// The export of that name, or nullptr for a name that is no export of the interface.
constexpr const ExportShape* find_export(std::string_view name) {
  for (const ExportShape& shape : kExports) {
    if (name == shape.name) return &shape;
  }
  return nullptr;
}

}  // namespace block
