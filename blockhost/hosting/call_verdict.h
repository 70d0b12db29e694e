// The verdict on one export call, made once for every command: what kind of exception it
// raised, if any (the block's failure, an x87 exception its control word unmasks, or one it
// may not raise), what it broke of the register contract, where it wrote outside the arrays
// and buffers it was given, which output slots it wrote in part and which threads of its own
// it left running; each break with its kind and its texts. run maps the verdict to its rows
// and breaks, fuzz to findings, check to its items; none of them judges a call itself.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "call_result.h"
#include "host_words.h"

namespace blockhost {

// The kinds of break, as --only and --skip name them (kind_name).
enum class BreakKind {
  kException,    // raised an exception it may not raise
  kStack,        // removed the wrong number of stack bytes
  kRegisters,    // changed EBX, ESI, EDI or EBP
  kDirection,    // left the direction flag set
  kPending,      // left an unmasked x87 exception pending
  kX87Stack,     // left values on the x87 register stack
  kControlWord,  // left the x87 control word changed
  kBuffers,      // wrote outside its arrays and buffers, or part of an output slot
  kInputs,       // wrote into its inputs or an input text
  kThreads,      // left a thread of its own running
};

// "exception", "stack", "registers", "direction", "pending", "x87-stack", "control-word",
// "buffers", "inputs", "threads".
const char* kind_name(BreakKind kind);

struct CallBreak {
  BreakKind kind;
  std::string text;                // the break as a sentence: "removed 12 bytes from the
                                   // stack, not 0 (declared stdcall ...?)"
  std::string observed, expected;  // as check shows it: "12 bytes removed (...)", "0"
  std::string buffer;              // for a write outside: the array or buffer it hit
};

// One break per kind and buffer: "stack", "buffers the outputs (slot 5)".
std::string break_key(const CallBreak& broken);

// A guard that a call wrote into: the array or buffer ("the outputs (slot 5)", "text buffer
// 3", "the name buffer") and where ("byte 0 after the end").
struct GuardDamage {
  std::string buffer, where;
};

// True when `result` (a call that returned) kept the contract: the test of every cycle,
// inline and without building anything.
inline bool kept_contract(const importer::CallResult& result, uint32_t stack_bytes,
                          uint16_t read_back_word) {
  return result.bytes_removed == stack_bytes && result.callee_saved_preserved &&
         result.direction_flag_clear && result.fpu_stack_empty &&
         result.control_word_after == read_back_word && !(result.status_word_after & 0x0080);
}

// The breaks of one call made under `control_word` to an export that must remove
// `stack_bytes` bytes of arguments: of the contract, for a call that returned, and the
// writes outside (`damage`), for any call. Empty when it broke nothing.
std::vector<CallBreak> call_breaks(const importer::CallResult& result, uint32_t stack_bytes,
                                   uint16_t control_word, const std::vector<GuardDamage>& damage);
// The writes outside alone, for a look at the guards after the call was judged.
std::vector<CallBreak> write_breaks(const std::vector<GuardDamage>& damage);

// What a call raised, as the interface sees it.
enum class Raise {
  kNone,              // it returned
  kBlockFailure,      // the block's failure: its answer to its inputs
  kAllowedException,  // an x87 exception under a control word that unmasks it
  kForbidden,         // anything else: no call may raise it
};

// What a host saw of a call besides its result: the writes outside the buffers, the inputs
// it wrote into ("input \"x\" (slot 0)", "the text of input \"$unit\""), the threads of
// the block it left running ("started at late.dll+0x1A2B").
struct CallObservation {
  std::vector<GuardDamage> writes_outside;
  std::vector<std::string> inputs_written;
  std::vector<std::string> threads_left;
};

struct CallVerdict {
  Raise raise = Raise::kNone;
  std::string raised;             // what it raised, with where an access violation touched
  std::vector<CallBreak> breaks;  // every break, in the kinds' order
  bool clean() const { return raise == Raise::kNone && breaks.empty(); }
  // A forbidden raise as a break of its own, for a report that lists them together.
  CallBreak raise_break() const {
    return {BreakKind::kException, raised, raised, "no exception", {}};
  }
};

// The one verdict: `result` of a call under `control_word` to an export that must remove
// `stack_bytes` bytes of arguments, what was `seen` around it, `raised_text` what it
// raised as the host names it.
CallVerdict verdict_of(const importer::CallResult& result, uint32_t stack_bytes,
                       uint16_t control_word, const CallObservation& seen,
                       const std::string& raised_text);

// What a call that raised raised: "raised access violation (0xC0000005)".
std::string raised_text(const importer::CallResult& result);

// Whether a call that raised raised what the interface lets it raise under `control_word`:
// the block failure, and under a word that unmasks them the x87 exceptions.
bool raised_as_allowed(const importer::CallResult& result, uint16_t control_word);

// For a call that returned with an unmasked x87 exception pending (the host's next x87
// instruction would trap): "an x87 exception pending (zero divide)"; "" for none.
std::string pending_exception(const importer::CallResult& result);

// "0x037F".
std::string control_word_text(uint16_t word);

// An exception code by name: "x87 invalid operation (0xC0000090)", or "exception 0x...".
std::string exception_code_text(uint32_t code);

}  // namespace blockhost
