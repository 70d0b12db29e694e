// temrix.dll through the real loader and the register contract.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "dll_test_support.h"

namespace {

using importer::BlockLibrary;
using test::bits;
using test::BlockCalls;
using test::get;
using test::put;
using test::slot_bits;
using test::value_array;
using test::WrittenPiece;

// GoogleTest builds a new fixture for each test, so every test loads the library itself and begins
// with arrays of its own. What one cycle does still depends on the LastInput the call before it
// left in state, so a test calls start() before its first cycle and again wherever it needs a
// known LastInput.
class TemrixDll : public ::testing::Test {
 protected:
  // The library must stay declared above calls: members are initialised in the order of
  // declaration, and calls is built from the library.
  BlockLibrary library{test::dll_path("temrix.dll")};
  BlockCalls calls{library};
  std::vector<uint8_t> inputs = value_array(1);
  std::vector<uint8_t> outputs = value_array(3);
  std::vector<uint8_t> state = value_array(1);  // one slot is all the block needs

  // Puts LastInput back to -1 but leaves the outputs as they are. A failed ASSERT in this helper
  // returns from the helper only; the test that called it goes on.
  void start(uint16_t word = importer::kExtendedMaskedWord) {
    ASSERT_FALSE(calls.run("SimStart", inputs.data(), outputs.data(), state.data(), word).raised);
  }
  // Runs one Calculate that must not raise. Tests that expect or allow a trap therefore call
  // calls.run themselves. The block converts x only when it differs from LastInput, so a cycle may
  // rightly write nothing.
  void cycle(long double x, uint16_t word = importer::kExtendedMaskedWord) {
    put(inputs, 0, x);
    const importer::CallResult result =
        calls.run("Calculate", inputs.data(), outputs.data(), state.data(), word);
    ASSERT_FALSE(result.raised) << std::hex << result.raised_code;
  }
  // Fills the outputs so that a cycle that writes nothing shows.
  void refill_outputs() { outputs = value_array(3, 0x5A); }
  // Means something only after refill_outputs(), with no converting cycle between that call and
  // the refill. All bytes are compared, so even a store of zeros shows.
  bool outputs_untouched() const { return outputs == value_array(3, 0x5A); }
};

// The two sets of results differ where a product lands just below a whole number. The double 1/60
// lies slightly under 1/60: times 60 it stays below 1 at 64 bits, giving 0 min 59 s, but rounds to
// exactly 1 at 53 bits, giving 1 min 0 s.
struct WorkedRow {
  const char* name;
  long double input;
  long double h, m, s;        // 64-bit precision, rounding to nearest
  long double h53, m53, s53;  // 53-bit precision
};

// Written as the block's worked results; signed zeros are part of the expectation.
const WorkedRow kWorkedRows[] = {
    {"1.5", 1.5L, 1, 30, 0, 1, 30, 0},
    {"0.25", 0.25L, 0, 15, 0, 0, 15, 0},
    {"2.75", 2.75L, 2, 45, 0, 2, 45, 0},
    {"extended 1.2345", 1.2345L, 1, 14, 4, 1, 14, 4},
    {"extended 25.5083333", 25.5083333L, 25, 30, 29, 25, 30, 29},
    {"extended 1/60", 1.0L / 60, 0, 1, 0, 0, 1, 0},
    {"double 1/60", static_cast<long double>(1.0 / 60), 0, 0, 59, 0, 1, 0},
    {"extended 0.7", 0.7L, 0, 42, 0, 0, 42, 0},
    {"double 0.7", static_cast<long double>(0.7), 0, 41, 59, 0, 42, 0},
    {"extended 1/3600", 1.0L / 3600, 0, 0, 0, 0, 0, 1},
    {"extended 0.00027778", 0.00027778L, 0, 0, 1, 0, 0, 1},
    {"-2.75", -2.75L, -2, -45, +0.0L, -2, -45, +0.0L},
    {"-0.5", -0.5L, -0.0L, -30, +0.0L, -0.0L, -30, +0.0L},
    {"extended -0.01", -0.01L, -0.0L, -0.0L, -35, -0.0L, -0.0L, -36},
    {"-1.0", -1.0L, -1, +0.0L, +0.0L, -1, +0.0L, +0.0L},
};

TEST_F(TemrixDll, WorkedResultsUnderEachControlWord) {
  struct Word {
    uint16_t word;
    bool precision53;
  };
  for (const Word w :
       {Word{importer::kExtendedMaskedWord, false}, Word{importer::kExtendedTrappingWord, false},
        Word{importer::kDoubleMaskedWord, true}}) {
    for (const WorkedRow& row : kWorkedRows) {
      SCOPED_TRACE(::testing::Message() << row.name << " under 0x" << std::hex << w.word);
      start(w.word);
      cycle(123.0L, w.word);  // LastInput now differs from every row, -1.0 included
      cycle(row.input, w.word);
      // Bits are compared, not values, because -0.0 == 0.0 would hide a wrong sign, as in the
      // hours of -0.5.
      EXPECT_EQ(slot_bits(outputs, 0), bits(w.precision53 ? row.h53 : row.h));
      EXPECT_EQ(slot_bits(outputs, 1), bits(w.precision53 ? row.m53 : row.m));
      EXPECT_EQ(slot_bits(outputs, 2), bits(w.precision53 ? row.s53 : row.s));
      // LastInput must keep the input's full 64-bit precision under the 53-bit word too; were it
      // rounded, an unchanged 1.2345L would look new in the next cycle.
      EXPECT_EQ(slot_bits(state, 0), bits(row.input));
    }
  }
}

TEST_F(TemrixDll, SimStartSetsLastInputToMinusOneAndWritesNoOutput) {
  start();
  const std::vector<uint8_t> minus_one = {0, 0, 0, 0, 0, 0, 0, 0x80, 0xFF, 0xBF};
  EXPECT_EQ(state, minus_one);
  EXPECT_EQ(outputs, value_array(3));
  EXPECT_EQ(inputs, value_array(1));
}

// An input of -1.0 equals the LastInput that SimStart sets, so the first cycle takes it as
// unchanged. The change to 2.75 then converts: 2 h, 0.75 * 60 = 45 min, 0 s.
TEST_F(TemrixDll, MinusOneInFirstCycleWritesNothingUntilTheInputChanges) {
  start();
  refill_outputs();
  cycle(-1.0L);
  EXPECT_TRUE(outputs_untouched());
  EXPECT_EQ(slot_bits(state, 0), bits(-1.0L));
  cycle(2.75L);
  EXPECT_EQ(get(outputs, 0), 2);
  EXPECT_EQ(get(outputs, 1), 45);
  EXPECT_EQ(slot_bits(outputs, 2), bits(0.0L));
}

TEST_F(TemrixDll, UnchangedInputWritesNothingEvenAfterTheHostChangedTheOutputs) {
  struct Case {
    const char* name;
    long double first, second;
  };
  const long double nan = std::numeric_limits<long double>::quiet_NaN();
  const long double inf = std::numeric_limits<long double>::infinity();
  // Zeros of either sign count as equal, and a NaN, which compares unordered with everything,
  // counts as unchanged too.
  for (const Case& c : {Case{"same value", 2.75L, 2.75L}, Case{"+0 after -0", -0.0L, 0.0L},
                        Case{"-0 after +0", 0.0L, -0.0L}, Case{"NaN", 2.75L, nan},
                        Case{"same infinity", inf, inf}, Case{"same -infinity", -inf, -inf}}) {
    SCOPED_TRACE(c.name);
    start();
    cycle(c.first);
    // Taken as bits before the second cycle: in the zero cases only the sign would tell that
    // LastInput had been overwritten.
    const std::vector<uint8_t> last = slot_bits(state, 0);
    refill_outputs();
    cycle(c.second);
    EXPECT_TRUE(outputs_untouched());
    EXPECT_EQ(slot_bits(state, 0), last);
  }
}

// The NaN neither writes outputs nor replaces LastInput, so the second 2.75 is still the unchanged
// input and is not converted again.
TEST_F(TemrixDll, NanInBetweenKeepsTheLastConvertedValue) {
  start();
  cycle(2.75L);
  refill_outputs();
  cycle(std::numeric_limits<long double>::quiet_NaN());
  cycle(2.75L);
  EXPECT_TRUE(outputs_untouched());
  EXPECT_EQ(slot_bits(state, 0), bits(2.75L));
}

// With invalid operations masked, infinity minus its own whole part is NaN, which carries on into
// minutes and seconds. LastInput still takes the infinity.
TEST_F(TemrixDll, InfinityGivesInfiniteHoursAndNanMinutesAndSeconds) {
  for (const long double inf : {std::numeric_limits<long double>::infinity(),
                                -std::numeric_limits<long double>::infinity()}) {
    start();
    cycle(inf);
    EXPECT_EQ(slot_bits(outputs, 0), bits(inf));
    EXPECT_TRUE(std::isnan(get(outputs, 1)));
    EXPECT_TRUE(std::isnan(get(outputs, 2)));
    EXPECT_EQ(slot_bits(state, 0), bits(inf));
  }
}

// From 2^63 on, a 64-bit significand has no bits left for a fraction, so x is its own whole part
// and the rest is +0.0, for negative x as well. cycle() also checks that none of these inputs
// raises under the trapping word.
TEST_F(TemrixDll, MagnitudesOf2To63AndMoreAreTheirOwnHours) {
  for (const long double x : {0x1p63L, -0x1p63L, 0x1p64L, 1e30L, -0x1.fffffffffffffffep16383L}) {
    SCOPED_TRACE(static_cast<double>(x));
    for (const uint16_t word : {importer::kExtendedMaskedWord, importer::kExtendedTrappingWord}) {
      start(word);
      cycle(x, word);
      EXPECT_EQ(slot_bits(outputs, 0), bits(x));
      EXPECT_EQ(slot_bits(outputs, 1), bits(0.0L));
      EXPECT_EQ(slot_bits(outputs, 2), bits(0.0L));
    }
  }
}

// Under words that trap, a call that traps leaves each output and LastInput untouched or
// whole, in the order output 0, 1, 2, LastInput, and the host's word as it was. The
// reference is the same call under the masked word.
TEST_F(TemrixDll, TrapsLeaveSlotsWholeInOrderAndTheHostsWordKept) {
  const long double inf = std::numeric_limits<long double>::infinity();
  struct Input {
    const char* name;
    long double value;
  };
  const Input inputs_tried[] = {{"+inf", inf},
                                {"-inf", -inf},
                                {"quiet NaN", std::numeric_limits<long double>::quiet_NaN()},
                                {"signalling NaN", test::from_bits(test::kSignallingNan)},
                                {"1.2345", 1.2345L},
                                {"-0.01", -0.01L},
                                {"2.75", 2.75L}};
  for (const uint16_t word : {importer::kExtendedTrappingWord, importer::kExtendedUnmaskedWord}) {
    for (const Input& input : inputs_tried) {
      SCOPED_TRACE(::testing::Message() << input.name << " under 0x" << std::hex << word);
      // Setting up under the masked word gives every input the same starting point, with LastInput
      // at 123.
      start();
      cycle(123.0L);
      refill_outputs();
      put(inputs, 0, input.value);
      const std::vector<uint8_t> outputs_before = outputs, state_before = state;
      ASSERT_FALSE(calls
                       .run("Calculate", inputs.data(), outputs.data(), state.data(),
                            importer::kExtendedMaskedWord)
                       .raised);
      const std::vector<uint8_t> outputs_reference = outputs, state_reference = state;
      // Both arrays must go back before the second call. After the reference run LastInput already
      // equals a converted input such as 2.75, and the call under test would skip its writes.
      outputs = outputs_before;
      state = state_before;
      // Whether it raised is not asserted, since an input such as 2.75 need not trap; the pieces
      // below judge either outcome.
      const importer::CallResult result =
          calls.run("Calculate", inputs.data(), outputs.data(), state.data(), word);
      EXPECT_EQ(result.control_word_after, importer::read_back(word));
      std::vector<WrittenPiece> pieces;
      // Each piece holds the slot's bytes before the call, after the masked reference and after
      // the call under test. The order of pushing is the order of writing being checked.
      for (unsigned slot = 0; slot < 3; ++slot) {
        pieces.push_back({"output " + std::to_string(slot), slot_bits(outputs_before, slot),
                          slot_bits(outputs_reference, slot), slot_bits(outputs, slot)});
      }
      // LastInput comes last so that a call cut short by a trap keeps the old value, and the same
      // input is converted again in the next cycle.
      pieces.push_back({"LastInput", state_before, state_reference, state});
      test::expect_whole_and_in_order(pieces);
    }
  }
}

// An infinity traps at the fraction, after output 0 took the whole part: output 0 holds
// the infinity, the minutes, seconds and LastInput keep their bytes.
TEST_F(TemrixDll, InfinityUnderUnmaskedInvalidWritesOnlyTheHours) {
  for (const long double inf : {std::numeric_limits<long double>::infinity(),
                                -std::numeric_limits<long double>::infinity()}) {
    start(importer::kExtendedTrappingWord);
    // Leaves 1.5 in LastInput, a finite value that the infinity differs from and that the last
    // check can recognise.
    cycle(1.5L, importer::kExtendedTrappingWord);
    refill_outputs();
    put(inputs, 0, inf);
    const importer::CallResult result = calls.run("Calculate", inputs.data(), outputs.data(),
                                                  state.data(), importer::kExtendedTrappingWord);
    ASSERT_TRUE(result.raised);
    EXPECT_EQ(result.raised_code, static_cast<uint32_t>(EXCEPTION_FLT_INVALID_OPERATION));
    EXPECT_EQ(result.control_word_after, importer::read_back(importer::kExtendedTrappingWord));
    EXPECT_EQ(slot_bits(outputs, 0), bits(inf));
    EXPECT_EQ(slot_bits(outputs, 1), slot_bits(value_array(3, 0x5A), 1));
    EXPECT_EQ(slot_bits(outputs, 2), slot_bits(value_array(3, 0x5A), 2));
    EXPECT_EQ(slot_bits(state, 0), bits(1.5L));
  }
}

// A converting cycle comes first, so that state and outputs hold results which a reset in SimStop
// would visibly destroy.
TEST_F(TemrixDll, SimStopChangesNothing) {
  start();
  cycle(2.75L);
  const std::vector<uint8_t> before_state = state, before_outputs = outputs;
  ASSERT_FALSE(calls
                   .run("SimStop", inputs.data(), outputs.data(), state.data(),
                        importer::kExtendedMaskedWord)
                   .raised);
  EXPECT_EQ(state, before_state);
  EXPECT_EQ(outputs, before_outputs);
}

}  // namespace
