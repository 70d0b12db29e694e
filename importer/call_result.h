// What a call through the checking thunk did, in a form the tests and the checker read, and
// the values the thunk puts into the callee-saved registers. Free of the thunk itself, so
// that code which judges a call builds on any platform.
#pragma once

#include <cstdint>
#include <string>

#include "checked_call_frame.h"

namespace importer {

// Values the thunk puts into the callee-saved registers; they must come back unchanged.
inline constexpr uint32_t kSentinelEbx = SENTINEL_EBX;
inline constexpr uint32_t kSentinelEsi = SENTINEL_ESI;
inline constexpr uint32_t kSentinelEdi = SENTINEL_EDI;
inline constexpr uint32_t kSentinelEbp = SENTINEL_EBP;
// The same in the order CallResult::callee_saved_after holds them, with their names.
inline constexpr uint32_t kCalleeSavedSentinels[4] = {kSentinelEbx, kSentinelEsi, kSentinelEdi,
                                                      kSentinelEbp};
inline constexpr const char* kCalleeSavedNames[4] = {"EBX", "ESI", "EDI", "EBP"};

// What a call did, in a form the tests and the checker read.
struct CallResult {
  uint32_t eax = 0;
  uint32_t bytes_removed = 0;
  bool callee_saved_preserved = false;
  uint32_t callee_saved_after[4] = {};  // EBX, ESI, EDI, EBP as the call left them
  bool direction_flag_clear = false;
  bool fpu_stack_empty = false;
  // After a return: the word the call left. After an exception: the word in force when it
  // was raised, which is what the host's handler continues with; the same for the stack.
  uint16_t control_word_after = 0;
  uint16_t status_word_after = 0;  // after a return: its exception flags and summary bit
  bool raised = false;
  uint32_t raised_code = 0;
  uint32_t failure_kind = 0;    // for BLOCK_FAILURE_CODE
  std::string failure_message;  // 8-bit text, for BLOCK_FAILURE_CODE
  // For an access violation: the address the block touched, and how (kRead, kWrite or
  // kExecute, as the exception record says; kNoAccess for any other exception).
  enum Access { kNoAccess = -1, kRead = 0, kWrite = 1, kExecute = 8 };
  Access fault_access = kNoAccess;
  uintptr_t fault_address = 0;
};

}  // namespace importer
