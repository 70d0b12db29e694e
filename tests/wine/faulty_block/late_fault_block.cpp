// A block with one fault, chosen when it is built (FAULT_...), that strikes in the fourth
// cycle of its process, so that a host's trace has rows before it: a numeric input "in"
// and a text input "$in", outputs "out0", "out1" and the text "$text". The faults: a long
// text written into the text input's entry instead of its own (WRONG_TEXT_ENTRY), a write
// 1 KiB past a state array of 256 slots (FAR_PAST_THE_STATE), the host's output array
// given back to the system, as a block that frees a pointer it does not own
// (FREE_HOST_POINTER), the process ended (END_PROCESS), no return (HANG, asleep; SPIN, at
// the whole of a processor), a thread of its own
// started and left waiting for ever, which outlives the unload too (THREAD_LEFT), one that
// spins in the block's code, which faults once the library is unloaded (THREAD_SPINNING).
// WRITES_PAST writes one
// byte where "in" says in every cycle: buffer * 10000 + N is the Nth byte past the end of the
// outputs (1), the state array of 256 slots (2), the text buffer (3), the text input (4) or the
// text table (5).
#include <windows.h>

#include <cstdint>
#include <cstring>

#include "block_abi.h"

namespace {

constexpr unsigned kSlots = 3;  // the host's arrays: a slot per pin of the larger side

// The threads tell their start through this event, so that they run in the block's code
// before the cycle returns.
HANDLE thread_started = nullptr;

[[maybe_unused]] DWORD WINAPI wait_for_ever(void*) {
  const HANDLE never = CreateEventA(nullptr, TRUE, FALSE, nullptr);
  // Tells its start and waits in one call: once the cycle goes on, the thread runs in the
  // system's code, never again in the block's, which may be unloaded under it.
  SignalObjectAndWait(thread_started, never, INFINITE, FALSE);
  return 0;
}

[[maybe_unused]] DWORD WINAPI spin(void*) {
  SetEvent(thread_started);
  for (volatile unsigned long turns = 0;; turns = turns + 1) {
  }
  return 0;
}

[[maybe_unused]] void start_thread(LPTHREAD_START_ROUTINE routine) {
  thread_started = CreateEventA(nullptr, TRUE, FALSE, nullptr);
  CloseHandle(CreateThread(nullptr, 0, routine, nullptr, 0, nullptr));
  WaitForSingleObject(thread_started, INFINITE);
}

long double input(const uint8_t* inputs) {
  long double value = 0;
  std::memcpy(&value, inputs, BLOCK_VALUE_SIZE);
  return value;
}

}  // namespace

extern "C" {

uint8_t BLOCK_CALL NumInputs() BLOCK_NOEXCEPT { return 2; }
uint8_t BLOCK_CALL NumOutputs() BLOCK_NOEXCEPT { return 3; }

void BLOCK_CALL InputName(uint32_t index, uint8_t* name) BLOCK_NOEXCEPT {
  if ((index & 0xFF) == 0) std::memcpy(name, "\x02in", 3);
  if ((index & 0xFF) == 1) std::memcpy(name, "\x03$in", 4);
}

void BLOCK_CALL OutputName(uint32_t index, uint8_t* name) BLOCK_NOEXCEPT {
  if ((index & 0xFF) == 0) std::memcpy(name, "\x04out0", 5);
  if ((index & 0xFF) == 1) std::memcpy(name, "\x04out1", 5);
  if ((index & 0xFF) == 2) std::memcpy(name, "\x05$text", 6);
}

void BLOCK_CALL SimStart(const uint8_t*, uint8_t*, uint8_t*) BLOCK_NOEXCEPT {}
void BLOCK_CALL SimStop(const uint8_t*, uint8_t*, uint8_t*) BLOCK_NOEXCEPT {}

void BLOCK_CALL CalculateEx(const uint8_t* inputs, uint8_t* outputs, uint8_t* state,
                            char** strings) BLOCK_NOEXCEPT {
  std::memcpy(outputs, inputs, BLOCK_VALUE_SIZE);
  std::memcpy(outputs + BLOCK_VALUE_SIZE, inputs, BLOCK_VALUE_SIZE);
  strings[2][0] = '\0';
  (void)state;
#if defined(FAULT_WRITES_PAST)
  const long double code = input(inputs);
  if (!(code >= 10001 && code < 60000)) return;
  const unsigned buffer = static_cast<unsigned>(code) / 10000;
  const unsigned past = static_cast<unsigned>(code) % 10000 - 1;  // 0: the first byte past
  volatile char* end = nullptr;
  if (buffer == 1) end = reinterpret_cast<char*>(outputs) + kSlots * BLOCK_VALUE_SIZE;
  if (buffer == 2) end = reinterpret_cast<char*>(state) + 256 * BLOCK_VALUE_SIZE;
  if (buffer == 3) end = strings[2] + 256;
  if (buffer == 4 && strings[1]) end = strings[1] + std::strlen(strings[1]) + 1;
  if (buffer == 5) end = reinterpret_cast<char*>(strings + kSlots);
  if (end) end[past] = 'x';
#else
  (void)input;
  static unsigned cycles = 0;
  if (++cycles != 4) return;
#if defined(FAULT_WRONG_TEXT_ENTRY)
  // Its text into the input's entry, which holds a short text.
  std::memset(strings[1], 'x', 300);
  strings[1][300] = '\0';
#elif defined(FAULT_FAR_PAST_THE_STATE)
  state[256 * BLOCK_VALUE_SIZE + 1024] = 1;
#elif defined(FAULT_FREE_HOST_POINTER)
  // Gives back the page of the outputs: the host's next look at them faults.
  VirtualFree(outputs, 1, MEM_DECOMMIT);
#elif defined(FAULT_END_PROCESS)
  ExitProcess(3);
#elif defined(FAULT_HANG)
  for (;;) Sleep(1000);
#elif defined(FAULT_SPIN)
  for (volatile unsigned turns = 0;; turns = turns + 1) {
  }
#elif defined(FAULT_THREAD_LEFT)
  start_thread(wait_for_ever);
#elif defined(FAULT_THREAD_SPINNING)
  start_thread(spin);
#endif
#endif
}

}  // extern "C"
