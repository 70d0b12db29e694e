// The x87 numeric operations both blocks share. All arithmetic runs under the calling
// thread's control word; the only changes to the word happen inside a single rounding step
// below, which restores the caller's word at once. A step raises its x87 exceptions under
// the caller's word, so a failing call never leaves the host with a temporary word.
#pragma once

#include <cstdint>

namespace block {

// Control-word fields.
inline constexpr uint16_t kPrecisionMask = 0x0300;
inline constexpr uint16_t kPrecision64 = 0x0300;
inline constexpr uint16_t kRoundingMask = 0x0C00;
inline constexpr uint16_t kRoundTowardZero = 0x0C00;
inline constexpr uint16_t kRoundToNearest = 0x0000;
inline constexpr uint16_t kExceptionMasks = 0x003F;

inline uint16_t read_control_word() {
  uint16_t word;
  __asm__ volatile("fnstcw %0" : "=m"(word));
  return word;
}

// The memory clobber keeps calls and stores on their side of the change.
inline void load_control_word(uint16_t word) {
  __asm__ volatile("fldcw %0" : : "m"(word) : "memory");
}

// The word of a single step: the caller's with `forced` set and every exception masked.
// The step ends by loading the caller's word again and waiting, so that an exception the
// step flagged and the caller leaves unmasked traps there, under the caller's word, never
// under the temporary one.
inline uint16_t step_word(uint16_t caller, uint16_t forced) {
  return static_cast<uint16_t>(caller | forced | kExceptionMasks);
}

// x rounded toward zero to an integral value, exactly and with the sign of x (-0.5 gives
// -0). One frndint at 64-bit precision with truncation; rounding and precision go back to
// the caller's at once. A magnitude of 2^63 or more, an infinity or a NaN is its own whole
// part.
inline long double whole_part(long double x) {
  const uint16_t caller = read_control_word();
  const uint16_t truncating = step_word(caller, kPrecision64 | kRoundTowardZero);
  __asm__ volatile(
      "fldcw %[step]\n\t"
      "frndint\n\t"
      "fldcw %[caller]\n\t"
      "fwait"
      : "=t"(x)
      : "0"(x), [step] "m"(truncating), [caller] "m"(caller));
  return x;
}

// x popped into memory by one store instruction ("fistpll", "fstpl") under `step`, a word
// with every exception masked: the store pops x whatever it flags. The caller's word comes
// back before the wait, so what the caller leaves unmasked traps there, under the caller's
// word and with the register stack as on entry.
#define BLOCK_X87_STORE_STEP(instruction, result, x, step, caller)            \
  __asm__ volatile("fldcw %[step_word]\n\t" instruction                       \
                   " %[stored]\n\t"                                           \
                   "fldcw %[caller_word]\n\t"                                 \
                   "fwait"                                                    \
                   : [stored] "=m"(result)                                    \
                   : "t"(x), [step_word] "m"(step), [caller_word] "m"(caller) \
                   : "st")

// x rounded toward zero and stored as a 64-bit integer (fistp under a truncating word).
// Outside the int64 range or for a NaN the result is the integer indefinite (INT64_MIN)
// when invalid is masked; otherwise the invalid-operation exception traps, under the
// caller's word.
inline int64_t truncate_to_int64(long double x) {
  const uint16_t caller = read_control_word();
  const uint16_t truncating = step_word(caller, kRoundTowardZero);
  int64_t result;
  BLOCK_X87_STORE_STEP("fistpll", result, x, truncating, caller);
  return result;
}

// x stored as a 64-bit integer by one fistp in the caller's rounding mode (halves to even
// under rounding to nearest). Invalid inputs as for truncate_to_int64.
inline int64_t round_to_int64(long double x) {
  const uint16_t caller = read_control_word();
  const uint16_t masked = step_word(caller, 0);
  int64_t result;
  BLOCK_X87_STORE_STEP("fistpll", result, x, masked, caller);
  return result;
}

// x rounded to double precision in the caller's rounding mode: beyond the double range an
// infinity with overflow flagged, a signalling NaN quiet with invalid flagged; what the
// caller leaves unmasked traps.
inline double to_double(long double x) {
  const uint16_t caller = read_control_word();
  const uint16_t masked = step_word(caller, 0);
  double result;
  BLOCK_X87_STORE_STEP("fstpl", result, x, masked, caller);
  return result;
}

// Truncation in registers, without touching the control word, for |x| below 2^30 under a
// caller's word with 53- or 64-bit precision: adding and subtracting 1.5 * 2^(p-1), p the
// caller's precision, rounds x to an integer in the caller's rounding mode (the sum's last
// place is one), and a correction by one toward zero follows. Every step is exact.
//
// The constant for the caller's word, or 0 when its precision is below 53 bits.
inline long double small_rounding_constant(uint16_t word) {
  switch (word & kPrecisionMask) {
    case kPrecision64:
      return 0x1.8p63L;
    case 0x0200:  // 53 bits
      return 0x1.8p52L;
    default:
      return 0;
  }
}

inline long double truncate_small(long double x, long double rounding_constant) {
  long double whole = (x + rounding_constant) - rounding_constant;
  if (__builtin_isgreater(whole, x) && __builtin_isgreaterequal(x, 0.0L)) whole -= 1;
  if (__builtin_isless(whole, x) && __builtin_isless(x, 0.0L)) whole += 1;
  return whole;
}

// An integral value below 2^31 in magnitude as an int32: one fistp, exact in any rounding
// mode (a C++ cast would change the control word to truncate).
inline int32_t integral_to_int32(long double integral) {
  int32_t result;
  __asm__("fistpl %0" : "=m"(result) : "t"(integral) : "st");
  return result;
}

// What the x87 makes of a value, as fxam reports it: fxam raises nothing, not even for a
// signalling NaN, and needs no trip through memory.
enum class ValueClass { kFinite, kNotANumber, kPlusInfinity, kMinusInfinity };

inline ValueClass classify(long double x) {
  uint16_t status;
  __asm__("fxam\n\tfnstsw %0" : "=a"(status) : "t"(x));
  // C3 C2 C0 (0x4000, 0x0400, 0x0100): 001 NaN, 011 infinity, 000 an encoding the unit
  // rejects (unnormals, pseudo-NaNs and pseudo-infinities); normal, zero and denormal
  // values are finite. C1 (0x0200) is the sign.
  switch (status & 0x4500) {
    case 0x0000:
    case 0x0100:
      return ValueClass::kNotANumber;
    case 0x0500:
      return status & 0x0200 ? ValueClass::kMinusInfinity : ValueClass::kPlusInfinity;
    default:
      return ValueClass::kFinite;
  }
}

// Calls `work` where the compiler cannot see into it, so that none of its arithmetic moves
// across the control-word changes around the call.
template <typename Work>
__attribute__((noipa)) auto call_opaque(Work& work) {
  return work();
}

// Runs `work` under a word with all exceptions masked, 64-bit precision and rounding to
// nearest, then restores the caller's word (pending flags of the work are cleared first so
// that restoring an unmasked word cannot trap on them).
template <typename Work>
auto with_masked_nearest(Work&& work) {
  uint16_t caller = read_control_word();
  load_control_word(static_cast<uint16_t>((caller & ~(kPrecisionMask | kRoundingMask)) |
                                          kPrecision64 | kRoundToNearest | kExceptionMasks));
  auto result = call_opaque(work);
  __asm__ volatile("fnclex" ::: "memory");
  load_control_word(caller);
  return result;
}

}  // namespace block
