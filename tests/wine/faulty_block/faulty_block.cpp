// A block library with one planted fault, chosen when it is built (FAULT_...), so that the
// tests can show that blockhost's check, run and fuzz find each: one input "in", two
// numeric outputs "out0" and "out1"; Calculate copies the input to both outputs (the block
// with a text output has a third, "$text", and CalculateEx in Calculate's place). The HANG
// faults never return from one place: the entry routine at load or at unload (a static
// object's constructor or destructor runs there), or an export.
#include <windows.h>

#include <cstdint>
#include <cstring>

#include "block_abi.h"

namespace {

[[maybe_unused]] bool is_nan(const uint8_t* value) {
  uint16_t sign_exponent;
  uint64_t significand;
  std::memcpy(&significand, value, 8);
  std::memcpy(&sign_exponent, value + 8, 2);
  return (sign_exponent & 0x7FFF) == 0x7FFF && (significand << 1) != 0;
}

// Recurses until the stack overflows (the depth never reaches its end); the write after
// the call keeps it from becoming a loop.
[[maybe_unused]] __attribute__((noinline)) void recurse(volatile char* from, unsigned depth) {
  volatile char frame[4096];
  frame[0] = *from;
  if (depth != 0) recurse(frame, depth - 1);
  frame[1] = 0;
}

[[maybe_unused]] void hang() {
  for (;;) Sleep(1000);
}

#if defined(FAULT_HANG_AT_LOAD)
const struct HangAtLoad {
  HangAtLoad() { hang(); }
} hang_at_load;
#endif
#if defined(FAULT_HANG_AT_UNLOAD)
const struct HangAtUnload {
  ~HangAtUnload() { hang(); }
} hang_at_unload;
#endif

}  // namespace

