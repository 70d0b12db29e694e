#include "call_verdict.h"

#include <cstdio>

#include "block_abi.h"

#ifdef _WIN32
#include <windows.h>

// The codes the verdict names without Windows headers, against them.
static_assert(EXCEPTION_ACCESS_VIOLATION == 0xC0000005 && EXCEPTION_STACK_OVERFLOW == 0xC00000FD &&
              EXCEPTION_FLT_INVALID_OPERATION == 0xC0000090 &&
              EXCEPTION_FLT_DIVIDE_BY_ZERO == 0xC000008E && EXCEPTION_FLT_OVERFLOW == 0xC0000091 &&
              EXCEPTION_FLT_UNDERFLOW == 0xC0000093 && EXCEPTION_FLT_INEXACT_RESULT == 0xC000008F &&
              EXCEPTION_FLT_DENORMAL_OPERAND == 0xC000008D &&
              EXCEPTION_FLT_STACK_CHECK == 0xC0000092 &&
              EXCEPTION_INT_DIVIDE_BY_ZERO == 0xC0000094 && EXCEPTION_INT_OVERFLOW == 0xC0000095 &&
              EXCEPTION_ILLEGAL_INSTRUCTION == 0xC000001D &&
              EXCEPTION_PRIV_INSTRUCTION == 0xC0000096 && EXCEPTION_BREAKPOINT == 0x80000003 &&
              EXCEPTION_DATATYPE_MISALIGNMENT == 0x80000002 &&
              EXCEPTION_IN_PAGE_ERROR == 0xC0000006 &&
              EXCEPTION_ARRAY_BOUNDS_EXCEEDED == 0xC000008C &&
              EXCEPTION_NONCONTINUABLE_EXCEPTION == 0xC0000025 &&
              EXCEPTION_INVALID_DISPOSITION == 0xC0000026);
#endif

