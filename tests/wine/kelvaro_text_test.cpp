// kelvaro.dll's text outputs: the hours texts that a cycle copies into "$hGesamt" and
// "$hAbschn", under the caller's control word and the locale's decimal separator.
#include <limits>

#include "kelvaro_fixture.h"

namespace test {
namespace {

class KelvaroText : public KelvaroDll {
 protected:
  // One cycle that neither loads nor saves nor counts, publishing `total` and `section`.
  std::pair<std::string, std::string> texts(long double total, long double section) {
    state = value_array(kStateSlots, 0);
    set_instance(7);
    put(state, kStartupCount, 3);
    put(state, kSettleCount, 5);
    put(state, kLastWeekday, 1);  // the fake clock's Monday: no change of weekday
    put(state, kTotal, total);
    put(state, kSection, section);
    std::memset(total_text_buffer, 0xCC, sizeof total_text_buffer);
    std::memset(section_text_buffer, 0xCC, sizeof section_text_buffer);
    const host::CallResult result = cycle();
    EXPECT_FALSE(result.raised) << std::hex << result.raised_code;
    // 13 characters and a NUL, nothing beyond.
    EXPECT_EQ(total_text_buffer[13], '\0');
    EXPECT_EQ(section_text_buffer[13], '\0');
    EXPECT_EQ(static_cast<uint8_t>(total_text_buffer[14]), 0xCC);
    EXPECT_EQ(static_cast<uint8_t>(section_text_buffer[14]), 0xCC);
    return {total_text(), section_text()};
  }
};

struct HoursRow {
  const char* name;
  long double hours;
  const char* text;  // a point stands for the locale's separator
};

std::vector<HoursRow> hours_rows() {
  return {
      {"0", 0, "      0:00:00"},
      {"-0", -0.0L, "      0:00:00"},
      {"1 step", hour_steps(1), "      0:00:01"},
      {"59 steps", hour_steps(59), "      0:00:59"},
      {"60 steps", hour_steps(60), "      0:01:00"},
      {"3599 steps", hour_steps(3599), "      0:59:59"},
      {"3600 steps", hour_steps(3600), "      1:00:00"},
      {"12.5", 12.5L, "     12:30:00"},
      {"0.999999", 0.999999L, "      0:59:59"},
      {"0.0333332", 0.0333332L, "      0:01:59"},
      {"3.3", 3.3L, "      3:17:59"},
      {"7.7", 7.7L, "      7:41:59"},
      {"1/3600", 1.0L / 3600, "      0:00:00"},
      {"9999999.999", 9999999.999L, "9999999:59:56"},
      {"10000000", 10000000, "0000000:00:00"},
      {"12345678.5", 12345678.5L, "2345678:30:00"},
      {"999999999999999", 999999999999999.0L, "9999999:00:00"},
      {"10^15", 1e15L, "   1E15:00:00"},
      {"1.5 x 10^16", 1.5e16L, " 1.5E16:00:00"},
      {"123456789012345678", 123456789012345678.0L, "2346E17:00:00"},
      {"-0.5", -0.5L, "      0:30:00"},
      {"-1.5", -1.5L, "     -1:30:00"},
      {"-0.1", -0.1L, "      0:-6:00"},
      {"-0.00027778", -0.00027778L, "      0:00:-1"},
      {"-123456.5", -123456.5L, "-123456:30:00"},
      {"-1234567.5", -1234567.5L, "1234567:30:00"},
  };
}

std::string with_locale_separator(std::string text) {
  for (char& c : text) {
    if (c == '.') c = expected_separator();
  }
  return text;
}

TEST_F(KelvaroText, HoursTextTableUnderTheExtendedWords) {
  // 0x1332 also shows that no ordinary count raises an x87 exception.
  for (const uint16_t w : {host::kExtendedMaskedWord, host::kPascalHostWord}) {
    word = w;
    for (const HoursRow& row : hours_rows()) {
      SCOPED_TRACE(::testing::Message() << row.name << " word 0x" << std::hex << w);
      const auto [total, section] = texts(row.hours, row.hours);
      EXPECT_EQ(total, with_locale_separator(row.text));
      EXPECT_EQ(section, with_locale_separator(row.text));
    }
  }
}

TEST_F(KelvaroText, SeventyHundredthsShowFortyTwoMinutesAtDoublePrecision) {
  word = host::kWindowsDefaultWord;
  EXPECT_EQ(texts(7.7L, 2.75L),
            std::make_pair(std::string("      7:42:00"), std::string("      2:45:00")));
}

TEST_F(KelvaroText, NotFiniteCountsStillGiveThirteenCharacters) {
  const long double inf = std::numeric_limits<long double>::infinity();
  EXPECT_EQ(texts(inf, std::numeric_limits<long double>::quiet_NaN()),
            std::make_pair(std::string("    INF:AN:AN"), std::string("    NAN:AN:AN")));
  EXPECT_EQ(texts(-inf, 0).first, "   -INF:AN:AN");
}

}  // namespace
}  // namespace test
