/*
 * Resolves a block's exports by name and calls them under a chosen control word, handing back the
 * CallResult. Calls described by an ExportShape go through importer::call_export; the typed ones
 * turn their pointers into 32-bit words for checked_call. The run and calculate_ex members that
 * look up the export pass it on to the static overloads, which repeated callers can use directly.
 * PlaceholderArguments owns the memory that call_with_placeholders lends to an export, so it must
 * outlive the call.
 */
#include "block_calls.h"

#include "checked_call.h"
#include "host_words.h"
#include "value_array.h"

namespace test {
namespace {

using importer::checked_call;

// Keeps the whole address only where pointers are 32 bits wide; a wider one would lose its upper
// half.
uint32_t address(const void* p) { return static_cast<uint32_t>(reinterpret_cast<uintptr_t>(p)); }

// The thunk takes any export as an address.
template <typename Fn>
const void* code(Fn function) {
  return reinterpret_cast<const void*>(function);
}

}  // namespace

CallResult BlockCalls::call(const block::ExportShape& shape,
                            const importer::ExportArguments& arguments,
                            uint16_t control_word) const {
  return importer::call_export(library.require(shape.name), shape, arguments, control_word);
}

CallResult BlockCalls::pin_count(const char* export_name, uint16_t control_word) const {
  return checked_call(code(library.require_as<BlockPinCountFn>(export_name)), control_word);
}

CallResult BlockCalls::pin_name(const char* export_name, uint32_t index, uint8_t* buffer,
                                uint16_t control_word) const {
  return checked_call(code(library.require_as<BlockPinNameFn>(export_name)), control_word, index,
                      address(buffer));
}

CallResult BlockCalls::run(const char* export_name, const uint8_t* inputs, uint8_t* outputs,
                           uint8_t* state, uint16_t control_word) const {
  return run(library.require_as<BlockRunFn>(export_name), inputs, outputs, state, control_word);
}

CallResult BlockCalls::calculate_ex(const uint8_t* inputs, uint8_t* outputs, uint8_t* state,
                                    char** strings, uint16_t control_word) const {
  return calculate_ex(library.require_as<BlockCalculateExFn>("CalculateEx"), inputs, outputs, state,
                      strings, control_word);
}

CallResult BlockCalls::configure(uint8_t* state, uint16_t control_word) const {
  return checked_call(code(library.require_as<BlockConfigureFn>("Configure")), control_word,
                      address(state));
}

CallResult BlockCalls::run(BlockRunFn function, const uint8_t* inputs, uint8_t* outputs,
                           uint8_t* state, uint16_t control_word) {
  return checked_call(code(function), control_word, address(inputs), address(outputs),
                      address(state));
}

CallResult BlockCalls::calculate_ex(BlockCalculateExFn function, const uint8_t* inputs,
                                    uint8_t* outputs, uint8_t* state, char** strings,
                                    uint16_t control_word) {
  // The contract passes the first three arguments in EAX, EDX and ECX, which leaves the string
  // table over. Its address goes through a pointer to this local, which has to live until
  // checked_call returns.
  const uint32_t table = address(strings);
  return checked_call(code(function), control_word, address(inputs), address(outputs),
                      address(state), &table);
}

PlaceholderArguments::PlaceholderArguments(std::size_t slots)
    : inputs(slots * BLOCK_VALUE_SIZE),
      outputs(slots * BLOCK_VALUE_SIZE),
      state(block::kHostStateSlots * BLOCK_VALUE_SIZE),
      text_buffers(slots, std::vector<char>(block::kHostTextBufferBytes, 0)) {
  block::store_value(state.data(), block::kInstanceSlot, 1);
  // These pointers lead into the inner vectors, so resizing a text buffer can leave its entry
  // dangling, and a copy of the struct would still point into the original's buffers.
  for (std::vector<char>& buffer : text_buffers) strings.push_back(buffer.data());
}

std::optional<PlaceholderCall> call_with_placeholders(const BlockCalls& calls,
                                                      const std::string& name,
                                                      PlaceholderArguments& a,
                                                      uint16_t control_word) {
  const block::ExportShape* shape = block::find_export(name);
  // An unknown name gives an empty result, whereas a known export that the library lacks makes
  // require throw in the call below.
  if (!shape) return std::nullopt;
  importer::ExportArguments arguments;
  arguments.inputs = a.inputs.data();
  arguments.outputs = a.outputs.data();
  arguments.state = a.state.data();
  arguments.strings = a.strings.data();
  arguments.name = a.name;  // pin index 0
  // stack_bytes is the contract's figure, not a measured one, for the caller to compare with the
  // result. Whatever the export wrote stays in `a` for the next call that reuses it.
  return PlaceholderCall{calls.call(*shape, arguments, control_word), shape->stack_bytes};
}

}  // namespace test
