#include "checked_call.h"

#include <malloc.h>
#include <windows.h>

#include <algorithm>
#include <cstdio>

#include "block_abi.h"
#include "host_words.h"

namespace {
importer::CheckedCallFrame* active_frame;
}

extern "C" [[noreturn]] void checked_call_resume();

// The SEH handler of the thunk's registration record: records the exception, unwinds the
// records the callee left above ours, and resumes after the call.
extern "C" EXCEPTION_DISPOSITION __cdecl checked_call_seh_handler(EXCEPTION_RECORD* record,
                                                                  void* establisher_frame,
                                                                  CONTEXT* context, void*) {
  if (record->ExceptionFlags & (EXCEPTION_UNWINDING | EXCEPTION_EXIT_UNWIND)) {
    return ExceptionContinueSearch;
  }
  importer::CheckedCallFrame* frame = active_frame;
  frame->raised_code = record->ExceptionCode;
  frame->raised_flags = record->ExceptionFlags;
  const DWORD count = std::min<DWORD>(record->NumberParameters, 15);
  frame->raised_parameter_count = count;
  for (DWORD i = 0; i < count; ++i) frame->raised_parameters[i] = record->ExceptionInformation[i];
  if ((context->ContextFlags & CONTEXT_FLOATING_POINT) == CONTEXT_FLOATING_POINT) {
    frame->raised_control_word = static_cast<uint16_t>(context->FloatSave.ControlWord);
    frame->raised_tag_word = static_cast<uint16_t>(context->FloatSave.TagWord);
  } else {
    // A software exception without the x87 state: the unit is as the raise left it.
    // fnstenv masks every exception; fldenv puts the environment back as it was.
    uint32_t environment[7];
    __asm__ volatile("fnstenv %0\n\tfldenv %0" : "=m"(environment));
    frame->raised_control_word = static_cast<uint16_t>(environment[0]);
    frame->raised_tag_word = static_cast<uint16_t>(environment[2]);
  }
  RtlUnwind(establisher_frame, nullptr, record, nullptr);
  checked_call_resume();
}

