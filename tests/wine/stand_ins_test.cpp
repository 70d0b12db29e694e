// The importer's stand-ins as the tests and blockhost use them.
#include "stand_ins.h"

#include <gtest/gtest.h>

namespace {

using importer::ClockStandIn;

SYSTEMTIME plus(const SYSTEMTIME& time, long long milliseconds) {
  FILETIME file;
  SystemTimeToFileTime(&time, &file);
  ULARGE_INTEGER ticks;
  ticks.LowPart = file.dwLowDateTime;
  ticks.HighPart = file.dwHighDateTime;
  ticks.QuadPart += static_cast<ULONGLONG>(milliseconds * 10000);
  file.dwLowDateTime = ticks.LowPart;
  file.dwHighDateTime = ticks.HighPart;
  SYSTEMTIME later;
  FileTimeToSystemTime(&file, &later);
  return later;
}

bool same(const SYSTEMTIME& a, const SYSTEMTIME& b) {
  return a.wYear == b.wYear && a.wMonth == b.wMonth && a.wDayOfWeek == b.wDayOfWeek &&
         a.wDay == b.wDay && a.wHour == b.wHour && a.wMinute == b.wMinute &&
         a.wSecond == b.wSecond && a.wMilliseconds == b.wMilliseconds;
}

// The clock steps without the calendar within a day; at every step it agrees with the
// calendar, within days and across midnights, a month end, a leap day and a year's end,
// for periods that divide a day and periods that do not, forwards and backwards.
TEST(ClockStandIn, AgreesWithTheCalendarAtEveryStep) {
  for (const long long period : {1LL, 250LL, 997LL, 1000LL, 7001LL, 3600000LL, 86400000LL,
                                 90061001LL, -1000LL, -3600001LL}) {
    ClockStandIn::set(SYSTEMTIME{2027, 12, 0, 31, 23, 59, 58, 500});
    SYSTEMTIME expected = ClockStandIn::now;
    for (int step = 0; step < 3000; ++step) {
      ClockStandIn::advance_ms(period);
      expected = plus(expected, period);
      ASSERT_TRUE(same(ClockStandIn::now, expected))
          << "period " << period << ", step " << step << ": " << ClockStandIn::now.wYear << "-"
          << ClockStandIn::now.wMonth << "-" << ClockStandIn::now.wDay << " "
          << ClockStandIn::now.wHour << ":" << ClockStandIn::now.wMinute;
    }
  }
  ClockStandIn::set(SYSTEMTIME{2028, 3, 0, 1, 0, 0, 0, 0});
  ClockStandIn::advance_ms(-1);  // back over midnight into a leap day, a Tuesday
  EXPECT_EQ(ClockStandIn::now.wDay, 29);
  EXPECT_EQ(ClockStandIn::now.wDayOfWeek, 2);
}

TEST(ClockStandIn, HandsOutQueuedReadingsFirst) {
  ClockStandIn::set(SYSTEMTIME{2026, 12, 0, 21, 10, 0, 0, 0});
  ClockStandIn::queued = {SYSTEMTIME{2026, 12, 0, 20, 23, 59, 59, 999}};
  ClockStandIn::readings = 0;
  SYSTEMTIME first, second;
  ClockStandIn::get_local_time(&first);
  ClockStandIn::get_local_time(&second);
  EXPECT_EQ(first.wDay, 20);
  EXPECT_EQ(second.wDay, 21);
  EXPECT_EQ(ClockStandIn::readings, 2u);
  EXPECT_TRUE(ClockStandIn::queued.empty());
}

}  // namespace
