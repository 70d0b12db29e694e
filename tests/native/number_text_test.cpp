// Number texts against tables at the rounding edges and against glibc as an oracle.
#include "number_text.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <random>
#include <string>

namespace {

using kelvaro::general_text;
using kelvaro::integer_text;
using kelvaro::number_from_text;
using kelvaro::parse_number;

// The string is built from the returned length, so the test does not depend on a terminating zero
// in the buffer.
std::string general(long double v, char separator) {
  char text[kelvaro::kNumberTextCapacity];
  return std::string(text, general_text(v, separator, text));
}

std::string integer(long double v) {
  char text[kelvaro::kNumberTextCapacity];
  return std::string(text, integer_text(v, '.', text));
}

// Expected texts are written with a comma; the point form swaps it.
std::string with_separator(std::string text, char separator) {
  // With ',' the text stays as it is. The read-back test also uses this with '.' to turn a shown
  // text into one strtold accepts.
  for (char& c : text) {
    if (c == ',') c = separator;
  }
  return text;
}

TEST(GeneralText, TableUnderBothSeparators) {
  struct Case {
    long double value;
    const char* text;
  };
  const long double inf = std::numeric_limits<long double>::infinity();
  // The rows sit on the edges of the layout: 15 significant digits, plain from 0.0001 up to below
  // 10^15, scientific outside. In 123456789012345678 the 16th digit is 6, so the 15th goes from 5
  // to 6. The rows cast to double carry an error beyond the 15th digit, which must not show.
  const Case cases[] = {
      {0, "0"},
      {-0.0L, "0"},
      {0.00027778L, "0,00027778"},
      {static_cast<double>(0.00027778L), "0,00027778"},
      {1234.5L, "1234,5"},
      {1.0L / 3, "0,333333333333333"},
      {2.0L / 3, "0,666666666666667"},
      {0.00005L, "5E-5"},
      {0.0001L, "0,0001"},
      {0.00009999L, "9,999E-5"},
      {1e15L, "1E15"},
      {2.5e15L, "2,5E15"},
      {999999999999999.0L, "999999999999999"},
      {999999999999999.5L, "1E15"},  // rounds up into the next decade
      {-1234.56778232L, "-1234,56778232"},
      {123456789012345678.0L, "1,23456789012346E17"},
      {1.5e16L, "1,5E16"},
      {-1e-300L, "-1E-300"},
      {1234.56778232L, "1234,56778232"},
      {static_cast<double>(1.000008L), "1,000008"},
      {0.1L, "0,1"},
      {static_cast<double>(0.1L), "0,1"},
      {1e4000L, "1E4000"},
      {inf, "INF"},
      {-inf, "-INF"},
      {std::numeric_limits<long double>::quiet_NaN(), "NAN"},
  };
  for (const char separator : {',', '.'}) {
    for (const Case& c : cases) {
      EXPECT_EQ(general(c.value, separator), with_separator(c.text, separator))
          << static_cast<double>(c.value) << " with separator " << separator;
    }
  }
}

// An independent oracle: glibc's exact %.17Le expansion, rounded half away from zero to 15
// digits by decimal string arithmetic, then laid out.
std::string oracle_general(long double v) {
  if (v == 0) return "0";
  char expansion[64];
  // 18 significant digits as d.ddd...e+XX. Without a sign the positions are fixed: the digit at 0,
  // the point at 1, 17 decimals from 2, the 'e' at 19 and the signed exponent at 20.
  std::snprintf(expansion, sizeof expansion, "%.17Le", std::fabs(v));
  std::string digits = std::string(1, expansion[0]) + std::string(expansion + 2, 17);
  int exponent = std::atoi(expansion + 20);
  std::string kept = digits.substr(0, 15);
  // The 16th digit alone decides, which is rounding halves away from zero on the 18-digit
  // expansion.
  if (digits[15] >= '5') {
    int i = 14;
    while (i >= 0 && kept[i] == '9') kept[i--] = '0';
    // All 15 digits were nines and are now zeros. 999999999999999.5 gets here: the digits become 1
    // and 14 zeros, the exponent goes from 14 to 15, and the text is 1E15.
    if (i < 0) {
      kept = "1" + kept.substr(0, 14);
      ++exponent;
    } else {
      ++kept[i];
    }
  }
  while (kept.size() > 1 && kept.back() == '0') kept.pop_back();
  std::string text = v < 0 ? "-" : "";
  // The number of digits before the decimal point: 1234.5 has exponent 3, so e is 4. Zero or less
  // means that many zeros follow the point.
  const int e = exponent + 1;
  // 0.0001 has e = -3 and stays plain; 0.00005 has e = -4 and becomes 5E-5. At the top 10^15 has e
  // = 16 and becomes 1E15.
  if (e >= -3 && e <= 15) {
    if (e > 0) {
      std::string whole = kept.substr(0, std::min<size_t>(e, kept.size()));
      // Puts back zeros the trimming took from the whole part: 1200 is kept as "12" with e = 4, so
      // two are appended.
      whole.append(e > static_cast<int>(kept.size()) ? e - kept.size() : 0, '0');
      text += whole;
      if (static_cast<int>(kept.size()) > e) text += "." + kept.substr(e);
    } else {
      text += "0." + std::string(-e, '0') + kept;
    }
  } else {
    text += kept.substr(0, 1);
    if (kept.size() > 1) text += "." + kept.substr(1);
    // to_string writes neither a plus sign nor padding, giving E17 and E-5 where printf would give
    // e+17 and e-05.
    text += "E" + std::to_string(e - 1);
  }
  return text;
}

TEST(GeneralText, MatchesTheOracleOnRandomDoublesAndExtendeds) {
  std::mt19937_64 random(20261222);  // fixed seed: a failure replays
  for (int i = 0; i < 200000; ++i) {
    // Random bits taken as a double reach the whole exponent range, which a uniform distribution
    // over values would hardly do.
    const uint64_t bits = random();
    double d;
    std::memcpy(&d, &bits, sizeof d);
    // The oracle cuts up a decimal expansion, which infinities and NaNs do not have.
    if (!std::isfinite(d)) continue;
    ASSERT_EQ(general(d, '.'), oracle_general(d)) << std::hexfloat << d;
    // A quotient of up to 10^17 by 1 to 10^6 falls on both sides of 10^15, where the layout
    // changes, and can have significand bits that no double holds.
    const long double scaled = static_cast<long double>(random() % 100000000000000000ULL) /
                               static_cast<long double>(1 + random() % 1000000);
    ASSERT_EQ(general(scaled, '.'), oracle_general(scaled)) << std::hexfloat << scaled;
  }
}

TEST(GeneralText, ReadsBackWithinOneUlpOfTheDecimalItShows) {
  std::mt19937_64 random(7);
  for (int i = 0; i < 200000; ++i) {
    const uint64_t bits = random();
    double d;
    std::memcpy(&d, &bits, sizeof d);
    if (!std::isfinite(d)) continue;
    for (const char separator : {'.', ','}) {
      const std::string text = general(d, separator);
      long double read;
      // ASSERT, because read has no value to compare if the parse fails.
      ASSERT_TRUE(parse_number(text, separator, &read)) << text;
      // The decimal the text shows, correctly rounded to extended by glibc.
      const long double shown = std::strtold(with_separator(text, '.').c_str(), nullptr);
      // The gap from the shown value to the next extended above it. The comparison is with the
      // shown decimal, not with d, since 15 digits do not always identify a double.
      const long double ulp = std::nextafter(std::fabs(shown), INFINITY) - std::fabs(shown);
      ASSERT_LE(std::fabs(read - shown), ulp) << text;
    }
  }
}

TEST(IntegerText, RoundsHalvesAwayFromZeroAndReadsBackExactly) {
  struct Case {
    long double value;
    const char* text;
  };
  // A value that rounds to zero loses its sign, so -0.4 gives "0". 2^62 shows all 19 digits, more
  // than the 15 of the general text.
  const Case cases[] = {{3599.5L, "3600"},
                        {-0.4L, "0"},
                        {2.5L, "3"},
                        {-2.5L, "-3"},
                        {2.4999L, "2"},
                        {-0.5L, "-1"},
                        {0, "0"},
                        {-0.0L, "0"},
                        {2044.38L, "2044"},
                        {-1799.99L, "-1800"},
                        {0x1p62L, "4611686018427387904"}};
  for (const Case& c : cases) {
    const std::string text = integer(c.value);
    EXPECT_EQ(text, c.text) << static_cast<double>(c.value);
    // 12345 is the fallback for a text that does not parse. No row has that value, so a failed
    // parse cannot pass for a right one.
    EXPECT_EQ(number_from_text(text, ',', 12345), std::stold(c.text));
  }
}

TEST(NumberFromText, AcceptsExactlyTheGrammar) {
  struct Case {
    const char* text;
    char separator;
    bool number;
    long double value;
  };
  // Spaces around the number are allowed, tabs are not. One side of the separator may be empty,
  // and even a lone separator reads as 0, but an exponent needs a mantissa before it. The value of
  // a rejected row is not compared.
  const Case cases[] = {
      {" 12,5 ", ',', true, 12.5L},
      {"12,5", ',', true, 12.5L},
      {"12.5", '.', true, 12.5L},
      {"12.5", ',', false, 0},  // the other separator
      {"12,5", '.', false, 0},
      {"1.234,5", ',', false, 0},  // thousands separator
      {"1234", '.', true, 1234},
      {"1234", ',', true, 1234},
      {"5E-5", ',', true, 0.00005L},
      {"5E-5", '.', true, 0.00005L},
      {"5e+2", '.', true, 500},
      {"5E", '.', true, 5},  // an exponent without digits counts as zero
      {"5E+", '.', true, 5},
      {"-7", '.', true, -7},
      {"+7", '.', true, 7},
      {",5", ',', true, 0.5L},
      {"5,", ',', true, 5},
      {",", ',', true, 0},
      {"", ',', false, 0},
      {"   ", ',', false, 0},
      {"\t12", ',', false, 0},
      {"12\t", ',', false, 0},
      {"INF", ',', false, 0},
      {"NAN", ',', false, 0},
      {"-INF", '.', false, 0},
      {"E5", '.', false, 0},
      {"+-5", '.', false, 0},
      {"1 2", '.', false, 0},
      {"1e99999", '.', false, 0},  // beyond the extended range
      {"0,00027778", ',', true, 0.00027778L},
      {"1234,56778232", ',', true, 1234.56778232L},
  };
  for (const Case& c : cases) {
    // No row expects -99, so a parse that reports success without storing a value is caught.
    long double value = -99;
    EXPECT_EQ(parse_number(c.text, c.separator, &value), c.number) << '"' << c.text << '"';
    if (c.number) {
      // Exact equality: the parsed value has to match the compiler's own long double literal to
      // the last bit.
      EXPECT_EQ(value, c.value) << c.text;
    }
    // The same grammar through the other entry: a rejected text gives the fallback -1, which no
    // accepted row has as its value.
    EXPECT_EQ(number_from_text(c.text, c.separator, -1), c.number ? c.value : -1);
  }
}

}  // namespace
