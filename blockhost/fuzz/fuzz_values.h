// The random inputs of `blockhost fuzz`: a seeded generator whose sequence is the same on
// every machine, hostile and ordinary extended values, and hostile texts.
#pragma once

#include <cstdint>
#include <string>

#include "number_format.h"

namespace blockhost {

// splitmix64: fully specified, so a seed gives the same run everywhere (the standard
// library's distributions are not).
class FuzzRandom {
 public:
  explicit FuzzRandom(uint64_t seed) : state_(seed) {}
  uint64_t next() {
    uint64_t z = (state_ += 0x9E3779B97F4A7C15ull);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    return z ^ (z >> 31);
  }
  // 0 .. n-1 (n > 0).
  uint64_t below(uint64_t n) { return next() % n; }
  bool percent(unsigned chance) { return below(100) < chance; }

 private:
  uint64_t state_;
};

// An extended value from its sign-and-exponent word and its 64-bit significand.
ValueBytes extended_bytes(uint16_t sign_exponent, uint64_t significand);

// A value a host should not send but a block must survive: NaNs (quiet, signalling, with
// payloads), infinities, denormals, pseudo-denormals, unnormals, pseudo-NaNs and
// pseudo-infinities, zeros of both signs, 2^63 and beyond, the largest and smallest
// values, and random bit patterns.
ValueBytes hostile_value(FuzzRandom& random);

// A value a host might send: small whole numbers and moderate decimals of either sign.
ValueBytes ordinary_value(FuzzRandom& random);

// A text input: empty, 1 to 5 000 bytes from 0x01 to 0xFF. Without "\", "/" and ":", so
// that a block which makes a file name of it stays in its own folder.
std::string hostile_text(FuzzRandom& random);

}  // namespace blockhost
