// The hours text at 64-bit precision with rounding to nearest (the native default).
#include "hours_text.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <random>
#include <string>

#include "counter_block.h"
#include "hours_text_cases.h"
#include "number_text.h"
#include "x87.h"

namespace {

std::string hours_text(long double hours, char separator = '.') {
  char text[kelvaro::kHoursTextLength + 2];
  text[14] = '#';
  kelvaro::format_hours(hours, separator, text);
  EXPECT_EQ(text[13], '\0');
  EXPECT_EQ(text[14], '#');  // nothing beyond the 14 bytes
  return text;
}

TEST(HoursText, EdgeCaseTable) {
  for (const test::HoursTextCase& c : test::hours_text_cases()) {
    EXPECT_EQ(hours_text(c.hours), c.text) << c.name;
  }
}

TEST(HoursText, SeparatorShowsOnlyFrom10To15) {
  EXPECT_EQ(hours_text(1.5e16L, ','), " 1,5E16:00:00");
  EXPECT_EQ(hours_text(1.5e16L, '.'), " 1.5E16:00:00");
  EXPECT_EQ(hours_text(12.5L, ','), "     12:30:00");
}

TEST(HoursText, NotFiniteValuesGiveAReadableWord) {
  for (const test::NotFiniteTextCase& c : test::not_finite_text_cases()) {
    long double value = 0;
    std::memcpy(&value, c.bytes, sizeof c.bytes);
    EXPECT_EQ(hours_text(value), c.text) << c.name;
  }
}

// The general number text of a whole value of 10^15 or more (below 2^127), from its exact
// decimal digits in 128-bit integer arithmetic: rounded to the 18-digit expansion (to
// nearest, ties to even), then to 15 digits with halves away from zero, trailing zeros
// dropped, in scientific notation. Independent of the code's own conversions.
std::string exact_whole_text(long double whole, char separator) {
  // From the value's bits, in integer arithmetic only: a conversion through the unit would
  // round under the word the test runs under.
  uint64_t significand;
  uint16_t sign_exponent;
  std::memcpy(&significand, &whole, 8);
  std::memcpy(&sign_exponent, reinterpret_cast<const char*>(&whole) + 8, 2);
  const bool negative = (sign_exponent & 0x8000) != 0;
  const int shift = (sign_exponent & 0x7FFF) - 16383 - 63;
  unsigned __int128 magnitude = significand;
  magnitude = shift >= 0 ? magnitude << shift : magnitude >> -shift;  // whole: no bit is lost
  std::string digits;
  do {
    digits.insert(digits.begin(), static_cast<char>('0' + static_cast<int>(magnitude % 10)));
    magnitude /= 10;
  } while (magnitude != 0);
  int exponent = static_cast<int>(digits.size()) - 1;  // value = d.ddd x 10^exponent
  // Rounds `digits` to `keep` digits; `tie_to_even` or halves away from zero.
  const auto round = [&](std::size_t keep, bool tie_to_even) {
    if (digits.size() <= keep) return;
    const std::string rest = digits.substr(keep);
    digits.resize(keep);
    const bool above_half =
        rest[0] > '5' || (rest[0] == '5' && rest.find_first_not_of('0', 1) != std::string::npos);
    const bool half = rest[0] == '5' && !above_half;
    const bool odd = (digits.back() - '0') % 2 == 1;
    if (!(above_half || (half && (!tie_to_even || odd)))) return;
    int i = static_cast<int>(keep) - 1;
    while (i >= 0 && digits[i] == '9') digits[i--] = '0';
    if (i >= 0) {
      ++digits[i];
    } else {
      digits.insert(digits.begin(), '1');
      digits.pop_back();
      ++exponent;
    }
  };
  round(18, true);
  round(15, false);
  while (digits.size() > 1 && digits.back() == '0') digits.pop_back();
  std::string text = negative ? "-" : "";
  text += digits[0];
  if (digits.size() > 1) text += separator + digits.substr(1);
  return text + "E" + std::to_string(exponent);
}

// The text step by step as the algorithm states it, with the frndint whole part, the digits
// of whole numbers below 10^15 from the standard library and, above, the exact text: an
// oracle for the integer fast path and for the general text the code uses up there.
std::string spelled_out(long double x, char separator) {
  auto general = [&](long double whole) {
    if (std::fabs(whole) < 1e15L) return std::to_string(static_cast<long long>(whole));
    return exact_whole_text(whole, separator);
  };
  auto last = [](const std::string& s, std::size_t n) { return s.substr(s.size() - n); };
  const long double h = block::whole_part(x);
  const long double m = (x - h) * 60;
  const long double s = (m - block::whole_part(m)) * 60;
  return last("      " + general(h), 7) + ":" + last("0" + general(block::whole_part(m)), 2) + ":" +
         last("0" + general(block::whole_part(s)), 2);
}

// A million values in optimised builds (under the sanitizers fewer), each under six
// rounding and precision words: random magnitudes from 2^-20 to 2^66 across the fast
// path's limit, and counts a hair either side of a whole second, where truncation decides.
TEST(HoursText, MatchesTheAlgorithmSpelledOutUnderEveryRoundingAndPrecision) {
#ifdef NDEBUG
  constexpr int kValues = 1000000;
#else
  constexpr int kValues = 20000;
#endif
  std::mt19937_64 random(20261222);  // fixed: a failure prints the value to replay
  std::uniform_real_distribution<double> unit(-1, 1);
  std::uniform_int_distribution<int> exponent(-20, 66);
  std::uniform_int_distribution<long long> seconds(-3600LL * 100000, 3600LL * 100000);
  const uint16_t words[] = {0x037F, 0x027F, 0x077F, 0x0B7F, 0x0F7F, 0x007F};
  for (int i = 0; i < kValues; ++i) {
    long double x = std::ldexp(static_cast<long double>(unit(random)), exponent(random));
    if (i % 2) {
      x = static_cast<long double>(seconds(random)) / 3600;
      x = std::nextafter(x, i % 4 == 1 ? -INFINITY : INFINITY);
    }
    for (const uint16_t word : words) {
      const uint16_t saved = block::read_control_word();
      block::load_control_word(word);
      const std::string fast = hours_text(x, ',');
      const std::string oracle = spelled_out(x, ',');
      block::load_control_word(saved);
      ASSERT_EQ(fast, oracle) << std::hexfloat << x << " word " << std::hex << word;
    }
  }
}

}  // namespace
