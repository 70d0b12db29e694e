// kelvaro.dll's text outputs: the hours texts that a cycle copies into "$hGesamt" and
// "$hAbschn", under the caller's control word and the locale's decimal separator.
#include <limits>

#include "hours_text_cases.h"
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
    const importer::CallResult result = cycle();
    EXPECT_FALSE(result.raised) << std::hex << result.raised_code;
    // 13 characters and a NUL, nothing beyond.
    EXPECT_EQ(total_text_buffer[13], '\0');
    EXPECT_EQ(section_text_buffer[13], '\0');
    EXPECT_EQ(static_cast<uint8_t>(total_text_buffer[14]), 0xCC);
    EXPECT_EQ(static_cast<uint8_t>(section_text_buffer[14]), 0xCC);
    return {total_text(), section_text()};
  }
};

TEST_F(KelvaroText, HoursTextTableUnderTheExtendedWords) {
  // 0x1332 also shows that no ordinary count raises an x87 exception.
  for (const uint16_t w : {importer::kExtendedMaskedWord, importer::kExtendedTrappingWord}) {
    word = w;
    for (const HoursTextCase& row : hours_text_cases()) {
      SCOPED_TRACE(::testing::Message() << row.name << " word 0x" << std::hex << w);
      const auto [total, section] = texts(row.hours, row.hours);
      EXPECT_EQ(total, with_locale_separator(row.text));
      EXPECT_EQ(section, with_locale_separator(row.text));
    }
  }
}

// At 53-bit precision the fraction and both products are rounded to 53 bits: 7.7 shows 42
// minutes, and the nearest extended value to 1/3600 a whole second.
TEST_F(KelvaroText, HoursTextTableAtDoublePrecision) {
  word = importer::kDoubleMaskedWord;
  for (const HoursTextCase& row : hours_text_cases()) {
    SCOPED_TRACE(row.name);
    const auto [total, section] = texts(row.hours, 2.75L);
    EXPECT_EQ(total, with_locale_separator(row.text53 ? row.text53 : row.text));
    EXPECT_EQ(section, "      2:45:00");
  }
}

// The texts of values that are not numbers are chosen without an x87 operation, so none
// of them raises, a signalling NaN under unmasked invalid included.
TEST_F(KelvaroText, NotFiniteCountsGiveAReadableWordUnderEveryControlWord) {
  for (const uint16_t w : {importer::kDoubleMaskedWord, importer::kExtendedMaskedWord,
                           importer::kExtendedTrappingWord, importer::kExtendedUnmaskedWord}) {
    word = w;
    for (const NotFiniteTextCase& c : not_finite_text_cases()) {
      SCOPED_TRACE(::testing::Message() << c.name << " word 0x" << std::hex << w);
      long double count = 0;
      std::memcpy(&count, c.bytes, sizeof c.bytes);
      EXPECT_EQ(texts(count, 0), std::make_pair(std::string(c.text), std::string("      0:00:00")));
      EXPECT_EQ(texts(0, count).second, c.text);
    }
  }
}

}  // namespace
}  // namespace test
