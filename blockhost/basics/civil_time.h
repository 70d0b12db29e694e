// Local date and time as a simulated clock hands it out, with exact millisecond steps
// across midnight, weekdays, month ends and leap years.
#pragma once

#include <cstdint>
#include <string>

namespace blockhost {

struct CivilTime {
  int year = 2026, month = 1, day = 1;
  int hour = 0, minute = 0, second = 0;
  int millisecond = 0;

  // 0 = Sunday .. 6 = Saturday, as SYSTEMTIME's wDayOfWeek.
  int day_of_week() const;
  // This time `milliseconds` later (or earlier, when negative).
  CivilTime plus(long long milliseconds) const;
  // Milliseconds since 1970-01-01 00:00:00 of the same calendar.
  long long epoch_ms() const;
  // "Mon 2026-12-21 23:59:50".
  std::string text() const;
  // ISO 8601: "2026-12-21T23:59:50", or with milliseconds "2026-12-21T23:59:50.250".
  std::string iso_text(bool milliseconds) const;
  // The same into `text` (room for 24 bytes and a NUL); the length. No allocation: the
  // trace prints one per row.
  std::size_t write_iso(char* text, bool milliseconds) const;
};

// Parses "YYYY-MM-DD HH:MM:SS" or ISO 8601's "YYYY-MM-DDTHH:MM:SS", either with an optional
// ".mmm"; false when the text is not a valid date and time.
bool parse_civil_time(const std::string& text, CivilTime* time);

}  // namespace blockhost