namespace blockhost {
namespace {

// For a call that removed `removed` stack bytes where the contract says `expected`: the
// calling convention it was most likely declared with, in words.
std::string stack_hint(uint32_t removed, uint32_t expected) {
  if (removed > expected) {
    return " (declared stdcall without regparm(3) in C, or stdcall instead of register in Pascal? "
           "the contract passes the first three "
           "arguments in EAX, EDX and ECX)";
  }
  return " (declared cdecl? the callee removes the fourth argument from the stack)";
}

// For a call that changed callee-saved registers: "changed EBX from 0xB1B1B1B1 to
// 0x00000000, EDI from ..." (the value the host put in, the value the call left).
std::string changed_registers(const importer::CallResult& result) {
  std::string text;
  for (int i = 0; i < 4; ++i) {
    const uint32_t before = importer::kCalleeSavedSentinels[i];
    const uint32_t after = result.callee_saved_after[i];
    if (after == before) continue;
    char change[64];
    std::snprintf(change, sizeof change, "%s from 0x%08lX to 0x%08lX",
                  importer::kCalleeSavedNames[i], static_cast<unsigned long>(before),
                  static_cast<unsigned long>(after));
    text += (text.empty() ? "changed " : ", ") + std::string(change);
  }
  return text;
}

bool x87_exception(uint32_t code) { return code >= 0xC000008D && code <= 0xC0000093; }

}  // namespace

const char* kind_name(BreakKind kind) {
  switch (kind) {
    case BreakKind::kException:
      return "exception";
    case BreakKind::kStack:
      return "stack";
    case BreakKind::kRegisters:
      return "registers";
    case BreakKind::kDirection:
      return "direction";
    case BreakKind::kPending:
      return "pending";
    case BreakKind::kX87Stack:
      return "x87-stack";
    case BreakKind::kControlWord:
      return "control-word";
    case BreakKind::kInputs:
      return "inputs";
    case BreakKind::kThreads:
      return "threads";
    case BreakKind::kBuffers:
      break;
  }
  return "buffers";
}

std::string break_key(const CallBreak& broken) {
  return std::string(kind_name(broken.kind)) + (broken.buffer.empty() ? "" : " " + broken.buffer);
}

std::string control_word_text(uint16_t word) {
  char text[8];
  std::snprintf(text, sizeof text, "0x%04X", word);
  return text;
}

std::string pending_exception(const importer::CallResult& result) {
  constexpr uint16_t kSummary = 0x0080;  // ES: an unmasked exception is pending
  if (!(result.status_word_after & kSummary)) return "";
  static const char* const kNames[6] = {"invalid operation", "denormal operand", "zero divide",
                                        "overflow",          "underflow",        "precision"};
  const unsigned unmasked = result.status_word_after & ~result.control_word_after & 0x3F;
  std::string names;
  for (unsigned i = 0; i < 6; ++i) {
    if (unmasked & (1u << i)) names += std::string(names.empty() ? "" : ", ") + kNames[i];
  }
  return "an x87 exception pending (" + (names.empty() ? std::string("unnamed") : names) + ")";
}

std::vector<CallBreak> call_breaks(const importer::CallResult& result, uint32_t stack_bytes,
                                   uint16_t control_word, const std::vector<GuardDamage>& damage) {
  std::vector<CallBreak> breaks;
  if (!result.raised) {
    if (result.bytes_removed != stack_bytes) {
      const std::string hint = stack_hint(result.bytes_removed, stack_bytes);
      breaks.push_back({BreakKind::kStack,
                        "removed " + std::to_string(result.bytes_removed) +
                            " bytes from the stack, not " + std::to_string(stack_bytes) + hint,
                        std::to_string(result.bytes_removed) + " bytes removed" + hint,
                        std::to_string(stack_bytes),
                        {}});
    }
    if (!result.callee_saved_preserved) {
      const std::string changed = changed_registers(result);
      breaks.push_back({BreakKind::kRegisters, changed, changed, "preserved", {}});
    }
    if (!result.direction_flag_clear) {
      breaks.push_back({BreakKind::kDirection,
                        "returned with the direction flag set",
                        "set on return",
                        "clear",
                        {}});
    }
    const std::string pending = pending_exception(result);
    if (!pending.empty())
      breaks.push_back({BreakKind::kPending, "left " + pending, pending, "none", {}});
    if (!result.fpu_stack_empty) {
      breaks.push_back({BreakKind::kX87Stack,
                        "left values on the x87 register stack",
                        "registers left in use",
                        "empty",
                        {}});
    }
    const uint16_t word = block::read_back(control_word);
    if (result.control_word_after != word) {
      breaks.push_back({BreakKind::kControlWord,
                        "left the x87 control word at " +
                            control_word_text(result.control_word_after) + ", not " +
                            control_word_text(word),
                        control_word_text(result.control_word_after) + " after the call",
                        control_word_text(word),
                        {}});
    }
  }
  for (CallBreak& broken : write_breaks(damage)) breaks.push_back(std::move(broken));
  return breaks;
}

std::vector<CallBreak> write_breaks(const std::vector<GuardDamage>& damage) {
  std::vector<CallBreak> breaks;
  for (const GuardDamage& guard : damage) {
    const std::string wrote = "wrote " + guard.where + " of " + guard.buffer;
    breaks.push_back({BreakKind::kBuffers, wrote, wrote, "nothing outside", guard.buffer});
  }
  return breaks;
}

CallVerdict verdict_of(const importer::CallResult& result, uint32_t stack_bytes,
                       uint16_t control_word, const CallObservation& seen,
                       const std::string& raised) {
  CallVerdict verdict;
  if (result.raised) {
    verdict.raised = raised;
    verdict.raise = result.raised_code == BLOCK_FAILURE_CODE  ? Raise::kBlockFailure
                    : raised_as_allowed(result, control_word) ? Raise::kAllowedException
                                                              : Raise::kForbidden;
  }
  verdict.breaks = call_breaks(result, stack_bytes, control_word, seen.writes_outside);
  for (const std::string& input : seen.inputs_written) {
    verdict.breaks.push_back(
        {BreakKind::kInputs, "wrote into " + input, "wrote into " + input, "nothing", input});
  }
  for (const std::string& thread : seen.threads_left) {
    const std::string text = "left a thread running, " + thread;
    verdict.breaks.push_back({BreakKind::kThreads, text, "a thread " + thread, "none", {}});
  }
  return verdict;
}

std::string raised_text(const importer::CallResult& result) {
  return "raised " + exception_code_text(result.raised_code);
}

bool raised_as_allowed(const importer::CallResult& result, uint16_t control_word) {
  const bool unmasked = (control_word & 0x3F) != 0x3F;
  return result.raised_code == BLOCK_FAILURE_CODE ||
         (unmasked && x87_exception(result.raised_code));
}

std::string exception_code_text(uint32_t code) {
  struct Name {
    uint32_t code;
    const char* name;
  };
  // The codes of the system's exceptions (winnt.h's EXCEPTION_* and STATUS_*), so that
  // the verdict builds without Windows headers.
  static const Name kNames[] = {
      {BLOCK_FAILURE_CODE, "the block failure"},
      {0xC0000005, "access violation"},
      {0xC00000FD, "stack overflow"},
      {0xC0000090, "x87 invalid operation"},
      {0xC000008E, "x87 divide by zero"},
      {0xC0000091, "x87 overflow"},
      {0xC0000093, "x87 underflow"},
      {0xC000008F, "x87 inexact result"},
      {0xC000008D, "x87 denormal operand"},
      {0xC0000092, "x87 stack fault"},
      {0xC0000094, "integer divide by zero"},
      {0xC0000095, "integer overflow"},
      {0xC000001D, "illegal instruction"},
      {0xC0000096, "privileged instruction"},
      {0x80000003, "breakpoint"},
      {0x80000002, "misaligned data"},
      {0xC0000006, "in-page error"},
      {0xC000008C, "array bounds exceeded"},
      {0xC0000025, "noncontinuable exception"},
      {0xC0000026, "invalid disposition"},
      {0xE06D7363, "C++ exception"},
  };
  char text[64];
  std::snprintf(text, sizeof text, "0x%08lX", static_cast<unsigned long>(code));
  for (const Name& name : kNames) {
    if (name.code == code) return std::string(name.name) + " (" + text + ")";
  }
  return std::string("exception ") + text;
}

}  // namespace blockhost
