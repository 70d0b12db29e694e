#include "fuzz_values.h"

#include <cstring>

namespace blockhost {

ValueBytes extended_bytes(uint16_t sign_exponent, uint64_t significand) {
  ValueBytes bytes;
  std::memcpy(bytes.data(), &significand, 8);
  std::memcpy(bytes.data() + 8, &sign_exponent, 2);
  return bytes;
}

ValueBytes hostile_value(FuzzRandom& random) {
  constexpr uint64_t kIntegerBit = 1ull << 63;
  const uint16_t sign = random.percent(50) ? 0x8000 : 0;
  switch (random.below(16)) {
    case 0:
      return extended_bytes(sign | 0x7FFF, kIntegerBit | (1ull << 62));  // quiet NaN
    case 1:
      return extended_bytes(sign | 0x7FFF, kIntegerBit | 1);  // signalling
    case 2:                                                   // a NaN with a random payload
      return extended_bytes(sign | 0x7FFF, kIntegerBit | (random.next() >> 1) | 1);
    case 3:
      return extended_bytes(sign | 0x7FFF, kIntegerBit);  // infinity
    case 4:
      return extended_bytes(sign, 1 + random.below(1000));  // denormal
    case 5:
      return extended_bytes(sign, kIntegerBit | random.below(1000));  // pseudo-denormal
    case 6:  // unnormal: the integer bit clear under a normal exponent
      return extended_bytes(sign | static_cast<uint16_t>(1 + random.below(0x7FFE)),
                            random.next() >> 1);
    case 7:
      return extended_bytes(sign | 0x7FFF, random.next() >> 1);  // pseudo-NaN, -infinity
    case 8:
      return extended_bytes(sign, 0);  // ±0
    case 9:
      return extended_bytes(sign | 0x403E, kIntegerBit);  // 2^63
    case 10:                                              // 2^64 to 2^16383
      return extended_bytes(sign | static_cast<uint16_t>(0x403F + random.below(0x7FFE - 0x403F)),
                            kIntegerBit | (random.next() >> 1));
    case 11:
      return extended_bytes(sign | 0x7FFE, ~0ull);  // the largest value
    case 12:
      return extended_bytes(sign | 0x0001, kIntegerBit);  // the smallest normal value
    case 13:
      return extended_bytes(sign | 0x403D, ~0ull);  // just below 2^63
    default: {                                      // random bits
      const uint64_t low = random.next();
      return extended_bytes(static_cast<uint16_t>(random.next()), low);
    }
  }
}

ValueBytes ordinary_value(FuzzRandom& random) {
  long double value = static_cast<long double>(random.below(11));
  if (random.percent(30)) value = static_cast<long double>(random.below(2000001)) / 1000 - 1000;
  return bytes_of(value);
}

std::string hostile_text(FuzzRandom& random) {
  static const std::size_t kLengths[] = {0, 1, 2, 3, 8, 13, 40, 255, 259, 260, 1000, 5000};
  std::size_t length = kLengths[random.below(sizeof kLengths / sizeof kLengths[0])];
  if (random.percent(30)) length = 1 + random.below(5000);
  std::string text;
  while (text.size() < length) {
    const char c = static_cast<char>(1 + random.below(255));
    if (c != '\\' && c != '/' && c != ':') text += c;
  }
  return text;
}

}  // namespace blockhost
