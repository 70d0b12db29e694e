// How a call that returned broke the register contract, as run and fuzz report it.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "checked_call.h"

namespace blockhost {

struct ContractBreak {
  const char* kind;  // "stack", "registers", "direction", "x87 stack", "control word"
  std::string text;  // "removed 12 bytes from the stack, not 0", ...
};

// True when `result` (a call that returned) kept the contract: the test of every cycle,
// inline and without building anything.
inline bool kept_contract(const importer::CallResult& result, uint32_t stack_bytes,
                          uint16_t read_back_word) {
  return result.bytes_removed == stack_bytes && result.callee_saved_preserved &&
         result.direction_flag_clear && result.fpu_stack_empty &&
         result.control_word_after == read_back_word && !(result.status_word_after & 0x0080);
}

// The breaks of `result` (a call that returned) made under `control_word`, for an export
// that must remove `stack_bytes` bytes of arguments; empty when it kept the contract.
std::vector<ContractBreak> contract_breaks(const importer::CallResult& result, uint32_t stack_bytes,
                                           uint16_t control_word);

// For a call that returned with an unmasked x87 exception pending (the host's next x87
// instruction would trap): "an x87 exception pending (zero divide)"; "" for none.
std::string pending_exception(const importer::CallResult& result);

// For a call that removed `removed` stack bytes where the contract says `expected`: the
// calling convention it was most likely declared with, in words.
std::string stack_hint(uint32_t removed, uint32_t expected);

// For a call that changed callee-saved registers: "changed EBX from 0xB1B1B1B1 to
// 0x00000000, EDI from ..." (the value the host put in, the value the call left).
std::string changed_registers(const importer::CallResult& result);

// "0x037F".
std::string control_word_text(uint16_t word);

}  // namespace blockhost
