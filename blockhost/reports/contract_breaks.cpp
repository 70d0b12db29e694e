/*
 * Compares what a returned call left behind with what the register contract demands and puts each
 * difference into words. contract_breaks makes the tests in a fixed order, and the other functions
 * word the parts that need values or names. No state is kept between calls, and a result that
 * passes each test gives an empty vector. kept_contract in the header tests the same six
 * conditions without building text, so the two have to change together.
 */
#include "contract_breaks.h"

#include <cstdio>

#include "block_library.h"

namespace blockhost {

std::string control_word_text(uint16_t word) {
  // Seven bytes are used: "0x", four digits and the terminating null.
  char text[8];
  std::snprintf(text, sizeof text, "0x%04X", word);
  return text;
}

std::string pending_exception(const importer::CallResult& result) {
  constexpr uint16_t kSummary = 0x0080;  // ES: an unmasked exception is pending
  if (!(result.status_word_after & kSummary)) return "";
  static const char* const kNames[6] = {"invalid operation", "denormal operand", "zero divide",
                                        "overflow",          "underflow",        "precision"};
  // A set bit in the control word masks its exception, so a flag counts only where its mask bit is
  // clear. Status 0x0084 with control word 0x037B leaves 0x04, "zero divide". Both words hold the
  // six exceptions in bits 0 to 5, in the order of kNames.
  const unsigned unmasked = result.status_word_after & ~result.control_word_after & 0x3F;
  std::string names;
  for (unsigned i = 0; i < 6; ++i) {
    if (unmasked & (1u << i)) names += std::string(names.empty() ? "" : ", ") + kNames[i];
  }
  // Never empty once the summary bit is set, even when no flag could be named: contract_breaks
  // takes an empty text for no exception.
  return "an x87 exception pending (" + (names.empty() ? std::string("unnamed") : names) + ")";
}

std::string stack_hint(uint32_t removed, uint32_t expected) {
  // Meant for counts that differ; equal ones would fall through to the cdecl text.
  if (removed > expected) {
    return " (declared stdcall without regparm(3)? the contract passes the first three "
           "arguments in EAX, EDX and ECX)";
  }
  return " (declared cdecl? the callee removes the fourth argument from the stack)";
}

std::string changed_registers(const importer::CallResult& result) {
  std::string text;
  // The sentinels, the names and callee_saved_after are read with one index, so all three must
  // keep the same register order.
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

std::vector<ContractBreak> contract_breaks(const importer::CallResult& result, uint32_t stack_bytes,
                                           uint16_t control_word) {
  std::vector<ContractBreak> breaks;
  if (result.bytes_removed != stack_bytes) {
    breaks.push_back({"stack", "removed " + std::to_string(result.bytes_removed) +
                                   " bytes from the stack, not " + std::to_string(stack_bytes) +
                                   stack_hint(result.bytes_removed, stack_bytes)});
  }
  if (!result.callee_saved_preserved) breaks.push_back({"registers", changed_registers(result)});
  if (!result.direction_flag_clear)
    breaks.push_back({"direction", "returned with the direction flag set"});
  const std::string pending = pending_exception(result);
  if (!pending.empty()) breaks.push_back({"x87 exception", "left " + pending});
  if (!result.fpu_stack_empty)
    breaks.push_back({"x87 stack", "left values on the x87 register stack"});
  // The word to expect is what read_back gives for control_word, not control_word itself.
  // kept_contract takes that word already read back.
  const uint16_t word = importer::read_back(control_word);
  if (result.control_word_after != word) {
    breaks.push_back({"control word", "left the x87 control word at " +
                                          control_word_text(result.control_word_after) + ", not " +
                                          control_word_text(word)});
  }
  return breaks;
}

}  // namespace blockhost
