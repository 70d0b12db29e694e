/*
 * Converts a calendar date and time of day to and from a count of milliseconds since 1970-01-01,
 * and to and from text. Arithmetic goes through the count: plus adds to epoch_ms and splits the
 * sum back into fields, while the weekday is computed from the day number. Field ranges are
 * checked in parse_civil_time; the conversions take the fields as they stand. No time zone is
 * applied.
 */
#include "civil_time.h"

#include <cstdio>

namespace blockhost {
namespace {

constexpr long long kMsPerDay = 86400000;

// Days since 1970-01-01 of a proleptic Gregorian date (H. Hinnant's days_from_civil).
long long days_from_civil(int y, int m, int d) {
  // Years run from March here, so a leap day comes last: 2024-02-29 becomes day 365 of year 2023,
  // counted from 0.
  y -= m <= 2;
  // Division truncates toward zero, so the 399 makes it round down for negative years.
  const long long era = (y >= 0 ? y : y - 399) / 400;
  const long long yoe = y - era * 400;
  const long long doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
  const long long doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return era * 146097 + doe - 719468;
}

void civil_from_days(long long z, int* y, int* m, int* d) {
  z += 719468;
  const long long era = (z >= 0 ? z : z - 146096) / 146097;
  const long long doe = z - era * 146097;
  // The corrections take out the leap days before dividing by 365. On the era's last day, 146096,
  // they leave 145999 and so year 399; without the last term it would be 400.
  const long long yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const long long doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const long long mp = (5 * doy + 2) / 153;
  *d = static_cast<int>(doy - (153 * mp + 2) / 5 + 1);
  *m = static_cast<int>(mp < 10 ? mp + 3 : mp - 9);
  *y = static_cast<int>(yoe + era * 400 + (*m <= 2));
}

bool is_leap(int y) { return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0; }

int days_in_month(int y, int m) {
  static const int days[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  return m == 2 && is_leap(y) ? 29 : days[m - 1];
}

}  // namespace

int CivilTime::day_of_week() const {
  const long long days = days_from_civil(year, month, day);
  // The remainder can be as low as -6; adding 11 (4 + 7) keeps the sum positive. Day -1 gives 10 %
  // 7 = 3, a Wednesday.
  return static_cast<int>(((days % 7) + 11) % 7);  // 1970-01-01 was a Thursday (4)
}

long long CivilTime::epoch_ms() const {
  return days_from_civil(year, month, day) * kMsPerDay +
         ((hour * 60LL + minute) * 60 + second) * 1000 + millisecond;
}

CivilTime CivilTime::plus(long long milliseconds) const {
  long long total = epoch_ms() + milliseconds;
  long long days = total / kMsPerDay;
  long long rest = total % kMsPerDay;
  // A time before 1970 leaves a negative rest, so a day is borrowed: -1 ms becomes day -1 at
  // 23:59:59.999.
  if (rest < 0) {
    rest += kMsPerDay;
    --days;
  }
  CivilTime later;
  civil_from_days(days, &later.year, &later.month, &later.day);
  later.millisecond = static_cast<int>(rest % 1000);
  rest /= 1000;
  later.second = static_cast<int>(rest % 60);
  later.minute = static_cast<int>(rest / 60 % 60);
  later.hour = static_cast<int>(rest / 3600);
  return later;
}

std::string CivilTime::text() const {
  static const char* const names[] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
  char text[40];
  std::snprintf(text, sizeof text, "%s %04d-%02d-%02d %02d:%02d:%02d", names[day_of_week()], year,
                month, day, hour, minute, second);
  return text;
}

std::string CivilTime::iso_text(bool milliseconds) const {
  char text[32];
  return std::string(text, write_iso(text, milliseconds));
}

// The caller provides the room: 24 bytes for a four-digit year with milliseconds, terminator
// included. The length returned leaves the terminator out.
std::size_t CivilTime::write_iso(char* text, bool milliseconds) const {
  char* at = text;
  // Each field's digits, at least `width` of them: a year past 9999 keeps all of its own.
  const auto put = [&](int value, int width, char after) {
    char digits[12];
    int count = 0;
    // Digits are gathered lowest first and copied out in reverse; a negative value is written as
    // 0.
    unsigned rest = value < 0 ? 0u : static_cast<unsigned>(value);
    do {
      digits[count++] = static_cast<char>('0' + rest % 10);
      rest /= 10;
    } while (rest != 0 && count < 10);
    while (count < width) digits[count++] = '0';
    while (count > 0) *at++ = digits[--count];
    if (after) *at++ = after;
  };
  put(year, 4, '-');
  put(month, 2, '-');
  put(day, 2, 'T');
  put(hour, 2, ':');
  put(minute, 2, ':');
  put(second, 2, milliseconds ? '.' : '\0');
  if (milliseconds) put(millisecond, 3, '\0');
  *at = '\0';
  return static_cast<std::size_t>(at - text);
}

// Leaves *time untouched when it returns false.
bool parse_civil_time(const std::string& text, CivilTime* time) {
  CivilTime t;
  // The date and the time apart by a blank or by ISO 8601's "T", as the trace prints it,
  // with milliseconds after a point when the trace shows them.
  const std::size_t split = text.find_first_of(" T");
  if (split != 10 || text.find_first_not_of("0123456789-:. T") != std::string::npos) return false;
  std::string plain = text;
  plain[split] = ' ';
  char tail = 0;
  int millisecond_digits = 0, end = 0;
  // %n stores a position without counting as a field, and %c catches trailing text by raising the
  // count to 8. For "2026-12-21 12:00:00.250", end is 19 and millisecond_digits 23; the difference
  // of 4 demands a point and three characters, so ".5" is refused rather than read as 5 ms.
  const int fields =
      std::sscanf(plain.c_str(), "%4d-%2d-%2d %2d:%2d:%2d%n.%3d%n%c", &t.year, &t.month, &t.day,
                  &t.hour, &t.minute, &t.second, &end, &t.millisecond, &millisecond_digits, &tail);
  if (fields == 6 && static_cast<std::size_t>(end) == plain.size()) {
    t.millisecond = 0;
  } else if (fields != 7 || static_cast<std::size_t>(millisecond_digits) != plain.size() ||
             millisecond_digits - end != 4) {
    return false;
  }
  // The month is tested before days_in_month, which uses it as an array index.
  if (t.year < 1601 || t.year > 30827 || t.month < 1 || t.month > 12 || t.day < 1 ||
      t.day > days_in_month(t.year, t.month) || t.hour > 23 || t.minute > 59 || t.second > 59 ||
      t.hour < 0 || t.minute < 0 || t.second < 0) {
    return false;
  }
  *time = t;
  return true;
}

}  // namespace blockhost
