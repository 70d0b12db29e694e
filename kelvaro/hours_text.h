// The 13-character hours text "hhhhhhh:mm:ss" of an hour count: whole hours right-aligned
// in 7 characters (only the last 7 of a longer text), then truncated minutes and seconds,
// each the last 2 characters of "0" and its general number text.
#pragma once

#include <cstddef>

namespace kelvaro {

inline constexpr std::size_t kHoursTextLength = 13;

// Writes the 13 characters and a NUL (14 bytes) to `out`. Arithmetic runs under the
// caller's control word; a NaN or an infinity gives 13 characters as well.
void format_hours(long double hours, char separator, char* out);

}  // namespace kelvaro
