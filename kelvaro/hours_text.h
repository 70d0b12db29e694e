// The 13-character hours text "hhhhhhh:mm:ss" of an hour count: whole hours right-aligned
// in 7 characters (only the last 7 of a longer text), then truncated minutes and seconds,
// each the last 2 characters of "0" and its general number text.
#pragma once

#include <cstddef>

namespace kelvaro {

inline constexpr std::size_t kHoursTextLength = 13;

// Writes the 13 characters and a NUL (14 bytes) to `out`, all of them or, when an x87
// exception traps, none. Arithmetic runs under the caller's control word. A value that is
// not a number gives "          NAN", an infinity "         +INF" or "         -INF".
void format_hours(long double hours, char separator, char* out);

}  // namespace kelvaro
