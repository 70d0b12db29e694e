#include "hours_text.h"

#include <cstring>

#include "number_text.h"
#include "x87.h"

namespace kelvaro {
namespace {

// The last `width` characters of `pad` followed by the text of `whole`.
void write_field(long double whole, char separator, char pad, std::size_t width, char* out) {
  char text[kNumberTextCapacity];
  const std::size_t length = whole_number_text(whole, separator, text);
  if (length >= width) {
    std::memcpy(out, text + length - width, width);
  } else {
    std::memset(out, pad, width - length);
    std::memcpy(out + width - length, text, length);
  }
}

}  // namespace

void format_hours(long double hours, char separator, char* out) {
  const long double whole_hours = block::whole_part(hours);
  write_field(whole_hours, separator, ' ', 7, out);
  out[7] = ':';
  const long double minutes = (hours - whole_hours) * 60;
  const long double whole_minutes = block::whole_part(minutes);
  write_field(whole_minutes, separator, '0', 2, out + 8);
  out[10] = ':';
  const long double seconds = (minutes - whole_minutes) * 60;
  write_field(block::whole_part(seconds), separator, '0', 2, out + 11);
  out[13] = '\0';
}

}  // namespace kelvaro
