// The shared x87 operations, natively (x86-64 long double is the same 80-bit type).
#include "x87.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>

namespace {

// All six exceptions are masked in these words. 0x027F rounds to nearest at 53-bit precision; the
// others work at 64 bits and round to nearest (0x037F), toward zero (0x0F7F) and down (0x077F).
constexpr uint16_t kWords[] = {0x027F, 0x037F, 0x0F7F, 0x077F};

class ControlWordGuard {
 public:
  // Sticky flags left by a masked case of an earlier test would trap as soon as a word
  // unmasks them, so each guard starts and ends with clear flags.
  explicit ControlWordGuard(uint16_t word) : saved_(block::read_control_word()) {
    // The clear comes before the load because a flag still set when its exception becomes unmasked
    // traps at the next waiting x87 instruction. fnclex itself does not wait, so a pending flag
    // cannot trap here.
    __asm__ volatile("fnclex" ::: "memory");
    block::load_control_word(word);
  }
  ~ControlWordGuard() {
    __asm__ volatile("fnclex" ::: "memory");
    block::load_control_word(saved_);
  }

 private:
  uint16_t saved_;
};

TEST(WholePart, TruncatesExactlyWithTheSignOfTheValueUnderAnyCallerWord) {
  struct Case {
    long double x, whole;
  };
  const long double inf = std::numeric_limits<long double>::infinity();
  // The largest case with a fraction is 2^63 - 0.5, which must give 2^63 - 1; a step rounded to 53
  // bits would turn it into 2^63.
  const Case cases[] = {{2.75L, 2},
                        {-2.75L, -2},
                        {-0.5L, -0.0L},
                        {0.5L, 0},
                        {-0.0L, -0.0L},
                        // one ulp below 2^63 still has a fraction bit at 64-bit precision
                        {0x1.fffffffffffffffep62L, 0x1.fffffffffffffffcp62L},
                        {0x1p63L, 0x1p63L},
                        {-0x1p64L, -0x1p64L},
                        {1e300L, 1e300L},
                        {inf, inf},
                        {-inf, -inf}};
  for (const uint16_t word : kWords) {
    ControlWordGuard guard(word);
    for (const Case& c : cases) {
      const long double whole = block::whole_part(c.x);
      EXPECT_EQ(block::read_control_word(), word);
      EXPECT_EQ(whole, c.whole) << static_cast<double>(c.x) << " word " << word;
      // -0.0 == 0.0 holds, so the comparison above would accept +0 for -0.5; the sign bit tells
      // them apart.
      EXPECT_EQ(std::signbit(whole), std::signbit(c.whole)) << static_cast<double>(c.x);
    }
  }
}

TEST(Int64Conversions, TruncationIgnoresTheRoundingModeAndRoundingFollowsIt) {
  struct Case {
    uint16_t word;
    long double x;
    int64_t truncated, rounded;
  };
  // Ties go to even at nearest, so 2.5 and 3.5 round to 2 and 4 but truncate to 2 and 3. Rounding
  // down (0x077F) takes -2.1 to -3, rounding up (0x0B7F) takes 2.1 to 3, and 0x0E7F rounds toward
  // zero, so both results agree.
  const Case cases[] = {
      {0x037F, 2.5L, 2, 2},
      {0x037F, 3.5L, 3, 4},
      {0x037F, -2.5L, -2, -2},
      {0x037F, 50.5L, 50, 50},
      {0x037F, 0.5L, 0, 0},
      {0x037F, 1.5L, 1, 2},
      {0x0F7F, 2.9L, 2, 2},
      {0x077F, 2.1L, 2, 2},
      {0x0B7F, 2.1L, 2, 3},
      {0x077F, -2.1L, -2, -3},
      {0x0B7F, -2.9L, -2, -2},
      {0x037F, -3.5L, -3, -4},
      // 2^30 - 1/4 and -(2^29 - 1/8): the last fraction bits below the in-register limit
      {0x037F, 0x1p30L - 0.25L, 0x3fffffff, 0x40000000},
      {0x0B7F, 0x1p30L - 0.25L, 0x3fffffff, 0x40000000},
      {0x037F, -(0x1p29L - 0.125L), -0x1fffffff, -0x20000000},
      {0x077F, -(0x1p29L - 0.125L), -0x1fffffff, -0x20000000},
      {0x027F, 0x1p30L - 0.25L, 0x3fffffff, 0x40000000},
      {0x0E7F, -(0x1p29L - 0.125L), -0x1fffffff, -0x1fffffff},
      // 2^62 - 1/4 and -(2^61 - 1/8)
      {0x027F, 0x1.fffffffffffffffep61L, 0x3fffffffffffffff, 0x4000000000000000},
      {0x037F, -0x1.fffffffffffffffep60L, -0x1fffffffffffffff, -0x2000000000000000},
      {0x037F, -0x1p63L, INT64_MIN, INT64_MIN},
      {0x037F, 0x1p62L, int64_t{1} << 62, int64_t{1} << 62},
  };
  for (const Case& c : cases) {
    ControlWordGuard guard(c.word);
    EXPECT_EQ(block::truncate_to_int64(c.x), c.truncated) << static_cast<double>(c.x);
    EXPECT_EQ(block::round_to_int64(c.x), c.rounded) << static_cast<double>(c.x);
    const long double constant = block::small_rounding_constant(c.word);
    // truncate_small is tried just for magnitudes below 2^30 and words with a nonzero constant, so
    // the rows near 2^61 and above test the two 64-bit conversions alone.
    if (std::fabs(c.x) < 0x1p30L && constant != 0) {
      EXPECT_EQ(block::truncate_small(c.x, constant), static_cast<long double>(c.truncated))
          << static_cast<double>(c.x);
    }
    EXPECT_EQ(block::read_control_word(), c.word);
  }
}

TEST(Int64Conversions, OutOfRangeAndNanGiveTheIndefiniteWhenInvalidIsMasked) {
  ControlWordGuard guard(0x037F);
  // 2^63 is the first value past INT64_MAX. The valid input -2^63 also converts to INT64_MIN, so
  // that result alone does not prove a failure.
  for (const long double x : {0x1p63L, 1e30L, std::numeric_limits<long double>::quiet_NaN()}) {
    EXPECT_EQ(block::round_to_int64(x), INT64_MIN);
    EXPECT_EQ(block::truncate_to_int64(x), INT64_MIN);
  }
}

TEST(DoubleConversion, RoundsInTheCallersModeAndKeepsTheCallersWord) {
  struct Case {
    uint16_t word;
    long double x;
    double converted;
  };
  const double inf = std::numeric_limits<double>::infinity();
  // 0.1L lies between two doubles and the nearer one is above it, so rounding down gives the lower
  // neighbour. For -0.1L rounding up moves toward zero, to the same magnitude.
  const Case cases[] = {
      {0x037F, 0.1L, 0.1},                       // nearest
      {0x077F, 0.1L, 0.09999999999999999167},    // down
      {0x0B7F, -0.1L, -0.09999999999999999167},  // up
      {0x037F, 1e400L, inf},                     // beyond the range: overflow, masked
      {0x037F, -1e400L, -inf},
      {0x037F, -0.0L, -0.0},
  };
  for (const Case& c : cases) {
    ControlWordGuard guard(c.word);
    const double converted = block::to_double(c.x);
    // Comparing bytes keeps -0.0 distinct from 0.0, which == would not.
    EXPECT_EQ(std::memcmp(&converted, &c.converted, sizeof converted), 0)
        << static_cast<double>(c.x) << " under 0x" << std::hex << c.word;
    EXPECT_EQ(block::read_control_word(), c.word);
  }
}

TEST(MaskedNearest, RunsAtNearestWithMasksAndRestoresTheCallersWord) {
  ControlWordGuard guard(0x0F72);  // truncating, 64-bit, invalid/zero-divide/overflow unmasked
  const long double big = 1e4000L;
  const long double result = block::with_masked_nearest([&] {
    EXPECT_EQ(block::read_control_word() & 0x0F3F, 0x033F);
    return big * big;  // would trap under the caller's word
  });
  // 1e4000 fits a long double but its square does not, hence the infinity. An overflow flag still
  // set once 0x0F72 is back would trap at the next waiting x87 instruction, because that word
  // unmasks overflow.
  EXPECT_TRUE(std::isinf(result));
  EXPECT_EQ(block::read_control_word(), 0x0F72);
}

}  // namespace
