// kelvaro.dll: SimStart's slot effects and the instance number's rounding and range failure.
#include <cmath>
#include <limits>

#include "kelvaro_fixture.h"

namespace test {
namespace {

// All 101 state slots are compared, and only five may differ from the fill pattern: the last
// second, the last weekday and three that are set to zero.
TEST_F(KelvaroDll, SimStartSetsTheClockSlotsAndZeroesTheCountersBitForBit) {
  struct Case {
    const char* name;
    std::vector<SYSTEMTIME> readings;  // the two GetLocalTime readings of SimStart
    long double last_second, weekday;
  };
  // The clock's date decides the weekday, so a reading is made by setting the clock and copying
  // its time.
  auto at = [](WORD day_of_week, WORD h, WORD m, WORD s, WORD ms) {
    FakeClock::set(day_of_week, h, m, s, ms);
    return FakeClock::now;
  };
  // The second of the day comes from the first reading and the weekday from the second, so
  // midnight between them gives 86399 with Monday's 1. Sunday is stored as 7, not 0. For 12:34:56
  // the sum is 43200 + 2040 + 56 = 45296.
  const Case cases[] = {
      {"last millisecond of a Monday", {at(1, 23, 59, 59, 999), at(1, 23, 59, 59, 999)}, 86399, 1},
      {"midnight exactly, Sunday", {at(0, 0, 0, 0, 0), at(0, 0, 0, 0, 0)}, 0, 7},
      {"12:34:56 on a Wednesday", {at(3, 12, 34, 56, 500), at(3, 12, 34, 56, 500)}, 45296, 3},
      {"midnight between the readings", {at(0, 23, 59, 59, 999), at(1, 0, 0, 0, 1)}, 86399, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Every byte distinct from what SimStart writes, so that untouched slots show.
    std::vector<uint8_t> before = value_array(kStateSlots, 0x5B);
    // The fill pattern also covers the instance slot, so the number has to be put in afterwards.
    put(before, kInstanceSlot, 7);
    state = before;
    std::vector<uint8_t> inputs_before = value_array(5, 0x3C),
                         outputs_before = value_array(5, 0x4D);
    inputs = inputs_before;
    outputs = outputs_before;
    // Queued readings keep the two apart, since the clock itself holds only the time set last.
    FakeClock::queued = c.readings;
    FakeClock::readings = 0;

    EXPECT_RETURNED(start());
    EXPECT_EQ(FakeClock::readings, 2u);
    std::vector<uint8_t> expected = before;
    auto set = [&](unsigned slot, long double value) {
      std::memcpy(expected.data() + slot * BLOCK_VALUE_SIZE, bits(value).data(), BLOCK_VALUE_SIZE);
    };
    set(kLastSecond, c.last_second);
    set(kLastWeekday, c.weekday);
    for (const unsigned slot : {kPrevRun, kStartupCount, kSettleCount}) {
      std::memset(expected.data() + slot * BLOCK_VALUE_SIZE, 0, BLOCK_VALUE_SIZE);
    }
    EXPECT_EQ(state, expected);
    EXPECT_EQ(inputs, inputs_before);
    EXPECT_EQ(outputs, outputs_before);
  }
  EXPECT_EQ(ProfileWrites::values_written, 0u);
}

// The entry an instance number selects shows in Configure's message: each entry below holds
// a path naming its own index.
TEST_F(KelvaroDll, InstanceNumberRoundsUnderTheCallersRoundingMode) {
  // These are the entries the cases below can select. The load in each start_and_load stores the
  // path under its instance number, and the library keeps them all for Configure.
  for (const int index : {2, 3, 4, 49, 50}) {
    set_instance(index);
    set_path_text("D:\\entry" + std::to_string(index));
    start_and_load();
  }
  struct Case {
    long double number;
    uint16_t word;
    int index;
  };
  // Most of the numbers are ties, where the rounding mode decides. To the nearest even number, 1.5
  // and 2.5 both give 2, 3.5 gives 4, and 50.5 gives 50 and so stays in range. Rounded up, 2.5
  // gives 3; truncated, 49.5 gives 49.
  const Case cases[] = {
      {50.5L, importer::kExtendedMaskedWord, 50},
      {1.5L, importer::kExtendedMaskedWord, 2},
      {2.5L, importer::kExtendedMaskedWord, 2},
      {3.5L, importer::kExtendedMaskedWord, 4},
      {3.5L, importer::kExtendedTrappingWord, 4},
      {2.5L, importer::kDoubleMaskedWord, 2},
      {49.5L, 0x0F7F, 49},
      {2.5L, 0x0B7F, 3},  // truncating, rounding up
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message()
                 << static_cast<double>(c.number) << " word 0x" << std::hex << c.word);
    set_instance(c.number);
    word = c.word;
    EXPECT_RETURNED(configure());
    // The path begins at offset 46 of the message.
    EXPECT_EQ(importer::MessageBoxStandIn::text.substr(46), "D:\\entry" + std::to_string(c.index));
  }
}

TEST_F(KelvaroDll, InstanceNumberOutsideOneToFiftyRaisesTheRangeFailure) {
  const long double nan = std::numeric_limits<long double>::quiet_NaN();
  // The range is checked after rounding: 0.5 goes to the even 0 and 50.5000001 to 51, and both are
  // outside it.
  for (const long double number : {0.5L, 0.4L, 51.0L, 50.5000001L, -1.0L, 0x1p63L, 1e30L, nan}) {
    SCOPED_TRACE(static_cast<double>(number));
    set_instance(number);
    const importer::CallResult result = configure();
    ASSERT_TRUE(result.raised);
    EXPECT_EQ(result.raised_code, BLOCK_FAILURE_CODE);
    EXPECT_EQ(result.failure_kind, 1u);
    // The literal is split because the f after \xFC would otherwise be read as another hex digit.
    EXPECT_EQ(result.failure_message,
              "Fehler bei Bereichspr\xFC"
              "fung");
    EXPECT_EQ(result.failure_message.size(), 26u);
    EXPECT_EQ(importer::MessageBoxStandIn::shown, 0u);
  }
}

TEST_F(KelvaroDll, NanOrHugeInstanceNumberRaisesInvalidWhenTheHostUnmasksIt) {
  // With the invalid operation unmasked, the conversion to an integer raises the floating-point
  // exception before the range check can report its own failure.
  word = importer::kExtendedTrappingWord;
  for (const long double number : {std::numeric_limits<long double>::quiet_NaN(), 0x1p63L}) {
    set_instance(number);
    const importer::CallResult result = configure();
    ASSERT_TRUE(result.raised);
    EXPECT_EQ(result.raised_code, static_cast<uint32_t>(EXCEPTION_FLT_INVALID_OPERATION));
  }
}

}  // namespace
}  // namespace test
