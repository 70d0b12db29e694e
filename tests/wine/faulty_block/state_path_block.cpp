// A block whose planted fault lies on a path a host reaches only through its state: behind
// an active-low reset, an enable input, or many cycles of ordinary input (FAULT_...). Inputs
// "x", "k", "en", "/RST"; outputs "y" and the text "$text". A low "/RST" (below 2.5) resets;
// otherwise y follows x by the factor k, which must lie in 0..1 (else the block fails, as a
// block rejects an input out of its range), and "en" high (2.5 and up) enables a count.
//   RING_PAST_THE_STATE: an 8-sample ring of x at state slots 250..257, which runs past a
//     state array of 256 slots in the seventh working cycle after a reset.
//   NAN_AFTER_50: a count that grows a millionfold per working cycle and is stored as a
//     double: past the double's range, after 52 working cycles, the store overflows, which
//     under 0x1332 leaves an x87 exception pending (an infinity under the masked words).
//   TEXT_PAST_ITS_BUFFER: a text of 300 bytes once state slot 20 has counted 12 enabled
//     working cycles.
//   CONTROL_WORD_ON_SECOND_RESET: the x87 control word changed on the second of two resets
//     in consecutive cycles after at least twenty working ones.
//   LOCK: a write past the outputs once x has been 7 for 3 cycles and then 3 for 2 (a
//     sequence a seed scenario gives at once).
#include <windows.h>

#include <cstdint>
#include <cstring>
#include <initializer_list>

#include "block_abi.h"

namespace {

long double load(const uint8_t* values, unsigned slot) {
  long double value = 0;
  std::memcpy(&value, values + slot * BLOCK_VALUE_SIZE, BLOCK_VALUE_SIZE);
  return value;
}

void store(uint8_t* values, unsigned slot, long double value) {
  std::memcpy(values + slot * BLOCK_VALUE_SIZE, &value, BLOCK_VALUE_SIZE);
}

[[noreturn]] void fail(const char* message) {
  const ULONG_PTR record[BLOCK_FAILURE_PARAMETERS] = {reinterpret_cast<ULONG_PTR>(message),
                                                      std::strlen(message), BLOCK_FAILURE_RANGE};
  RaiseException(BLOCK_FAILURE_CODE, EXCEPTION_NONCONTINUABLE, BLOCK_FAILURE_PARAMETERS, record);
  for (;;) {
  }
}

// State slots.
constexpr unsigned kY = 0, kCount = 1, kEnabled = 2, kGrowth = 3, kResets = 4, kSevens = 5,
                   kThrees = 6, kTextCount = 20, kRing = 250;

}  // namespace

extern "C" {

uint8_t BLOCK_CALL NumInputs() BLOCK_NOEXCEPT { return 4; }
uint8_t BLOCK_CALL NumOutputs() BLOCK_NOEXCEPT { return 2; }

void BLOCK_CALL InputName(uint32_t index, uint8_t* name) BLOCK_NOEXCEPT {
  static const char* const kNames[] = {"\x01x", "\x01k",
                                       "\x02"
                                       "en",
                                       "\x04/RST"};
  if ((index & 0xFF) < 4) std::memcpy(name, kNames[index & 0xFF], kNames[index & 0xFF][0] + 1);
}

void BLOCK_CALL OutputName(uint32_t index, uint8_t* name) BLOCK_NOEXCEPT {
  if ((index & 0xFF) == 0) std::memcpy(name, "\x01y", 2);
  if ((index & 0xFF) == 1) std::memcpy(name, "\x05$text", 6);
}

void BLOCK_CALL SimStart(const uint8_t*, uint8_t*, uint8_t* state) BLOCK_NOEXCEPT {
  for (const unsigned slot : {kY, kCount, kEnabled, kResets, kSevens, kThrees, kTextCount})
    store(state, slot, 0);
  store(state, kGrowth, 1);
}

void BLOCK_CALL SimStop(const uint8_t*, uint8_t*, uint8_t*) BLOCK_NOEXCEPT {}

void BLOCK_CALL CalculateEx(const uint8_t* inputs, uint8_t* outputs, uint8_t* state,
                            char** strings) BLOCK_NOEXCEPT {
  const long double x = load(inputs, 0), k = load(inputs, 1), en = load(inputs, 2),
                    reset = load(inputs, 3);
  strings[1][0] = '\0';
  if (!(reset >= 2.5L)) {
    // A reset after twenty working cycles arms; a second in the next cycle strikes.
    const long double armed = load(state, kCount) >= 20 ? 1 : load(state, kResets) == 1 ? 2 : 0;
    store(state, kResets, armed == 2 ? 0 : armed);
#if defined(FAULT_CONTROL_WORD_ON_SECOND_RESET)
    if (armed == 2) {
      const uint16_t changed = 0x0C7F;
      __asm__ volatile("fldcw %0" : : "m"(changed));
    }
#endif
    for (const unsigned slot : {kY, kCount, kEnabled, kTextCount}) store(state, slot, 0);
    store(state, kGrowth, 1);
    store(outputs, 0, 0);
    return;
  }
  store(state, kResets, 0);
  if (!(k >= 0 && k <= 1)) fail("k liegt nicht in 0..1");
  const long double y = load(state, kY) + k * (x - load(state, kY));
  store(state, kY, y);
  store(outputs, 0, y);
  const long double count = load(state, kCount) + 1;
  store(state, kCount, count);
#if defined(FAULT_RING_PAST_THE_STATE)
  // The ring's index should wrap at 8; it runs on instead.
  const unsigned at = kRing + static_cast<unsigned>(count - 1) % 16;
  store(state, at, x);
#endif
  const long double growth = load(state, kGrowth) * 1e6L;
  store(state, kGrowth, growth);
#if defined(FAULT_NAN_AFTER_50)
  // The count as a double, the block's last x87 instruction: past 1.8e308 it overflows.
  double shown;
  __asm__ volatile("fldt %1\n\tfstpl %0" : "=m"(shown) : "m"(growth));
  return;
#endif
  if (en >= 2.5L) {
    const long double enabled = load(state, kEnabled) + 1;
    store(state, kEnabled, enabled);
    const long double texts = load(state, kTextCount) + 1;
    store(state, kTextCount, texts);
#if defined(FAULT_TEXT_PAST_ITS_BUFFER)
    if (texts >= 12) {
      std::memset(strings[1], 'x', 300);
      strings[1][300] = '\0';
    }
#endif
  }
#if defined(FAULT_LOCK)
  long double sevens = load(state, kSevens), threes = load(state, kThrees);
  if (x == 7) {
    sevens += 1;
    threes = 0;
  } else if (x == 3 && (threes > 0 || sevens >= 3)) {
    threes += 1;
  } else {
    sevens = threes = 0;
  }
  store(state, kSevens, sevens);
  store(state, kThrees, threes);
  if (threes >= 2) outputs[2 * BLOCK_VALUE_SIZE] = 1;  // past the two output slots
#endif
}

}  // extern "C"
