#include "number_format.h"

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "shortest_digits.h"

namespace blockhost {
namespace {

// 21 significant digits tell every pair of extended values apart.
constexpr int kMostDigits = 21;

bool reads_back(const char* text, long double value) {
  return std::strtold(text, nullptr) == value;
}

}  // namespace

ValueBytes bytes_of(long double value) {
  ValueBytes bytes;
  std::memcpy(bytes.data(), &value, bytes.size());
  return bytes;
}

long double value_of(const ValueBytes& bytes) {
  long double value = 0;
  std::memcpy(&value, bytes.data(), bytes.size());
  return value;
}

namespace {

// The digits laid out as the trace shows a number.
std::string number_text(const DecimalDigits& decimal) {
  const std::string sign = decimal.negative ? "-" : "";
  const std::string& digits = decimal.digits;
  const int exponent = decimal.exponent;
  // Plain notation for exponents from -5 to 20, unless it would be twenty plain digits,
  // which read as an exact form.
  const int length = static_cast<int>(digits.size());
  const bool plain =
      exponent >= -5 && exponent < 21 && !(exponent == 19 && length <= 20 && sign.empty());
  if (!plain) {
    std::string mantissa = digits.substr(0, 1);
    if (length > 1) mantissa += "." + digits.substr(1);
    char tail[16];
    std::snprintf(tail, sizeof tail, "e%+03d", exponent);
    return sign + mantissa + tail;
  }
  if (exponent < 0) return sign + "0." + std::string(-exponent - 1, '0') + digits;
  if (exponent + 1 >= length) return sign + digits + std::string(exponent + 1 - length, '0');
  return sign + digits.substr(0, exponent + 1) + "." + digits.substr(exponent + 1);
}

}  // namespace

std::string format_number_by_search(const ValueBytes& bytes) {
  const long double value = value_of(bytes);
  if (std::isnan(value)) return "nan";
  if (std::isinf(value)) return value < 0 ? "-inf" : "inf";
  // Reading back is monotonic in the digits (more digits land closer), so the shortest
  // length is found by bisection: about five conversions instead of up to 21.
  char text[64];
  int low = 1, high = kMostDigits;
  while (low < high) {
    const int middle = (low + high) / 2;
    std::snprintf(text, sizeof text, "%.*Le", middle - 1, value);
    if (reads_back(text, value)) {
      high = middle;
    } else {
      low = middle + 1;
    }
  }
  std::snprintf(text, sizeof text, "%.*Le", low - 1, value);
  // text is [-]d[.ddd]e[+-]XX: the digits and the decimal exponent.
  DecimalDigits decimal;
  const char* p = text;
  if (*p == '-') {
    decimal.negative = true;
    ++p;
  }
  for (; *p != 'e'; ++p) {
    if (*p != '.') decimal.digits += *p;
  }
  decimal.exponent = std::atoi(p + 1);
  return number_text(decimal);
}

const std::string& format_number(const ValueBytes& bytes) {
  // The last few values seen: a trace repeats an input or an output row after row. Only
  // the main thread formats.
  struct Cached {
    ValueBytes bytes;
    std::string text;
  };
  static Cached cache[16];
  static unsigned used = 0, next = 0;
  for (unsigned i = 0; i < used; ++i) {
    if (cache[i].bytes == bytes) return cache[i].text;
  }
  DecimalDigits decimal;
  Cached& kept = cache[next];
  kept.bytes = bytes;
  kept.text =
      shortest_digits(bytes, &decimal) ? number_text(decimal) : format_number_by_search(bytes);
  next = (next + 1) % 16;
  if (used < 16) ++used;
  return kept.text;
}

std::string exact_text(const ValueBytes& bytes) {
  std::string text;
  write_exact_text(bytes, &text);
  return text;
}

void write_exact_text(const ValueBytes& bytes, std::string* into) {
  static const char kDigits[] = "0123456789ABCDEF";
  into->resize(2 * bytes.size());
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    (*into)[2 * i] = kDigits[bytes[i] >> 4];
    (*into)[2 * i + 1] = kDigits[bytes[i] & 15];
  }
}

bool parse_exact_text(const std::string& text, ValueBytes* bytes) {
  if (text.size() != 2 * bytes->size()) return false;
  auto digit = [](char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return -1;
  };
  ValueBytes parsed;
  for (std::size_t i = 0; i < parsed.size(); ++i) {
    const int high = digit(text[2 * i]), low = digit(text[2 * i + 1]);
    if (high < 0 || low < 0) return false;
    parsed[i] = static_cast<uint8_t>(high * 16 + low);
  }
  *bytes = parsed;
  return true;
}

bool parse_number_cell(const std::string& text, long double* value) {
  ValueBytes bytes;
  if (parse_exact_text(text, &bytes)) {
    *value = value_of(bytes);
    return true;
  }
  if (text.empty()) return false;
  char* end = nullptr;
  errno = 0;
  *value = std::strtold(text.c_str(), &end);
  return end == text.c_str() + text.size();
}

}  // namespace blockhost