namespace importer {

bool readable(uintptr_t address, std::size_t length) {
  uintptr_t at = address;
  const uintptr_t end = address + length;
  if (end < address) return false;  // wraps around
  while (at < end) {
    MEMORY_BASIC_INFORMATION region;
    if (VirtualQuery(reinterpret_cast<const void*>(at), &region, sizeof region) == 0) return false;
    const DWORD readable_pages = PAGE_READONLY | PAGE_READWRITE | PAGE_WRITECOPY |
                                 PAGE_EXECUTE_READ | PAGE_EXECUTE_READWRITE |
                                 PAGE_EXECUTE_WRITECOPY;
    if (region.State != MEM_COMMIT || !(region.Protect & readable_pages) ||
        (region.Protect & (PAGE_GUARD | PAGE_NOACCESS))) {
      return false;
    }
    at = reinterpret_cast<uintptr_t>(region.BaseAddress) + region.RegionSize;
  }
  return true;
}

std::string failure_message_text(uintptr_t address, uintptr_t length) {
  char where[64];
  std::snprintf(where, sizeof where, " at 0x%08lX, %lu bytes)", static_cast<unsigned long>(address),
                static_cast<unsigned long>(length));
  if (length > kLongestFailureMessage) return std::string("(a failure message too long") + where;
  if (length > 0 && !readable(address, length)) {
    return std::string("(an unreadable failure message") + where;
  }
  return std::string(reinterpret_cast<const char*>(address), length);
}

namespace {

// What a call left in its frame, as a result.
CallResult result_of(const CheckedCallFrame& frame) {
  CallResult result;
  if (frame.raised_code != 0) {
    result.raised = true;
    result.raised_code = frame.raised_code;
    result.control_word_after = frame.raised_control_word;
    result.fpu_stack_empty = frame.raised_tag_word == 0xFFFF;
    if (frame.raised_code == BLOCK_FAILURE_CODE &&
        frame.raised_parameter_count >= BLOCK_FAILURE_PARAMETERS) {
      // The message stays valid until the next call into the library: copy it now, once it
      // is known to be readable and of a sane length.
      result.failure_message =
          failure_message_text(frame.raised_parameters[0], frame.raised_parameters[1]);
      result.failure_kind = static_cast<uint32_t>(frame.raised_parameters[2]);
    }
    if (frame.raised_code == EXCEPTION_ACCESS_VIOLATION && frame.raised_parameter_count >= 2) {
      result.fault_access = static_cast<CallResult::Access>(frame.raised_parameters[0]);
      result.fault_address = frame.raised_parameters[1];
    }
    return result;
  }
  result.eax = frame.eax_out;
  result.bytes_removed = frame.bytes_removed;
  result.callee_saved_preserved = frame.ebx_out == kSentinelEbx && frame.esi_out == kSentinelEsi &&
                                  frame.edi_out == kSentinelEdi && frame.ebp_out == kSentinelEbp;
  const uint32_t after[4] = {frame.ebx_out, frame.esi_out, frame.edi_out, frame.ebp_out};
  std::copy(after, after + 4, result.callee_saved_after);
  constexpr uint32_t kDirectionFlag = 0x400;  // EFLAGS.DF
  result.direction_flag_clear = (frame.eflags_out & kDirectionFlag) == 0;
  result.fpu_stack_empty = frame.tag_word_out == 0xFFFF;
  result.control_word_after = frame.control_word_out;
  result.status_word_after = frame.status_word_out;
  return result;
}

// Runs the thunk on `frame`, whose raised_code must be 0.
void run_frame(CheckedCallFrame& frame) {
  active_frame = &frame;
  checked_call_run(&frame);
  active_frame = nullptr;
  // A stack overflow uses up the stack's guard page: without a new one the next overflow
  // would run into unmapped memory instead of raising the exception again.
  if (frame.raised_code == EXCEPTION_STACK_OVERFLOW) _resetstkoflw();
}

void fill_frame(CheckedCallFrame& frame, const void* function, uint16_t control_word, uint32_t eax,
                uint32_t edx, uint32_t ecx, const uint32_t* stack_argument) {
  frame.function = function;
  frame.eax = eax;
  frame.edx = edx;
  frame.ecx = ecx;
  frame.push_stack_argument = stack_argument != nullptr;
  frame.stack_argument = stack_argument ? *stack_argument : 0;
  frame.control_word = control_word;
}

}  // namespace

CallResult checked_call(const void* function, uint16_t control_word, uint32_t eax, uint32_t edx,
                        uint32_t ecx, const uint32_t* stack_argument) {
  CheckedCallFrame frame{};
  fill_frame(frame, function, control_word, eax, edx, ecx, stack_argument);
  run_frame(frame);
  return result_of(frame);
}

PreparedCall::PreparedCall(const void* function, uint16_t control_word, uint32_t eax, uint32_t edx,
                           uint32_t ecx, const uint32_t* stack_argument, uint32_t stack_bytes)
    : stack_bytes_(stack_bytes), read_back_word_(block::read_back(control_word)) {
  fill_frame(frame_, function, control_word, eax, edx, ecx, stack_argument);
}

bool PreparedCall::call() {
  frame_.raised_code = 0;
  run_frame(frame_);
  constexpr uint32_t kDirectionFlag = 0x400;
  constexpr uint16_t kPendingSummary = 0x0080;
  return frame_.raised_code == 0 && frame_.bytes_removed == stack_bytes_ &&
         frame_.ebx_out == kSentinelEbx && frame_.esi_out == kSentinelEsi &&
         frame_.edi_out == kSentinelEdi && frame_.ebp_out == kSentinelEbp &&
         !(frame_.eflags_out & kDirectionFlag) && frame_.tag_word_out == 0xFFFF &&
         frame_.control_word_out == read_back_word_ && !(frame_.status_word_out & kPendingSummary);
}

CallResult PreparedCall::result() const { return result_of(frame_); }

}  // namespace importer