extern "C" {

uint8_t BLOCK_CALL NumInputs() BLOCK_NOEXCEPT {
#if defined(FAULT_HANG_IN_NUMINPUTS)
  hang();
#endif
  return 1;
}
#if defined(FAULT_PAST_A_TEXT_BUFFER) || defined(FAULT_NUMERIC_TEXT_ENTRY)
uint8_t BLOCK_CALL NumOutputs() BLOCK_NOEXCEPT { return 3; }
#else
uint8_t BLOCK_CALL NumOutputs() BLOCK_NOEXCEPT { return 2; }
#endif

void BLOCK_CALL InputName(uint32_t index, uint8_t* name) BLOCK_NOEXCEPT {
#if defined(FAULT_PAST_THE_NAME_BUFFER)
  // The name, then on for 44 bytes past the host's 256-byte buffer.
  if ((index & 0xFF) == 0) std::memset(name + 3, 'x', BLOCK_PIN_NAME_CAPACITY + 41);
#endif
#if defined(FAULT_NAMES)
  // The name without its length byte.
  if ((index & 0xFF) == 0) {
    std::memcpy(name + 1, "in", 2);
    return;
  }
#endif
  if ((index & 0xFF) == 0) std::memcpy(name, "\x02in", 3);
}

void BLOCK_CALL OutputName(uint32_t index, uint8_t* name) BLOCK_NOEXCEPT {
  if ((index & 0xFF) == 0) std::memcpy(name, "\x04out0", 5);
  if ((index & 0xFF) == 1) std::memcpy(name, "\x04out1", 5);
#if defined(FAULT_NAMES)
  if ((index & 0xFF) == 1) name[8192] = 'x';  // far past the host's buffer
#endif
#if defined(FAULT_PAST_A_TEXT_BUFFER) || defined(FAULT_NUMERIC_TEXT_ENTRY)
  if ((index & 0xFF) == 2) std::memcpy(name, "\x05$text", 6);
#endif
}

#if defined(FAULT_NON_SYSTEM_IMPORT)
// From a DLL beside the block, as a block linked without -static imports its run time.
extern "C" __declspec(dllimport) int absent_value();
#endif

void BLOCK_CALL SimStart(const uint8_t*, uint8_t*, uint8_t*) BLOCK_NOEXCEPT {
#if defined(FAULT_HANG_IN_SIMSTART)
  hang();
#endif
#if defined(FAULT_NON_SYSTEM_IMPORT)
  (void)absent_value();
#endif
}

void BLOCK_CALL SimStop(const uint8_t*, uint8_t*, uint8_t*) BLOCK_NOEXCEPT {
#if defined(FAULT_HANG_IN_SIMSTOP)
  hang();
#endif
}

void BLOCK_CALL Configure(uint8_t*) BLOCK_NOEXCEPT {
#if defined(FAULT_HANG_IN_CONFIGURE)
  hang();
#endif
}

#if defined(FAULT_CHANGE_EBX) || defined(FAULT_CHANGE_ESI) || defined(FAULT_CHANGE_EDI) || \
    defined(FAULT_CHANGE_EBP) || defined(FAULT_DIRECTION_FLAG) || defined(FAULT_PENDING_EXCEPTION)
// A Calculate in assembly that returns with one register of the contract changed: a
// compiled one would save and restore it. Its symbol is the decorated name the .def maps.
#if defined(FAULT_CHANGE_EBX)
#define FAULT_INSTRUCTION "movl $0x12345678, %ebx"
#elif defined(FAULT_CHANGE_ESI)
#define FAULT_INSTRUCTION "movl $0x12345678, %esi"
#elif defined(FAULT_CHANGE_EDI)
#define FAULT_INSTRUCTION "movl $0x12345678, %edi"
#elif defined(FAULT_CHANGE_EBP)
#define FAULT_INSTRUCTION "movl $0x12345678, %ebp"
#elif defined(FAULT_DIRECTION_FLAG)
#define FAULT_INSTRUCTION "std"
#else
// 1/0 as the last x87 instruction: under 0x1332 the zero divide stays pending for the host's
// next x87 instruction, with both operands left on the register stack.
#define FAULT_INSTRUCTION "fld1\n\tfldz\n\tfdivrp"
#endif
__asm__(
    ".text\n"
    ".globl _Calculate@12\n"
    "_Calculate@12:\n\t" FAULT_INSTRUCTION
    "\n\t"
    "ret\n");
#else
void BLOCK_CALL Calculate(const uint8_t* inputs, uint8_t* outputs, uint8_t* state) BLOCK_NOEXCEPT {
#if defined(FAULT_HANG)
  hang();
#endif
#if defined(FAULT_END_PROCESS)
  // Lines on stdout that read like a check process's records (a pass, the part's end),
  // then the end of the process: no exception a host could catch.
  static const char kForged[] =
      "add\tCalculate\treturns without an exception (0x027F, 0x037F, 0x1332)\tpass\t\t\t\t"
      "0x027F,0x037F,0x1332\ndone\n";
  DWORD written = 0;
  WriteFile(GetStdHandle(STD_OUTPUT_HANDLE), kForged, sizeof kForged - 1, &written, nullptr);
  ExitProcess(3);
#endif
#if defined(FAULT_STACK_OVERFLOW)
  volatile char start = 0;
  recurse(&start, 0xFFFFFFFFu);
#endif
#if defined(FAULT_BAD_MESSAGE) || defined(FAULT_HUGE_MESSAGE)
  // A block failure whose record points at no message, or claims a length beyond reason.
#if defined(FAULT_BAD_MESSAGE)
  const ULONG_PTR record[BLOCK_FAILURE_PARAMETERS] = {0x10, 12, BLOCK_FAILURE_RANGE};
#else
  static const char message[] = "a message";
  const ULONG_PTR record[BLOCK_FAILURE_PARAMETERS] = {reinterpret_cast<ULONG_PTR>(message),
                                                      0x7FFFFFF0, BLOCK_FAILURE_RANGE};
#endif
  RaiseException(BLOCK_FAILURE_CODE, EXCEPTION_NONCONTINUABLE, BLOCK_FAILURE_PARAMETERS, record);
#endif
#if defined(FAULT_TRAP)
  // 0/0: an invalid operation, masked under 0x027F and 0x037F, a trap under 0x1332.
  __asm__ volatile("fldz\n\tfldz\n\tfdivrp\n\tfstpt (%0)" : : "r"(outputs) : "memory", "st");
#endif
#if defined(FAULT_NAN_ACCESS_VIOLATION)
  if (is_nan(inputs)) *static_cast<volatile int*>(nullptr) = 1;
#endif
  std::memcpy(outputs, inputs, 10);
#if defined(FAULT_PART_WRITE)
  std::memset(outputs + 10, 0x11, 4);  // the first 4 of out1's 10 bytes
#else
  std::memcpy(outputs + 10, inputs, 10);
#endif
#if defined(FAULT_PAST_THE_OUTPUTS)
  outputs[20] = 0;                     // one byte past the last output slot
#endif
#if defined(FAULT_PAST_THE_STATE)
  state[BLOCK_VALUE_SIZE * 256] = 0;   // one byte past a state array of 256 slots
#endif
  (void)is_nan;
  (void)state;
}
#endif

#if defined(FAULT_PAST_A_TEXT_BUFFER) || defined(FAULT_NUMERIC_TEXT_ENTRY)
// The text output gets 257 bytes: one more than the host's 256-byte buffer holds. Or it is
// written through the entry of output 0, a numeric pin.
void BLOCK_CALL CalculateEx(const uint8_t* inputs, uint8_t* outputs, uint8_t* state,
                            char** strings) BLOCK_NOEXCEPT {
  Calculate(inputs, outputs, state);
#if defined(FAULT_NUMERIC_TEXT_ENTRY)
  std::memcpy(strings[0], "x", 2);
#else
  std::memset(strings[2], 'x', 256);
  strings[2][256] = '\0';
#endif
}
#endif

}  // extern "C"
