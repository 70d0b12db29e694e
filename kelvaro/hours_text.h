// The 13-character hours text "hhhhhhh:mm:ss" of an hour count: whole hours right-aligned
// in 7 characters (only the last 7 of a longer text), then truncated minutes and seconds,
// each the last 2 characters of "0" and its general number text.
#pragma once

#include <cstddef>
#include <cstdint>

#include "x87.h"

namespace kelvaro {

inline constexpr std::size_t kHoursTextLength = 13;

namespace hours_text_detail {

// Hour counts below 2^30 in magnitude (a counter of over 120 000 years) take the fast path
// under 53- and 64-bit precision; their whole parts fit int32.
inline constexpr long double kFastLimit = 0x1p30L;

// "00" to "99".
inline constexpr char kDigitPairs[] =
    "00010203040506070809101112131415161718192021222324252627282930313233343536373839"
    "40414243444546474849505152535455565758596061626364656667686970717273747576777879"
    "8081828384858687888990919293949596979899";

// A minute or second field of a whole number between -99 and 99: the last two characters
// of "0" and its text ("07", "-7", "12", and "12" for -12).
inline void write_small_field(int value, char* out) {
  const int magnitude = value < 0 ? -value : value;
  out[0] = value < 0 && magnitude < 10 ? '-' : static_cast<char>('0' + magnitude / 10);
  out[1] = static_cast<char>('0' + magnitude % 10);
}

// The hour field of whole hours below 2^30 in magnitude: the last 7 characters of six
// spaces and the digits, with "-" before them when negative. Two digits at a time.
inline void write_hour_field(int32_t hours, char* out) {
  uint32_t magnitude = hours < 0 ? 0u - static_cast<uint32_t>(hours) : static_cast<uint32_t>(hours);
  int i = 7;
  while (i >= 2 && magnitude >= 10) {
    const uint32_t pair = magnitude % 100;
    magnitude /= 100;
    i -= 2;
    out[i] = kDigitPairs[2 * pair];
    out[i + 1] = kDigitPairs[2 * pair + 1];
  }
  if (i > 0 && (magnitude > 0 || i == 7)) out[--i] = static_cast<char>('0' + magnitude % 10);
  if (hours < 0 && i > 0) out[--i] = '-';
  while (i > 0) out[--i] = ' ';
}

// The whole hours, minutes and seconds of a count below kFastLimit, truncated in registers
// (see truncate_small): no control-word change, no call, no trip through memory on the
// chain from one step to the next. A whole part of minus zero would print and subtract as
// plus zero does, so the sign of zero is moot.
struct WholeParts {
  int32_t hours, minutes, seconds;
};

inline WholeParts fast_whole_parts(long double hours, long double rounding_constant) {
  const long double whole_hours = block::truncate_small(hours, rounding_constant);
  const long double minutes = (hours - whole_hours) * 60;
  const long double whole_minutes = block::truncate_small(minutes, rounding_constant);
  const long double seconds = (minutes - whole_minutes) * 60;
  const long double whole_seconds = block::truncate_small(seconds, rounding_constant);
  return {block::integral_to_int32(whole_hours), block::integral_to_int32(whole_minutes),
          block::integral_to_int32(whole_seconds)};
}

// The text of those parts. The fractions are below one (or round up to one at a coarse
// precision), so minutes and seconds lie within -60 to 60.
inline void write_whole_parts(const WholeParts& parts, char* out) {
  write_hour_field(parts.hours, out);
  out[7] = ':';
  write_small_field(parts.minutes, out + 8);
  out[10] = ':';
  write_small_field(parts.seconds, out + 11);
  out[kHoursTextLength] = '\0';
}

// Every count the fast path does not take: not finite, 2^30 hours or more, or a precision
// below 53 bits. Out of line, with the same whole-text guarantee.
void format_other(long double hours, char separator, char* out);

}  // namespace hours_text_detail

// Writes the 13 characters and a NUL (14 bytes) to `out`, all of them or, when an x87
// exception traps, none. Arithmetic runs under the caller's control word. A value that is
// not a number gives "          NAN", an infinity "         +INF" or "         -INF".
//
// Inline: a long double argument travels through memory, and a call makes the caller store
// every x87 value it holds; inline, a count goes from its slot to its digits in registers.
// Every x87 step runs before the first character is written, and the fwait makes a pending
// x87 exception trap there. The class comes from fxam, so a signalling NaN raises nothing.
inline void format_hours(long double hours, char separator, char* out) {
  using namespace hours_text_detail;
  const long double rounding_constant = block::small_rounding_constant(block::read_control_word());
  if (block::classify(hours) == block::ValueClass::kFinite && rounding_constant != 0 &&
      __builtin_isless(__builtin_fabsl(hours), kFastLimit)) {
    const WholeParts parts = fast_whole_parts(hours, rounding_constant);
    __asm__ volatile("fwait" ::: "memory");
    write_whole_parts(parts, out);  // straight into the buffer: byte stores, no copy
    return;
  }
  format_other(hours, separator, out);
}

}  // namespace kelvaro
