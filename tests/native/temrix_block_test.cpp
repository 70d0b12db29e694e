// The splitter's logic natively, for the sanitizer build; the DLL tests hold the full table.
#include "temrix_block.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>

#include "value_array.h"

namespace {

TEST(TemrixBlock, SplitsAndRemembersTheInput) {
  uint8_t inputs[10], outputs[30], state[10];
  // The known fill makes an output byte that was not written recognisable.
  std::memset(outputs, 0x5A, sizeof outputs);
  temrix::sim_start(state);
  block::store_value(inputs, 0, -1.0L);
  temrix::calculate(inputs, outputs, state);
  EXPECT_EQ(outputs[0], 0x5A);  // -1.0 equals LastInput: nothing written

  // The fraction .5083333 times 60 is 30.499998, and .499998 times 60 is 29.99988; the parts are
  // cut, not rounded, hence 29.
  block::store_value(inputs, 0, 25.5083333L);
  temrix::calculate(inputs, outputs, state);
  EXPECT_EQ(block::load_value(outputs, 0), 25);
  EXPECT_EQ(block::load_value(outputs, 1), 30);
  EXPECT_EQ(block::load_value(outputs, 2), 29);
  EXPECT_EQ(block::load_value(state, 0), 25.5083333L);

  std::memset(outputs, 0x5A, sizeof outputs);
  block::store_value(inputs, 0, std::numeric_limits<long double>::quiet_NaN());
  temrix::calculate(inputs, outputs, state);
  // Byte 29 ends the third value; a NaN input leaves it and the remembered input as they were.
  EXPECT_EQ(outputs[29], 0x5A);
  EXPECT_EQ(block::load_value(state, 0), 25.5083333L);
}

TEST(TemrixBlock, NegativeInputsCarryTheSignOrGiveZero) {
  uint8_t inputs[10], outputs[30], state[10];
  temrix::sim_start(state);
  block::store_value(inputs, 0, -0.01L);
  temrix::calculate(inputs, outputs, state);
  // -0.0 compares equal to 0, so only the sign bit shows that the sign was kept.
  EXPECT_TRUE(std::signbit(block::load_value(outputs, 0)));
  EXPECT_TRUE(std::signbit(block::load_value(outputs, 1)));
  // -0.01 times 3600 is -36 on paper; the computed value falls just short of it and is cut toward
  // zero.
  EXPECT_EQ(block::load_value(outputs, 2), -35);
}

}  // namespace
