#include "hours_text.h"

#include <cstdint>
#include <cstring>

#include "number_text.h"
#include "x87.h"

namespace kelvaro {
namespace {

// The last `width` characters of `pad` repeated and followed by `text`.
void write_last(const char* text, std::size_t length, char pad, std::size_t width, char* out) {
  if (length >= width) {
    std::memcpy(out, text + length - width, width);
  } else {
    std::memset(out, pad, width - length);
    std::memcpy(out + width - length, text, length);
  }
}

// The same with the general text of the whole number `whole`.
void write_field(long double whole, char separator, char pad, std::size_t width, char* out) {
  char text[kNumberTextCapacity];
  write_last(text, whole_number_text(whole, separator, text), pad, width, out);
}

// A minute or second field of a whole number between -99 and 99: the last two characters
// of "0" and its text ("07", "-7", "12", and "12" for -12).
void write_small_field(int value, char* out) {
  const int magnitude = value < 0 ? -value : value;
  out[0] = value < 0 && magnitude < 10 ? '-' : static_cast<char>('0' + magnitude / 10);
  out[1] = static_cast<char>('0' + magnitude % 10);
}

constexpr long double kFastLimit = 0x1p62L;

// The text of a value that is not a number: right-aligned "NAN", "+INF" or "-INF". Read
// from the value's bits, with no x87 operation, so that even a signalling NaN raises
// nothing. Encodings the unit rejects (an exponent with no integer bit) are not numbers.
bool write_not_finite(long double hours, char* text) {
  uint8_t bytes[10];
  std::memcpy(bytes, &hours, sizeof bytes);
  const unsigned exponent = (bytes[9] & 0x7Fu) << 8 | bytes[8];
  const bool integer_bit = (bytes[7] & 0x80u) != 0;
  if (exponent != 0x7FFF && (exponent == 0 || integer_bit)) return false;
  bool fraction_zero = (bytes[7] & 0x7Fu) == 0;
  for (int i = 0; i < 7; ++i) fraction_zero = fraction_zero && bytes[i] == 0;
  const char* word = exponent == 0x7FFF && integer_bit && fraction_zero
                         ? ((bytes[9] & 0x80u) ? "-INF" : "+INF")
                         : "NAN";
  const std::size_t length = std::strlen(word);
  write_last(word, length, ' ', kHoursTextLength, text);
  return true;
}

void write_finite(long double hours, char separator, char* out) {
  if (__builtin_isless(__builtin_fabsl(hours), kFastLimit)) {
    // The whole parts by integer truncation: no control-word changes. A whole part of
    // minus zero would print and subtract as plus zero does, so the sign of zero is moot.
    const int64_t whole_hours = block::truncate_below_2p62(hours);
    if (whole_hours < 1000000000000000 && whole_hours > -1000000000000000) {
      char text[kNumberTextCapacity];
      write_last(text, int64_text(whole_hours, text), ' ', 7, out);  // plain digits
    } else {
      write_field(static_cast<long double>(whole_hours), separator, ' ', 7, out);
    }
    out[7] = ':';
    const long double minutes = (hours - static_cast<long double>(whole_hours)) * 60;
    const int64_t whole_minutes = block::truncate_below_2p62(minutes);
    out[10] = ':';
    const long double seconds = (minutes - static_cast<long double>(whole_minutes)) * 60;
    const int64_t whole_seconds = block::truncate_below_2p62(seconds);
    // The fractions are below one, so both fields lie within -60 to 60.
    write_small_field(static_cast<int>(whole_minutes), out + 8);
    write_small_field(static_cast<int>(whole_seconds), out + 11);
    return;
  }
  const long double whole_hours = block::whole_part(hours);
  write_field(whole_hours, separator, ' ', 7, out);
  out[7] = ':';
  const long double minutes = (hours - whole_hours) * 60;
  const long double whole_minutes = block::whole_part(minutes);
  write_field(whole_minutes, separator, '0', 2, out + 8);
  out[10] = ':';
  const long double seconds = (minutes - whole_minutes) * 60;
  write_field(block::whole_part(seconds), separator, '0', 2, out + 11);
}

}  // namespace

void format_hours(long double hours, char separator, char* out) {
  // Built here and copied once every step that could trap has run (the fwait makes a
  // pending x87 exception trap before the copy): the host's buffer gets the whole text or
  // keeps its bytes.
  char text[kHoursTextLength + 1];
  if (!write_not_finite(hours, text)) write_finite(hours, separator, text);
  text[kHoursTextLength] = '\0';
  __asm__ volatile("fwait" ::: "memory");
  std::memcpy(out, text, sizeof text);
}

}  // namespace kelvaro
