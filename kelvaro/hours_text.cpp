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

// Any other finite count, by the whole-part step and the general number text.
void write_general(long double hours, char separator, char* out) {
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

// A value that is not a finite number: right-aligned "NAN", "+INF" or "-INF".
void write_not_finite(block::ValueClass value_class, char* out) {
  const char* word = value_class == block::ValueClass::kPlusInfinity    ? "+INF"
                     : value_class == block::ValueClass::kMinusInfinity ? "-INF"
                                                                        : "NAN";
  write_last(word, std::strlen(word), ' ', kHoursTextLength, out);
}

}  // namespace

namespace hours_text_detail {

void format_other(long double hours, char separator, char* out) {
  // Built here and copied once every step that could trap has run.
  char text[kHoursTextLength + 1];
  const block::ValueClass value_class = block::classify(hours);
  if (value_class == block::ValueClass::kFinite) {
    write_general(hours, separator, text);
  } else {
    write_not_finite(value_class, text);
  }
  text[kHoursTextLength] = '\0';
  __asm__ volatile("fwait" ::: "memory");
  std::memcpy(out, text, sizeof text);
}

}  // namespace hours_text_detail

}  // namespace kelvaro
