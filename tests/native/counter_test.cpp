// The counter's store and cycle natively, on the fake platform: path resolution and
// normalisation tables. The DLL tests drive the same logic through the real profile calls.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "counter_block.h"
#include "counter_store.h"
#include "counting_cycle.h"
#include "failure_native.h"
#include "kelvaro_platform_fake.h"
#include "value_array.h"

namespace {

using kelvaro::platform::fake;

// The path recorded for a table index, as Configure shows it after its 46-character caption.
std::string recorded_path(unsigned index) {
  std::vector<uint8_t> state(kelvaro::kStateSlots * 10, 0);
  block::store_value(state.data(), kelvaro::kInstanceNumber, index);
  return std::string(kelvaro::configure_message(state.data()).view().substr(46));
}

std::vector<std::string> recorded_paths() {
  std::vector<std::string> paths;
  for (unsigned index = 1; index <= 50; ++index) paths.push_back(recorded_path(index));
  return paths;
}

class Counter : public ::testing::Test {
 protected:
  void SetUp() override {
    fake().reset();
    block::store_value(state.data(), kelvaro::kInstanceNumber, 7);
  }
  std::vector<uint8_t> state = std::vector<uint8_t>(kelvaro::kStateSlots * 10, 0);
  long double slot(unsigned s) const { return block::load_value(state.data(), s); }
};

TEST_F(Counter, ResolvesStorePaths) {
  struct Case {
    const char* text;
    const char* program;
    const char* path;
  };
  const Case cases[] = {
      {"", "C:\\Sim\\Host.exe", "C:\\Sim\\Data\\BetriebsStd7.ini"},
      {"P1", "C:\\Sim\\Host.exe", "C:\\Sim\\Data\\BetriebsStdP1.ini"},
      {"D:\\Werte\\p1", "C:\\Sim\\Host.exe", "D:\\Werte\\p1"},
      {"D:Werte", "C:\\Sim\\Host.exe", "C:\\Sim\\Data\\BetriebsStdD:Werte.ini"},
      {"\\\\server\\x", "C:\\Sim\\Host.exe", "C:\\Sim\\Data\\BetriebsStd\\\\server\\x.ini"},
      {"x", "C:\\Sim\\Host.exe", "C:\\Sim\\Data\\BetriebsStdx.ini"},
      // A host folder without a drive letter: the default path is used as formed.
      {"", "\\\\server\\share\\Host.exe", "\\\\server\\share\\Data\\BetriebsStd7.ini"},
  };
  for (const Case& c : cases) {
    fake().program_path = c.program;
    kelvaro::load_counters(state.data(), c.text);
    EXPECT_EQ(recorded_path(7), c.path) << c.text;
  }
}

TEST_F(Counter, NormalisesLoadedCountsToWholeSteps) {
  struct Case {
    const char* stored;
    long double loaded;
  };
  const Case cases[] = {{"1234.56789", 1234 + 2044 * kelvaro::kHourStep},
                        {"0.99999", 3600 * kelvaro::kHourStep},
                        {"-1.5", -1 - 1800 * kelvaro::kHourStep},
                        {"12.0001", 12},
                        {"1e300", 1e300},  // 2^63 hours and more: the double as read
                        {"1e400", 0},      // does not fit a double
                        {"abc", 0}};
  for (const Case& c : cases) {
    fake().files["C:\\Sim\\Data\\BetriebsStd7.ini"]["BetriebsStd\nhGesamt"] = c.stored;
    kelvaro::load_counters(state.data(), nullptr);
    EXPECT_EQ(slot(kelvaro::kTotalHours), c.loaded) << c.stored;
  }
}

TEST_F(Counter, RangeFailureComesBeforeAnythingIsRecorded) {
  const std::vector<std::string> before = recorded_paths();
  for (const long double number : {0.4L, 51.0L, 0.5L, -3.0L}) {
    block::store_value(state.data(), kelvaro::kInstanceNumber, number);
    EXPECT_THROW(kelvaro::load_counters(state.data(), "P1"), block::BlockFailure);
    EXPECT_THROW(kelvaro::save_counters(state.data()), block::BlockFailure);
    EXPECT_THROW(kelvaro::configure_message(state.data()), block::BlockFailure);
  }
  EXPECT_EQ(recorded_paths(), before);
  EXPECT_TRUE(fake().flushed.empty());
}

TEST_F(Counter, ApplicationTitleFromTheProgramPath) {
  EXPECT_EQ(kelvaro::application_title("C:\\Sim\\HOSTSIM.EXE").view(), "Hostsim");
  EXPECT_EQ(kelvaro::application_title("Z:\\a.b\\Sim.Run.exe").view(), "Sim");
  EXPECT_EQ(kelvaro::application_title("plain").view(), "plain");  // only later letters are lowered
}

TEST_F(Counter, CountsOneStepPerNewSecondAndSavesOnWriteRequest) {
  using kelvaro::platform::LocalTime;
  // SimStart at 10:00:00 on a Monday; every cycle one second later. Cycle 1 is the rising
  // edge, cycle 2's step is replaced by the load of cycle 3, so cycles 3 to 10 count 8 steps.
  fake().clock = {};
  for (int s = 0; s < 40; ++s) {
    const LocalTime t{2026, 12, 1, 21, 10, 0, static_cast<uint16_t>(s / 2), 0};
    fake().clock.push_back(t);  // two readings a cycle, the same second
  }
  kelvaro::sim_start(state.data());
  std::vector<uint8_t> inputs(50, 0), outputs(50, 0);
  char total[14], section[14];
  char* strings[5] = {nullptr, nullptr, nullptr, total, section};
  block::store_value(inputs.data(), kelvaro::kRun, 5);
  block::store_value(inputs.data(), kelvaro::kWriteRequest, 5);
  for (int cycle = 1; cycle <= 10; ++cycle)
    kelvaro::calculate(inputs.data(), outputs.data(), state.data(), strings);
  EXPECT_EQ(std::string(total), "      0:00:08");
  block::store_value(inputs.data(), kelvaro::kWriteRequest, 0);
  kelvaro::calculate(inputs.data(), outputs.data(), state.data(), strings);
  EXPECT_EQ(fake().files["C:\\Sim\\Data\\BetriebsStd7.ini"]["BetriebsStd\nhGesamt"], "0.00250002");
  EXPECT_EQ(fake().replaced, 1u);  // through the copy, which replaced the store
  EXPECT_EQ(fake().files.count("C:\\Sim\\Data\\BetriebsStd7.ini~"), 0u);
}

}  // namespace
