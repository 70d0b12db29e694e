// The shortest decimal digits of an extended value that read back to it, found exactly in
// integer arithmetic: no text goes through the C run time's printf or strtold.
#pragma once

#include <string>

#include "number_format.h"

namespace blockhost {

struct DecimalDigits {
  bool negative = false;
  std::string digits;  // significant digits, the first not 0 (or "0" for zero)
  int exponent = 0;    // of the first digit: the value is 0.d1d2... * 10^(exponent + 1)
};

// For a finite value in a canonical encoding (normal, denormal or zero): the fewest digits
// k such that the value rounded correctly to k significant digits (ties to even) reads
// back to the same value under round-to-nearest-even, and those digits. False for NaNs,
// infinities and the encodings the x87 does not produce (unnormals, pseudo-denormals,
// pseudo-NaNs): the caller formats those another way.
bool shortest_digits(const ValueBytes& bytes, DecimalDigits* out);

}  // namespace blockhost
