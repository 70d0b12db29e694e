// kelvaro.dll's counting cycle as scenarios: per cycle the clock step, the inputs, and the
// published counts (in hour steps from zero) and the saves made so far.
#include <cmath>

#include "kelvaro_fixture.h"

namespace test {
namespace {

// These two levels lie either side of 2.5, the value on which the scenarios' level checks turn.
// Steps that use 2.5 itself, 2.4, 2.0 or 1.0 test a boundary.
constexpr long double H = 5, L = 0;

// The counts are those published in the cycle itself, before a reset in the same cycle clears
// them. A step with dt_ms 0 stays in the same second, so it adds nothing to either count.
struct Step {
  long long dt_ms;  // the clock advances by this before the cycle
  long double run, enable, write, reset;
  int total, section;  // published counts, in hour steps
  int saves;           // saves since SimStart
};

// SimStart runs at this time, and the first step's dt_ms passes before cycle 1. A start at
// 23:59:54 with steps of one second therefore puts cycle 1 at 23:59:55 and cycle 6 at midnight.
struct Scenario {
  const char* name;
  WORD day_of_week, hour, minute, second;  // the clock at SimStart
  std::vector<Step> steps;
};

// Running from the start gives the totals 0, 1, 1, 2, 3. Cycle 1 is the rising edge of run and
// counts nothing, and cycle 2 counts one step. Cycle 3 loads zeros, as there is no store file, and
// then counts one step. After that each new second adds one. The startup must be over before a
// reset acts: with reset high through cycle 5 and low in cycle 6, cycle 6 still publishes 4 and
// clears afterwards, so cycle 7 publishes 1.
const Scenario kScenarios[] = {
    {"run from the first cycle: its edge counts nothing, cycles 1-2 are replaced by the load",
     1,
     10,
     0,
     0,
     {{1000, H, L, L, L, 0, 0, 0},
      {1000, H, L, L, L, 1, 0, 0},
      {1000, H, L, L, L, 1, 0, 0},
      {1000, H, L, L, L, 2, 0, 0},
      {1000, H, L, L, L, 3, 0, 0}}},
    {"IN0 at exactly 2.5 is not running",
     1,
     10,
     0,
     0,
     {{1000, 2.5L, L, L, L, 0, 0, 0},
      {1000, 2.5L, L, L, L, 0, 0, 0},
      {1000, 2.5L, L, L, L, 0, 0, 0},
      {1000, 2.5L, L, L, L, 0, 0, 0},
      {1000, H, L, L, L, 0, 0, 0},
      {1000, H, L, L, L, 1, 0, 0}}},
    {"four cycles a second: one step per new wall-clock second",
     1,
     10,
     0,
     0,
     {{250, H, L, L, L, 0, 0, 0},
      {250, H, L, L, L, 0, 0, 0},
      {250, H, L, L, L, 0, 0, 0},
      {250, H, L, L, L, 1, 0, 0},
      {250, H, L, L, L, 1, 0, 0},
      {250, H, L, L, L, 1, 0, 0},
      {250, H, L, L, L, 1, 0, 0},
      {250, H, L, L, L, 2, 0, 0}}},
    {"a cycle every 2 s: one step per cycle",
     1,
     10,
     0,
     0,
     {{2000, H, L, L, L, 0, 0, 0},
      {2000, H, L, L, L, 1, 0, 0},
      {2000, H, L, L, L, 1, 0, 0},
      {2000, H, L, L, L, 2, 0, 0},
      {2000, H, L, L, L, 3, 0, 0}}},
    {"section: a start in a counted cycle leaves one step; 2.5 neither counts nor starts",
     1,
     10,
     0,
     0,
     {{1000, H, L, L, L, 0, 0, 0},
      {1000, H, L, L, L, 1, 0, 0},
      {1000, H, L, L, L, 1, 0, 0},
      {1000, H, H, L, L, 2, 1, 0},
      {1000, H, H, L, L, 3, 2, 0},
      {1000, H, 2.5L, L, L, 4, 2, 0},
      {1000, H, H, L, L, 5, 1, 0},
      {1000, L, H, L, L, 5, 1, 0}}},
    {"reset high through cycle 5, 0 from cycle 6: both cleared after publishing",
     1,
     10,
     0,
     0,
     {{1000, H, H, L, H, 0, 0, 0},
      {1000, H, H, L, H, 1, 1, 0},
      {1000, H, H, L, H, 1, 1, 0},
      {1000, H, H, L, H, 2, 2, 0},
      {1000, H, H, L, H, 3, 3, 0},
      {1000, H, H, L, L, 4, 4, 0},
      {1000, H, H, L, L, 1, 1, 0},
      {0, H, H, L, L, 0, 0, 0},
      {1000, H, H, L, L, 1, 1, 0}}},
    {"reset at 2.0 after high clears only the section, in every cycle",
     1,
     10,
     0,
     0,
     {{1000, H, H, L, H, 0, 0, 0},
      {1000, H, H, L, H, 1, 1, 0},
      {1000, H, H, L, H, 1, 1, 0},
      {1000, H, H, L, H, 2, 2, 0},
      {1000, H, H, L, H, 3, 3, 0},
      {1000, H, H, L, 2.0L, 4, 4, 0},
      {1000, H, H, L, 2.0L, 5, 1, 0},
      {1000, H, H, L, 2.0L, 6, 1, 0}}},
    {"reset at exactly 1.0 after high clears only the section: the total needs below 1.0",
     1,
     10,
     0,
     0,
     {{1000, H, H, L, H, 0, 0, 0},
      {1000, H, H, L, H, 1, 1, 0},
      {1000, H, H, L, H, 1, 1, 0},
      {1000, H, H, L, H, 2, 2, 0},
      {1000, H, H, L, H, 3, 3, 0},
      {1000, H, H, L, 1.0L, 4, 4, 0},
      {1000, H, H, L, 1.0L, 5, 1, 0},
      {1000, H, H, L, 1.0L, 6, 1, 0}}},
    {"reset falling in cycle 5 is only recorded: the reset acts from cycle 6, disarmed",
     1,
     10,
     0,
     0,
     {{1000, H, H, L, H, 0, 0, 0},
      {1000, H, H, L, H, 1, 1, 0},
      {1000, H, H, L, H, 1, 1, 0},
      {1000, H, H, L, H, 2, 2, 0},
      {1000, H, H, L, L, 3, 3, 0},
      {1000, H, H, L, L, 4, 4, 0},
      {1000, H, H, L, L, 5, 5, 0},
      {1000, H, H, L, L, 6, 6, 0}}},
    {"reset at 0 from SimStart on: nothing is ever cleared",
     1,
     10,
     0,
     0,
     {{1000, H, H, L, L, 0, 0, 0},
      {1000, H, H, L, L, 1, 1, 0},
      {1000, H, H, L, L, 1, 1, 0},
      {1000, H, H, L, L, 2, 2, 0},
      {1000, H, H, L, L, 3, 3, 0},
      {1000, H, H, L, L, 4, 4, 0},
      {1000, H, H, L, L, 5, 5, 0}}},
    {"reset dropping to 0 in cycle 3 and staying there: nothing is cleared",
     1,
     10,
     0,
     0,
     {{1000, H, H, L, H, 0, 0, 0},
      {1000, H, H, L, H, 1, 1, 0},
      {1000, H, H, L, L, 1, 1, 0},
      {1000, H, H, L, L, 2, 2, 0},
      {1000, H, H, L, L, 3, 3, 0},
      {1000, H, H, L, L, 4, 4, 0},
      {1000, H, H, L, L, 5, 5, 0}}},
    {"reset ended by exactly 2.5, which does not arm the next one",
     1,
     10,
     0,
     0,
     {{1000, H, H, L, H, 0, 0, 0},
      {1000, H, H, L, H, 1, 1, 0},
      {1000, H, H, L, H, 1, 1, 0},
      {1000, H, H, L, H, 2, 2, 0},
      {1000, H, H, L, H, 3, 3, 0},
      {1000, H, H, L, L, 4, 4, 0},
      {1000, H, H, L, L, 1, 1, 0},
      {1000, H, H, L, 2.5L, 1, 1, 0},
      {1000, H, H, L, L, 2, 2, 0},
      {1000, H, H, L, L, 3, 3, 0}}},
    {"write request: a falling edge saves once, held low saves nothing more",
     1,
     10,
     0,
     0,
     {{1000, H, L, H, L, 0, 0, 0},
      {1000, H, L, H, L, 1, 0, 0},
      {1000, H, L, H, L, 1, 0, 0},
      {1000, H, L, L, L, 2, 0, 1},
      {1000, H, L, L, L, 3, 0, 1},
      {1000, H, L, L, L, 4, 0, 1},
      {1000, H, L, H, L, 5, 0, 1},
      {1000, H, L, 2.4L, L, 6, 0, 2}}},
    {"write request falling to exactly 2.5 and then lower saves nothing",
     1,
     10,
     0,
     0,
     {{1000, H, L, H, L, 0, 0, 0},
      {1000, H, L, H, L, 1, 0, 0},
      {1000, H, L, H, L, 1, 0, 0},
      {1000, H, L, 2.5L, L, 2, 0, 0},
      {1000, H, L, L, L, 3, 0, 0}}},
    {"write request before this run's load writes nothing",
     1,
     10,
     0,
     0,
     {{1000, H, L, H, L, 0, 0, 0},
      {1000, H, L, L, L, 1, 0, 0},
      {1000, H, L, L, L, 1, 0, 0},
      {1000, H, L, H, L, 2, 0, 0},
      {1000, H, L, L, L, 3, 0, 1}}},
    {"change of weekday at midnight: one save, 86399 to 0 counts, the next cycle does not",
     1,
     23,
     59,
     54,
     {{1000, H, L, L, L, 0, 0, 0},
      {1000, H, L, L, L, 1, 0, 0},
      {1000, H, L, L, L, 1, 0, 0},
      {1000, H, L, L, L, 2, 0, 0},
      {1000, H, L, L, L, 3, 0, 0},
      {1000, H, L, L, L, 4, 0, 1},
      {1000, H, L, L, L, 4, 0, 1},
      {1000, H, L, L, L, 5, 0, 1}}},
    {"write request and change of weekday in one cycle: two saves",
     0,
     23,
     59,
     54,
     {{1000, H, L, H, L, 0, 0, 0},
      {1000, H, L, H, L, 1, 0, 0},
      {1000, H, L, H, L, 1, 0, 0},
      {1000, H, L, H, L, 2, 0, 0},
      {1000, H, L, H, L, 3, 0, 0},
      {1000, H, L, L, L, 4, 0, 2}}},
};

// The scenarios share one loaded library, so each has to put back what the one before it left: the
// store file, the state slots, the clock and the write counter.
TEST_F(KelvaroDll, CycleScenarios) {
  for (const Scenario& scenario : kScenarios) {
    SCOPED_TRACE(scenario.name);
    // Without this, the load in cycle 3 would bring in counts saved by an earlier scenario instead
    // of zeros.
    DeleteFileA(temp("store.ini").c_str());
    set_path_text(temp("store.ini"));
    state = value_array(kStateSlots, 0);
    // This has to follow the new state array, because the instance number is one of its slots and
    // has just been set to 0.
    set_instance(7);
    FakeClock::set(scenario.day_of_week, scenario.hour, scenario.minute, scenario.second);
    // It is zeroed before SimStart, so a write made by SimStart itself would also show in the
    // first step's check.
    ProfileWrites::values_written = 0;
    EXPECT_RETURNED(start());
    int number = 0;
    for (const Step& step : scenario.steps) {
      SCOPED_TRACE(::testing::Message() << "cycle " << ++number);
      FakeClock::advance_ms(step.dt_ms);
      set_inputs(step.run, step.enable, step.write, step.reset);
      EXPECT_RETURNED(cycle());
      // Comparing the bytes instead of the numbers also catches a difference in the last bit, or a
      // negative zero.
      EXPECT_EQ(bits(total_output()), bits(hour_steps(step.total)));
      EXPECT_EQ(bits(section_output()), bits(hour_steps(step.section)));
      // One save writes three values, so two saves in the same cycle must bring the counter to 6.
      EXPECT_EQ(ProfileWrites::values_written, 3u * step.saves);
    }
  }
}

// The second of the day is read before the weekday: with midnight between the two readings
// the cycle counts into the old day's last second and sees the new day, so it saves.
TEST_F(KelvaroDll, MidnightBetweenACyclesTwoReadings) {
  // The path is set before the cycles, since the third one reads the store file.
  set_path_text(temp("store.ini"));
  set_inputs(H, L, L, L);
  FakeClock::set(0, 23, 59, 58);  // Sunday
  // The clock stands still during these cycles, so the total is still 0 and run is already seen as
  // high when the tested cycle begins.
  start_and_load();
  FakeClock::set(0, 23, 59, 59, 999);
  // Setting the clock replaces its current time, so the Sunday reading has to be queued before the
  // next call moves on to Monday. The cycle's first reading then comes from the queue and its
  // second from the clock.
  FakeClock::queued = {FakeClock::now};
  FakeClock::set(1, 0, 0, 0);  // Monday
  ProfileWrites::values_written = 0;
  EXPECT_RETURNED(cycle());
  // 23 * 3600 + 59 * 60 + 59 = 86399, the last second of Sunday, although the weekday below is
  // already Monday's 1.
  EXPECT_EQ(get(state, kLastSecond), 86399);
  EXPECT_EQ(get(state, kLastWeekday), 1);
  EXPECT_EQ(bits(total_output()), bits(hour_steps(1)));
  EXPECT_EQ(ProfileWrites::values_written, 3u);
  // Run was high, yet its previous level is 0 after the change of weekday. The next cycle
  // therefore takes it for a rising edge and counts nothing, which is why the midnight scenario
  // publishes 4 twice.
  EXPECT_EQ(slot_bits(state, kPrevRun), bits(0));
}

// Edge detection compares ten-byte copies of the inputs: the previous levels are the values.
TEST_F(KelvaroDll, PreviousLevelsAreCopiesOfTheInputValues) {
  set_path_text(temp("store.ini"));
  start_and_load();
  // Negative zero equals zero as a number, so only a comparison of bytes shows that its sign was
  // kept.
  const long double run = 7.25L, enable = -0.0L, write = 2.5L, reset = 3.0L;
  set_inputs(run, enable, write, reset);
  EXPECT_RETURNED(cycle());
  EXPECT_EQ(slot_bits(state, kPrevRun), bits(run));
  EXPECT_EQ(slot_bits(state, kPrevSectionEnable), bits(enable));
  EXPECT_EQ(slot_bits(state, kPrevWrite), bits(write));
  EXPECT_EQ(slot_bits(state, kPrevReset), bits(reset));
  // The load in cycle 3 brings this count to 3 and the next cycle leaves it there, while the
  // settle count has gone up once in each of the four completed cycles.
  EXPECT_EQ(get(state, kStartupCount), 3);
  EXPECT_EQ(get(state, kSettleCount), 4);
}

// The step of 0.00027778 is slightly more than 1/3600, so 3600 steps add up to 1.000008 hours.
// That is about 0.03 s over, and the texts still show a full hour.
TEST_F(KelvaroDll, ThirtySixHundredStepsMakeOneHourAndEightMillionths) {
  set_path_text(temp("store.ini"));
  set_inputs(H, H, L, L);
  start_and_load();  // all in one second: nothing counted yet
  for (int i = 0; i < 3600; ++i) {
    // The run goes from 10:00:00 to 11:00:00 and so stays clear of midnight, where a cycle would
    // go uncounted.
    FakeClock::advance_ms(1000);
    // ASSERT ends the test at the first failing cycle instead of reporting up to 3600 of them.
    ASSERT_FALSE(cycle().raised);
  }
  EXPECT_EQ(bits(total_output()), bits(hour_steps(3600)));
  EXPECT_NEAR(static_cast<double>(total_output()), 1.000008, 1e-12);
  EXPECT_EQ(total_text(), "      1:00:00");
  EXPECT_EQ(section_text(), "      1:00:00");
}

TEST_F(KelvaroDll, TextOutputsAreThirteenCharactersAndTheirNul) {
  set_path_text(temp("store.ini"));
  // The file must exist before the third cycle, which loads it. Run stays low, so the loaded hours
  // are published unchanged.
  write_file(temp("store.ini"), "[BetriebsStd]\r\nhGesamt=1234\r\nhAbschn=-2\r\n");
  start_and_load();
  // The length is given because the text contains a NUL. Byte 14 is the NUL, and byte 15 must
  // still hold the 0xCC filler from SetUp, which shows that nothing was written past the end.
  EXPECT_EQ(std::string(total_text_buffer, 15), std::string("   1234:00:00\0\xCC", 15));
  EXPECT_EQ(std::string(section_text_buffer, 15), std::string("     -2:00:00\0\xCC", 15));
  EXPECT_EQ(slot_bits(outputs, 2), bits(0));  // "NC" is never written
}

// Load and save failures end the cycle where they happen; later steps do not run.
TEST_F(KelvaroDll, FailingLoadIsRetriedEveryCycleAndWritesNoOutputs) {
  // The highest valid instance number is 50, so the load fails with the range failure, kind 1.
  set_instance(51);
  set_path_text(temp("store.ini"));
  set_inputs(H, L, L, L);
  EXPECT_RETURNED(start());
  // These two cycles succeed because the instance number does not stop a cycle until the load is
  // due in the third.
  EXPECT_RETURNED(cycle());
  EXPECT_RETURNED(cycle());
  for (int i = 0; i < 3; ++i) {
    // A fresh fill pattern before each try makes a single written output byte visible.
    outputs = value_array(5, 0x6E);
    const importer::CallResult result = cycle();
    ASSERT_TRUE(result.raised);
    EXPECT_EQ(result.failure_kind, 1u);
    // The count stays at 2, so the next cycle is again the one that loads.
    EXPECT_EQ(get(state, kStartupCount), 2);
    EXPECT_EQ(outputs, value_array(5, 0x6E));
  }
}

// Gives each test a store path on which every save fails, while the load from it still succeeds.
class KelvaroFailingSave : public KelvaroDll {
 protected:
  void SetUp() override {
    // The base class goes first: it clears the counters and loads the library that the tests then
    // call.
    KelvaroDll::SetUp();
    folder_path = temp("folder");
    CreateDirectoryA(folder_path.c_str(), nullptr);  // a path naming a folder cannot be written
    set_path_text(folder_path);
  }
  // An ASSERT in here leaves only this helper, and the calling test carries on with its next line.
  void expect_write_failure(const importer::CallResult& result) {
    ASSERT_TRUE(result.raised);
    EXPECT_EQ(result.raised_code, BLOCK_FAILURE_CODE);
    EXPECT_EQ(result.failure_kind, 2u);
    EXPECT_EQ(result.failure_message, "In " + folder_path + " kann nicht geschrieben werden");
  }
  std::string folder_path;
};

TEST_F(KelvaroFailingSave, OnWriteRequestItKeepsPrevWriteSoTheNextCycleTriesAgain) {
  // Write is high during startup, so the change to low further down is a falling edge.
  set_inputs(H, L, H, L);
  start_and_load();
  set_inputs(H, L, L, L);
  for (int i = 1; i <= 2; ++i) {
    FakeClock::advance_ms(1000);
    expect_write_failure(cycle());
    // With the previous level still high, the second cycle sees the same falling edge and tries
    // the save again.
    EXPECT_EQ(get(state, kPrevWrite), H);
    EXPECT_EQ(get(state, kSettleCount), 3);                // the settle count did not advance
    EXPECT_EQ(bits(total_output()), bits(hour_steps(i)));  // the outputs and texts were written
    EXPECT_EQ(total_text(), "      0:00:0" + std::to_string(i));
  }
}

TEST_F(KelvaroFailingSave, AtAChangeOfWeekdayItIsNotRepeated) {
  FakeClock::set(1, 23, 59, 58);
  EXPECT_RETURNED(start());
  for (int i = 0; i < 3; ++i) EXPECT_RETURNED(cycle());  // the third one loads
  // Two seconds after 23:59:58 on Monday it is midnight, and the weekday becomes 2.
  FakeClock::advance_ms(2000);
  expect_write_failure(cycle());
  // The new weekday is stored although the save failed, so the next cycle sees no change and has
  // no reason to save.
  EXPECT_EQ(get(state, kLastWeekday), 2);
  EXPECT_EQ(get(state, kSettleCount), 3);
  // Failed writes are counted too, so an unchanged number means that no further try was made.
  const unsigned attempts = ProfileWrites::values_written;
  FakeClock::advance_ms(1000);
  EXPECT_RETURNED(cycle());
  EXPECT_EQ(ProfileWrites::values_written, attempts);
  EXPECT_EQ(get(state, kSettleCount), 4);
}

}  // namespace
}  // namespace test
