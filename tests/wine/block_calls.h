// The tests' calls of a block's exports by name, each through the checking thunk under the
// control word the test gives, and placeholder arguments to call any export of the
// interface with: the host side as the tests drive it, apart from blockhost's.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "block_abi.h"
#include "block_library.h"

namespace test {

using importer::CallResult;

struct BlockCalls {
  const importer::BlockLibrary& library;

  // The export `shape` names, resolved by name (std::runtime_error when missing).
  CallResult call(const block::ExportShape& shape, const importer::ExportArguments& arguments,
                  uint16_t control_word) const;

  CallResult pin_count(const char* export_name, uint16_t control_word) const;
  // `index` is passed in EAX as given: garbage above the low byte is the caller's choice.
  CallResult pin_name(const char* export_name, uint32_t index, uint8_t* buffer,
                      uint16_t control_word) const;
  CallResult run(const char* export_name, const uint8_t* inputs, uint8_t* outputs, uint8_t* state,
                 uint16_t control_word) const;
  CallResult calculate_ex(const uint8_t* inputs, uint8_t* outputs, uint8_t* state, char** strings,
                          uint16_t control_word) const;
  // The same with an export resolved beforehand (require_as), for hosts that call it many
  // times.
  static CallResult run(BlockRunFn function, const uint8_t* inputs, uint8_t* outputs,
                        uint8_t* state, uint16_t control_word);
  static CallResult calculate_ex(BlockCalculateExFn function, const uint8_t* inputs,
                                 uint8_t* outputs, uint8_t* state, char** strings,
                                 uint16_t control_word);
  CallResult configure(uint8_t* state, uint16_t control_word) const;
};

// Arrays and buffers to call any export with: zeroed values (the instance slot holds 1, a
// valid instance number for blocks that need one), host-sized text buffers and a name
// buffer.
struct PlaceholderArguments {
  explicit PlaceholderArguments(std::size_t slots);
  std::vector<uint8_t> inputs, outputs, state;
  std::vector<std::vector<char>> text_buffers;
  std::vector<char*> strings;
  uint8_t name[BLOCK_PIN_NAME_CAPACITY] = {};
};

// An export called by name with placeholder arguments, and the bytes the contract says it
// removes from the stack.
struct PlaceholderCall {
  CallResult result;
  uint32_t stack_bytes;
};

// Calls the interface export `name` (pin name index 0) under `control_word`; nothing for
// a name that is not an export of the interface.
std::optional<PlaceholderCall> call_with_placeholders(const BlockCalls& calls,
                                                      const std::string& name,
                                                      PlaceholderArguments& arguments,
                                                      uint16_t control_word);

}  // namespace test
