// The hours-text edge cases with rounding to nearest, at 64-bit and at 53-bit precision,
// shared by the native tests of the text and the DLL tests of the text outputs.
#pragma once

#include <cstdint>
#include <vector>

namespace test {

// `steps` additions of the hour step 0.00027778 to `start`, one rounding per addition as
// the counter adds them.
inline long double hour_steps(int steps, long double start = 0) {
  volatile long double sum = start;
  for (int i = 0; i < steps; ++i) sum = sum + 0.00027778L;
  return sum;
}

struct HoursTextCase {
  const char* name;
  long double hours;
  const char* text;  // a point stands for the decimal separator
  // At 53-bit precision, where the fraction and the products are rounded to 53 bits; null
  // where it is the same text.
  const char* text53 = nullptr;
};

inline std::vector<HoursTextCase> hours_text_cases() {
  return {
      {"0", 0, "      0:00:00"},
      {"-0", -0.0L, "      0:00:00"},
      {"1 step", hour_steps(1), "      0:00:01"},
      {"59 steps", hour_steps(59), "      0:00:59"},
      {"60 steps", hour_steps(60), "      0:01:00"},
      {"3599 steps", hour_steps(3599), "      0:59:59"},
      {"3600 steps", hour_steps(3600), "      1:00:00"},
      {"12.5", 12.5L, "     12:30:00"},
      {"2.75", 2.75L, "      2:45:00"},
      {"0.999999", 0.999999L, "      0:59:59"},
      {"0.0333332", 0.0333332L, "      0:01:59"},
      {"3.3", 3.3L, "      3:17:59", "      3:18:00"},
      {"7.7", 7.7L, "      7:41:59", "      7:42:00"},
      {"1/3600", 1.0L / 3600, "      0:00:00", "      0:00:01"},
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

// Encodings that are not finite numbers, as their ten bytes (significand low byte first,
// then sign and exponent), and their texts. Signalling NaNs and the encodings the x87
// rejects are among them: the text is chosen without any x87 operation on the value.
struct NotFiniteTextCase {
  const char* name;
  uint8_t bytes[10];
  const char* text;
};

inline std::vector<NotFiniteTextCase> not_finite_text_cases() {
  return {
      {"+inf", {0, 0, 0, 0, 0, 0, 0, 0x80, 0xFF, 0x7F}, "         +INF"},
      {"-inf", {0, 0, 0, 0, 0, 0, 0, 0x80, 0xFF, 0xFF}, "         -INF"},
      {"quiet NaN", {0, 0, 0, 0, 0, 0, 0, 0xC0, 0xFF, 0x7F}, "          NAN"},
      {"negative quiet NaN", {0, 0, 0, 0, 0, 0, 0, 0xC0, 0xFF, 0xFF}, "          NAN"},
      {"signalling NaN", {1, 0, 0, 0, 0, 0, 0, 0x80, 0xFF, 0x7F}, "          NAN"},
      {"pseudo-infinity", {0, 0, 0, 0, 0, 0, 0, 0x00, 0xFF, 0x7F}, "          NAN"},
      {"unnormal", {0, 0, 0, 0, 0, 0, 0, 0x40, 0xFF, 0x3F}, "          NAN"},
  };
}

}  // namespace test
