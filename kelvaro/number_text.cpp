#include "number_text.h"

#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "x87.h"

namespace kelvaro {
namespace {

constexpr int kExpansionDigits = 18;
constexpr int kSignificantDigits = 15;

// 10^15 and 2^63 as extended values, both exact.
constexpr long double kFixedLimit = 1e15L;
constexpr long double kInt64Limit = 0x1p63L;

std::size_t write_unsigned(uint64_t magnitude, bool negative, char* out) {
  char digits[20];
  int count = 0;
  do {
    digits[count++] = static_cast<char>('0' + magnitude % 10);
    magnitude /= 10;
  } while (magnitude != 0);
  std::size_t length = 0;
  if (negative) out[length++] = '-';
  while (count > 0) out[length++] = digits[--count];
  return length;
}

std::size_t write_literal(const char* text, char* out) {
  const std::size_t length = std::strlen(text);
  std::memcpy(out, text, length);
  return length;
}

// The quiet comparisons below never raise the invalid-operation exception for a NaN.
bool is_nan(long double v) { return __builtin_isunordered(v, v); }
bool is_infinite(long double v) { return __builtin_isinf(v); }

}  // namespace

std::size_t general_text(long double value, char separator, char* out) {
  if (is_nan(value)) return write_literal("NAN", out);
  const bool negative = std::signbit(value);
  if (is_infinite(value)) return write_literal(negative ? "-INF" : "INF", out);
  if (value == 0) return write_literal("0", out);

  // The correctly rounded 18-digit expansion: "d.ddddddddddddddddde±x", from the C99
  // printf (exact for extended values; in the DLL mingw's own, not msvcrt's). It rounds
  // in the current rounding mode, so it runs under rounding to nearest with every
  // exception masked, and the caller's word is restored.
  char expansion[48];
  const long double magnitude = negative ? -value : value;
  const int written = block::with_masked_nearest([&] {
    return std::snprintf(expansion, sizeof expansion, "%.*Le", kExpansionDigits - 1, magnitude);
  });
  const char* const end = expansion + written;
  char digits[kExpansionDigits];
  digits[0] = expansion[0];
  std::memcpy(digits + 1, expansion + 2, kExpansionDigits - 1);
  // The exponent after "e", which always carries its sign.
  const char* sign = expansion + kExpansionDigits + 2;
  int exponent = 0;
  std::from_chars(sign + 1, end, exponent);
  if (*sign == '-') exponent = -exponent;

  // Round to 15 digits, halves away from zero, on the expansion's digits.
  int count = kSignificantDigits;
  if (digits[kSignificantDigits] >= '5') {
    int i = kSignificantDigits - 1;
    while (i >= 0 && digits[i] == '9') digits[i--] = '0';
    if (i >= 0) {
      ++digits[i];
    } else {
      digits[0] = '1';
      count = 1;
      ++exponent;
    }
  }
  while (count > 1 && digits[count - 1] == '0') --count;

  // e with value = 0.d1d2... x 10^e.
  const int e = exponent + 1;
  std::size_t length = 0;
  if (negative) out[length++] = '-';
  if (e >= -3 && e <= 15) {
    if (e > 0) {
      for (int i = 0; i < e; ++i) out[length++] = i < count ? digits[i] : '0';
      if (count > e) {
        out[length++] = separator;
        for (int i = e; i < count; ++i) out[length++] = digits[i];
      }
    } else {
      out[length++] = '0';
      out[length++] = separator;
      for (int i = 0; i < -e; ++i) out[length++] = '0';
      for (int i = 0; i < count; ++i) out[length++] = digits[i];
    }
    return length;
  }
  out[length++] = digits[0];
  if (count > 1) {
    out[length++] = separator;
    for (int i = 1; i < count; ++i) out[length++] = digits[i];
  }
  out[length++] = 'E';
  const int shown = e - 1;
  return length +
         write_unsigned(static_cast<uint64_t>(shown < 0 ? -shown : shown), shown < 0, out + length);
}

std::size_t whole_number_text(long double whole, char separator, char* out) {
  if (__builtin_isless(__builtin_fabsl(whole), kFixedLimit)) {
    // Whole and below 10^15: one fistp is exact whatever the rounding mode.
    return int64_text(block::round_to_int64(whole), out);
  }
  return general_text(whole, separator, out);
}

std::size_t int64_text(int64_t value, char* out) {
  const bool negative = value < 0;
  return write_unsigned(negative ? 0 - static_cast<uint64_t>(value) : static_cast<uint64_t>(value),
                        negative, out);
}

std::size_t integer_text(long double value, char separator, char* out) {
  long double whole = block::whole_part(value);
  if (__builtin_isgreaterequal(__builtin_fabsl(value - whole), 0.5L)) whole += value < 0 ? -1 : 1;
  if (__builtin_isless(__builtin_fabsl(whole), kInt64Limit)) {
    return int64_text(block::round_to_int64(whole), out);  // either zero gives "0"
  }
  // 2^63 and more, NaN and infinities lie beyond the steps this text is made for.
  return general_text(whole, separator, out);
}

namespace {

// 10^n as the extended value nearest to it: exact up to 10^27, correctly rounded above.
long double power_of_ten(int n) {
  static constexpr long double kExact[] = {1e0L,  1e1L,  1e2L,  1e3L,  1e4L,  1e5L,  1e6L,
                                           1e7L,  1e8L,  1e9L,  1e10L, 1e11L, 1e12L, 1e13L,
                                           1e14L, 1e15L, 1e16L, 1e17L, 1e18L, 1e19L, 1e20L,
                                           1e21L, 1e22L, 1e23L, 1e24L, 1e25L, 1e26L, 1e27L};
  if (n < static_cast<int>(std::size(kExact))) return kExact[n];
  char text[16] = "1e";
  std::to_chars(text + 2, text + sizeof text - 1, n);
  return std::strtold(text, nullptr);
}

struct ParsedDigits {
  long double mantissa = 0;  // the digits as an integer, accumulated in extended precision
  int scale = 0;             // the power of ten to apply
  bool negative = false;
};

bool is_digit(char c) { return c >= '0' && c <= '9'; }

bool scan(std::string_view text, char separator, ParsedDigits* parsed) {
  std::size_t i = 0;
  const std::size_t n = text.size();
  while (i < n && text[i] == ' ') ++i;
  if (i < n && (text[i] == '+' || text[i] == '-')) parsed->negative = text[i++] == '-';
  bool seen = false;
  while (i < n && is_digit(text[i])) {
    parsed->mantissa = parsed->mantissa * 10 + (text[i++] - '0');
    seen = true;
  }
  if (i < n && text[i] == separator) {
    ++i;
    seen = true;
    while (i < n && is_digit(text[i])) {
      parsed->mantissa = parsed->mantissa * 10 + (text[i++] - '0');
      --parsed->scale;
    }
  }
  if (!seen) return false;
  if (i < n && (text[i] == 'E' || text[i] == 'e')) {
    ++i;
    bool negative_exponent = false;
    if (i < n && (text[i] == '+' || text[i] == '-')) negative_exponent = text[i++] == '-';
    int exponent = 0;
    while (i < n && is_digit(text[i])) {
      if (exponent < 100000) exponent = exponent * 10 + (text[i] - '0');
      ++i;
    }
    parsed->scale += negative_exponent ? -exponent : exponent;
  }
  while (i < n && text[i] == ' ') ++i;
  return i == n;
}

}  // namespace

bool parse_number(std::string_view text, char separator, long double* value) {
  struct Outcome {
    bool ok;
    long double value;
  };
  const Outcome outcome = block::with_masked_nearest([&]() -> Outcome {
    ParsedDigits parsed;
    if (!scan(text, separator, &parsed)) return {false, 0};
    long double result = parsed.mantissa;
    if (result != 0 && parsed.scale != 0) {
      result = parsed.scale > 0 ? result * power_of_ten(parsed.scale)
                                : result / power_of_ten(-parsed.scale);
    }
    if (is_infinite(result)) return {false, 0};
    return {true, parsed.negative ? -result : result};
  });
  if (outcome.ok) *value = outcome.value;
  return outcome.ok;
}

long double number_from_text(std::string_view text, char separator, long double fallback) {
  long double value;
  return parse_number(text, separator, &value) ? value : fallback;
}

}  // namespace kelvaro
