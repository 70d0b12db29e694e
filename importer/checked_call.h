// Calls a block export exactly as a host of the register contract does, and records what
// the contract promises about the state after the call.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "call_result.h"
#include "checked_call_frame.h"

namespace importer {

// The fields the assembly touches sit at the offsets of checked_call_frame.h (checked below).
struct CheckedCallFrame {
  // In.
  const void* function;
  uint32_t eax;
  uint32_t edx;
  uint32_t ecx;
  uint32_t stack_argument;
  uint32_t push_stack_argument;  // 0 or 1
  uint16_t control_word;         // loaded just before the call
  uint16_t unused0;
  // Out, after a return.
  uint32_t eax_out;
  uint32_t bytes_removed;  // how far the callee moved ESP beyond the return address
  uint32_t ebx_out;
  uint32_t esi_out;
  uint32_t edi_out;
  uint32_t ebp_out;
  uint32_t eflags_out;
  uint16_t control_word_out;
  uint16_t status_word_out;
  uint16_t tag_word_out;  // from fnstenv: 0xFFFF when the register stack is empty
  uint16_t unused1;
  // Out, after a structured exception; raised_code is 0 after a return.
  uint32_t raised_code;
  uint32_t raised_flags;
  uint32_t raised_parameter_count;
  uintptr_t raised_parameters[15];
  uint16_t raised_control_word;  // the x87 control word when the exception was raised
  uint16_t raised_tag_word;      // and the tag word: 0xFFFF when the register stack was empty
};

// Every offset the assembly uses, against this declaration: a field added or moved here
// without the same change in checked_call_frame.h fails to compile.
static_assert(offsetof(CheckedCallFrame, function) == FRAME_FUNCTION);
static_assert(offsetof(CheckedCallFrame, eax) == FRAME_EAX_IN);
static_assert(offsetof(CheckedCallFrame, edx) == FRAME_EDX_IN);
static_assert(offsetof(CheckedCallFrame, ecx) == FRAME_ECX_IN);
static_assert(offsetof(CheckedCallFrame, stack_argument) == FRAME_STACK_ARG);
static_assert(offsetof(CheckedCallFrame, push_stack_argument) == FRAME_PUSH_STACK_ARG);
static_assert(offsetof(CheckedCallFrame, control_word) == FRAME_CONTROL_WORD);
static_assert(offsetof(CheckedCallFrame, eax_out) == FRAME_EAX_OUT);
static_assert(offsetof(CheckedCallFrame, bytes_removed) == FRAME_BYTES_REMOVED);
static_assert(offsetof(CheckedCallFrame, ebx_out) == FRAME_EBX_OUT);
static_assert(offsetof(CheckedCallFrame, esi_out) == FRAME_ESI_OUT);
static_assert(offsetof(CheckedCallFrame, edi_out) == FRAME_EDI_OUT);
static_assert(offsetof(CheckedCallFrame, ebp_out) == FRAME_EBP_OUT);
static_assert(offsetof(CheckedCallFrame, eflags_out) == FRAME_EFLAGS_OUT);
static_assert(offsetof(CheckedCallFrame, control_word_out) == FRAME_CONTROL_WORD_OUT);
static_assert(offsetof(CheckedCallFrame, status_word_out) == FRAME_STATUS_WORD_OUT);
static_assert(offsetof(CheckedCallFrame, tag_word_out) == FRAME_TAG_WORD_OUT);

extern "C" void checked_call_run(CheckedCallFrame* frame);

// The longest failure message a host takes from a block: far beyond any real one.
inline constexpr std::size_t kLongestFailureMessage = 1 << 20;

// Whether `length` bytes from `address` are committed, readable memory of this process.
bool readable(uintptr_t address, std::size_t length);

// A block failure's message from its record (address and length), or, for a length beyond
// kLongestFailureMessage or memory that cannot be read, a text saying so with both shown:
// "(an unreadable failure message at 0x00000010, 12 bytes)".
std::string failure_message_text(uintptr_t address, uintptr_t length);

// Calls `function` with the given register and stack arguments under `control_word`. The
// index argument may carry garbage in its upper bits; that is the caller's choice.
CallResult checked_call(const void* function, uint16_t control_word, uint32_t eax = 0,
                        uint32_t edx = 0, uint32_t ecx = 0,
                        const uint32_t* stack_argument = nullptr);

// A call made again and again with the same function, arguments and control word (a run's
// cycle): its frame is filled once, and a call runs the thunk and tells with a few compares
// whether it kept the contract; the full result is made only when it is asked for.
class PreparedCall {
 public:
  PreparedCall() = default;
  // `stack_bytes`: what the callee must remove.
  PreparedCall(const void* function, uint16_t control_word, uint32_t eax, uint32_t edx,
               uint32_t ecx, const uint32_t* stack_argument, uint32_t stack_bytes);
  // Makes the call: true when it returned with every rule of the contract the thunk sees
  // kept (the stack bytes, EBX/ESI/EDI/EBP, the direction flag, no unmasked exception
  // pending, the x87 stack empty, the control word as it was loaded).
  bool call();
  // What the last call did, as checked_call tells it.
  CallResult result() const;
  bool raised() const { return frame_.raised_code != 0; }

 private:
  CheckedCallFrame frame_{};
  uint32_t stack_bytes_ = 0;
  uint16_t read_back_word_ = 0;
};

}  // namespace importer
