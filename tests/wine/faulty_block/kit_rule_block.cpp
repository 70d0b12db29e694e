// A block as an author writes it from the kit: a moving average of "x" over 16 samples kept
// in state slots, reset by "/RST" (active low), with the text input "$unit"; outputs "avg"
// and the label "$label" ("12 unit", the average rounded, the unit's first 8 characters).
// Built sound (no FAULT_...), or with one of the mistakes authors make, each breaking a rule
// of the kit:
//   WRITES_INPUT: clamps x at 4 in its input slot.
//   WRITES_INPUT_TEXT: keeps at most 4 characters of the unit, cutting it in place.
//   READS_UNWRITTEN_STATE: SimStart forgets the running sum (slot 16), which then starts
//     from what the host left there.
//   KEEPS_POINTER: keeps the label buffer of its first call and writes every later label
//     through it.
//   STATICS: keeps its window in static variables, which every instance shares.
//   GROWS: allocates 16 KiB in every cycle and never frees it.
//   PAST_LAST_OUTPUT: writes a third output slot (it has three inputs, two outputs).
#include <windows.h>

#include <cstdint>
#include <cstring>

#include "block_abi.h"

namespace {

constexpr unsigned kWindow = 16, kSum = 16, kNext = 17, kCount = 18;

long double load(const uint8_t* values, unsigned slot) {
  long double value = 0;
  std::memcpy(&value, values + slot * BLOCK_VALUE_SIZE, BLOCK_VALUE_SIZE);
  return value;
}

void store(uint8_t* values, unsigned slot, long double value) {
  std::memcpy(values + slot * BLOCK_VALUE_SIZE, &value, BLOCK_VALUE_SIZE);
}

#if defined(FAULT_STATICS)
long double window[kWindow], sum, next, count;
#endif
#if defined(FAULT_KEEPS_POINTER)
char* kept_label = nullptr;
#endif

long double sample(const uint8_t* state, unsigned i) {
#if defined(FAULT_STATICS)
  (void)state;
  return window[i];
#else
  return load(state, i);
#endif
}

void keep(uint8_t* state, unsigned slot, long double value) {
#if defined(FAULT_STATICS)
  (void)state;
  (slot < kWindow ? window[slot] : slot == kSum ? sum : slot == kNext ? next : count) = value;
#else
  store(state, slot, value);
#endif
}

long double kept(const uint8_t* state, unsigned slot) {
#if defined(FAULT_STATICS)
  (void)state;
  return slot == kSum ? sum : slot == kNext ? next : count;
#else
  return load(state, slot);
#endif
}

void clear(uint8_t* state) {
  for (unsigned i = 0; i < kWindow; ++i) keep(state, i, 0);
#if !defined(FAULT_READS_UNWRITTEN_STATE)
  keep(state, kSum, 0);
#endif
  keep(state, kNext, 0);
  keep(state, kCount, 0);
}

// "12 unit": the average rounded to a whole number, a blank, the unit's first 8 characters.
void write_label(char* label, long double average, const char* unit) {
  char digits[24];
  int n = 0;
  long long whole = static_cast<long long>(average < 0 ? average - 0.5L : average + 0.5L);
  if (!(average == average) || average > 1e15L || average < -1e15L) whole = 0;
  const bool negative = whole < 0;
  unsigned long long magnitude = negative ? 0ULL - static_cast<unsigned long long>(whole)
                                          : static_cast<unsigned long long>(whole);
  do {
    digits[n++] = static_cast<char>('0' + magnitude % 10);
    magnitude /= 10;
  } while (magnitude != 0);
  std::size_t at = 0;
  if (negative) label[at++] = '-';
  while (n > 0) label[at++] = digits[--n];
  label[at++] = ' ';
  for (std::size_t i = 0; unit && unit[i] && i < 8; ++i) label[at++] = unit[i];
  label[at] = '\0';
}

}  // namespace

extern "C" {

uint8_t BLOCK_CALL NumInputs() BLOCK_NOEXCEPT { return 3; }
uint8_t BLOCK_CALL NumOutputs() BLOCK_NOEXCEPT { return 2; }

void BLOCK_CALL InputName(uint32_t index, uint8_t* name) BLOCK_NOEXCEPT {
  static const char* const kNames[] = {"\x01x", "\x04/RST", "\x05$unit"};
  if ((index & 0xFF) < 3) std::memcpy(name, kNames[index & 0xFF], kNames[index & 0xFF][0] + 1);
}

void BLOCK_CALL OutputName(uint32_t index, uint8_t* name) BLOCK_NOEXCEPT {
  // The length byte apart: "\x03" "avg", as "\x03avg" would read the a as a hex digit.
#if defined(FAULT_UNNAMED_OUTPUT)
  static const char* const kNames[] = {
      "\x03"
      "avg",
      "\x00"};
#else
  static const char* const kNames[] = {
      "\x03"
      "avg",
      "\x06$label"};
#endif
  if ((index & 0xFF) < 2) std::memcpy(name, kNames[index & 0xFF], kNames[index & 0xFF][0] + 1);
}

void BLOCK_CALL SimStart(const uint8_t*, uint8_t*, uint8_t* state) BLOCK_NOEXCEPT { clear(state); }

void BLOCK_CALL SimStop(const uint8_t*, uint8_t*, uint8_t*) BLOCK_NOEXCEPT {}

void BLOCK_CALL CalculateEx(const uint8_t* inputs, uint8_t* outputs, uint8_t* state,
                            char** strings) BLOCK_NOEXCEPT {
  long double x = load(inputs, 0);
#if defined(FAULT_WRITES_INPUT)
  if (x > 4) {
    x = 4;
    store(const_cast<uint8_t*>(inputs), 0, x);
  }
#endif
  char* unit = strings[2];
#if defined(FAULT_WRITES_INPUT_TEXT)
  if (unit && std::strlen(unit) > 4) unit[4] = '\0';
#endif
  if (!(load(inputs, 1) >= 2.5L)) {
    clear(state);
  } else {
    const unsigned at = static_cast<unsigned>(kept(state, kNext));
    keep(state, kSum, kept(state, kSum) + x - sample(state, at < kWindow ? at : 0));
    keep(state, at < kWindow ? at : 0, x);
    keep(state, kNext, (at + 1) % kWindow);
    const long double count = kept(state, kCount);
    keep(state, kCount, count < kWindow ? count + 1 : count);
  }
  const long double count = kept(state, kCount);
  const long double average = count > 0 ? kept(state, kSum) / count : 0;
  store(outputs, 0, average);
#if defined(FAULT_PAST_LAST_OUTPUT)
  store(outputs, 2, count);  // a third output slot the block never declared
#endif
  char* label = strings[1];
#if defined(FAULT_KEEPS_POINTER)
  if (!kept_label) kept_label = label;
  label = kept_label;
#endif
  write_label(label, average, unit);
#if defined(FAULT_GROWS)
  char* grown = static_cast<char*>(HeapAlloc(GetProcessHeap(), 0, 16 * 1024));
  if (grown) std::memset(grown, 1, 16 * 1024);
#endif
}

}  // extern "C"
