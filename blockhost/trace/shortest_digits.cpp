#include "shortest_digits.h"

#include <cstring>

namespace blockhost {
namespace {

// A non-negative integer of up to kLimbs 32-bit limbs, lowest first. An extended value and
// its rounding boundaries, scaled by powers of 2 and 10 to whole numbers, need about 16 600
// bits at the ends of the exponent range.
class BigNum {
 public:
  static constexpr int kLimbs = 560;

  void set(uint64_t value) {
    size_ = 0;
    while (value != 0) {
      limbs_[size_++] = static_cast<uint32_t>(value);
      value >>= 32;
    }
  }
  void assign(const BigNum& other) {
    size_ = other.size_;
    std::memcpy(limbs_, other.limbs_, sizeof(uint32_t) * static_cast<std::size_t>(size_));
  }
  bool is_zero() const { return size_ == 0; }

  void multiply(uint32_t factor) {
    uint64_t carry = 0;
    for (int i = 0; i < size_; ++i) {
      const uint64_t product = static_cast<uint64_t>(limbs_[i]) * factor + carry;
      limbs_[i] = static_cast<uint32_t>(product);
      carry = product >> 32;
    }
    if (carry != 0) limbs_[size_++] = static_cast<uint32_t>(carry);
  }
  void multiply_pow10(int n) {
    static constexpr uint32_t kPowers[] = {1,      10,      100,      1000,      10000,
                                           100000, 1000000, 10000000, 100000000, 1000000000};
    for (; n >= 9; n -= 9) multiply(kPowers[9]);
    if (n > 0) multiply(kPowers[n]);
  }
  // *= other, for an `other` of a few limbs.
  void multiply(const BigNum& other) {
    uint32_t result[kLimbs];
    std::memset(result, 0, sizeof(uint32_t) * static_cast<std::size_t>(size_ + other.size_));
    for (int j = 0; j < other.size_; ++j) {
      uint64_t carry = 0;
      for (int i = 0; i < size_; ++i) {
        const uint64_t sum =
            static_cast<uint64_t>(limbs_[i]) * other.limbs_[j] + result[i + j] + carry;
        result[i + j] = static_cast<uint32_t>(sum);
        carry = sum >> 32;
      }
      result[size_ + j] = static_cast<uint32_t>(carry);
    }
    size_ += other.size_;
    std::memcpy(limbs_, result, sizeof(uint32_t) * static_cast<std::size_t>(size_));
    trim();
  }
  void shift_left(int bits) {
    if (size_ == 0 || bits == 0) return;
    const int limbs = bits / 32, rest = bits % 32;
    if (rest != 0) {
      uint32_t carry = 0;
      for (int i = 0; i < size_; ++i) {
        const uint32_t next = limbs_[i] >> (32 - rest);
        limbs_[i] = (limbs_[i] << rest) | carry;
        carry = next;
      }
      if (carry != 0) limbs_[size_++] = carry;
    }
    if (limbs != 0) {
      std::memmove(limbs_ + limbs, limbs_, sizeof(uint32_t) * static_cast<std::size_t>(size_));
      std::memset(limbs_, 0, sizeof(uint32_t) * static_cast<std::size_t>(limbs));
      size_ += limbs;
    }
  }
  void add(uint32_t value) {
    for (int i = 0; value != 0; ++i) {
      if (i == size_) limbs_[size_++] = 0;
      const uint64_t sum = static_cast<uint64_t>(limbs_[i]) + value;
      limbs_[i] = static_cast<uint32_t>(sum);
      value = static_cast<uint32_t>(sum >> 32);
    }
  }
  void add(const BigNum& other) {
    uint64_t carry = 0;
    const int longest = size_ > other.size_ ? size_ : other.size_;
    for (int i = 0; i < longest; ++i) {
      const uint64_t sum = static_cast<uint64_t>(i < size_ ? limbs_[i] : 0) +
                           (i < other.size_ ? other.limbs_[i] : 0) + carry;
      limbs_[i] = static_cast<uint32_t>(sum);
      carry = sum >> 32;
    }
    size_ = longest;
    if (carry != 0) limbs_[size_++] = static_cast<uint32_t>(carry);
  }
  // -= other; the number must be at least `other`.
  void subtract(const BigNum& other) {
    uint32_t borrow = 0;
    for (int i = 0; i < size_; ++i) {
      const uint64_t take = static_cast<uint64_t>(i < other.size_ ? other.limbs_[i] : 0) + borrow;
      borrow = limbs_[i] < take ? 1 : 0;
      limbs_[i] = static_cast<uint32_t>(limbs_[i] - take);
    }
    trim();
  }
  friend int compare(const BigNum& a, const BigNum& b) {
    if (a.size_ != b.size_) return a.size_ < b.size_ ? -1 : 1;
    for (int i = a.size_ - 1; i >= 0; --i) {
      if (a.limbs_[i] != b.limbs_[i]) return a.limbs_[i] < b.limbs_[i] ? -1 : 1;
    }
    return 0;
  }

 private:
  void trim() {
    while (size_ > 0 && limbs_[size_ - 1] == 0) --size_;
  }

  uint32_t limbs_[kLimbs];
  int size_ = 0;
};

constexpr int kMostDigits = 21;  // tell every pair of extended values apart

// What follows the first kMostDigits digits.
struct Rest {
  int against_half = 0;  // -1, 0 or 1: below, at or above half a unit of the last digit
  bool nonzero = false;
};

int bit_length(uint64_t value) {
  int bits = 0;
  for (; value != 0; value >>= 1) ++bits;
  return bits;
}

// The value m * 2^e and its rounding interval, all over one denominator and scaled by
// 10^-exponent so that value / denominator lies in [1, 10): the digits come from repeated
// subtraction, the candidates are held against the interval's ends.
class Scaled {
 public:
  Scaled(uint64_t m, int e, bool lower_gap_halved) {
    // value = 4m * 2^(e-2), high end = (4m + 2) * 2^(e-2), low end = (4m - 2 or - 1) ...
    int decimal = static_cast<int>((bit_length(m) - 1 + e) * 0.30102999566398119521);
    if (bit_length(m) - 1 + e < 0) --decimal;  // the estimate truncates toward zero
    // The scale all three share, built once: the long part of the work at the ends of the
    // exponent range.
    const int twos = e - 2;
    BigNum scale, factor;
    scale.set(1);
    if (twos > 0) scale.shift_left(twos);
    if (decimal < 0) scale.multiply_pow10(-decimal);
    value_.assign(scale);
    factor.set(m);
    value_.multiply(factor);
    value_.shift_left(2);
    high_.assign(value_);
    high_.add(scale);
    high_.add(scale);
    low_.assign(value_);
    low_.subtract(scale);
    if (!lower_gap_halved) low_.subtract(scale);
    denominator_.set(1);
    if (twos < 0) denominator_.shift_left(-twos);
    if (decimal > 0) denominator_.multiply_pow10(decimal);
    // The estimate is at most one too high or too low.
    BigNum ten_denominators;
    for (;;) {
      ten_denominators.assign(denominator_);
      ten_denominators.multiply(10);
      if (compare(value_, ten_denominators) >= 0) {
        denominator_.assign(ten_denominators);
        ++decimal;
      } else if (compare(value_, denominator_) < 0) {
        for (BigNum* n : {&value_, &high_, &low_}) n->multiply(10);
        --decimal;
      } else {
        break;
      }
    }
    exponent_ = decimal;
  }

  // The first kMostDigits digits, and what follows them.
  void digits(char* out, Rest* after) const {
    BigNum rest;
    rest.assign(value_);
    for (int i = 0; i < kMostDigits; ++i) {
      if (i > 0) rest.multiply(10);
      int digit = 0;
      while (compare(rest, denominator_) >= 0) {
        rest.subtract(denominator_);
        ++digit;
      }
      out[i] = static_cast<char>('0' + digit);
    }
    after->nonzero = !rest.is_zero();
    rest.shift_left(1);
    after->against_half = compare(rest, denominator_);
  }

  // Whether digits * 10^(exponent + 1 - count) lies within the interval (its ends
  // included when `ends_included`).
  bool within(const char* digits, int count, int exponent, bool ends_included) const {
    BigNum candidate;
    candidate.set(0);
    for (int i = 0; i < count; ++i) {
      candidate.multiply(10);
      candidate.add(static_cast<uint32_t>(digits[i] - '0'));
    }
    // candidate * 10^shift against end / denominator, as whole numbers.
    const int shift = exponent + 1 - count - exponent_;
    BigNum left, end;
    left.assign(denominator_);
    left.multiply(candidate);
    if (shift > 0) left.multiply_pow10(shift);
    for (const bool upper : {true, false}) {
      end.assign(upper ? high_ : low_);
      if (shift < 0) end.multiply_pow10(-shift);
      const int order = compare(left, end);
      if (order == 0 ? !ends_included : (upper ? order > 0 : order < 0)) return false;
    }
    return true;
  }

  int exponent() const { return exponent_; }

 private:
  BigNum value_, high_, low_, denominator_;
  int exponent_ = 0;
};

// The first `count` digits rounded to nearest, ties to even, by the digits after them and
// the rest. A carry out of the first digit makes "1" and zeros and raises the exponent.
void round_digits(const char* all, int count, const Rest& rest, char* rounded, int* exponent) {
  std::memcpy(rounded, all, static_cast<std::size_t>(count));
  const bool odd = (all[count - 1] - '0') % 2 == 1;
  bool up;
  if (count == kMostDigits) {
    up = rest.against_half > 0 || (rest.against_half == 0 && odd);
  } else {
    const int next = all[count] - '0';
    bool more = rest.nonzero;
    for (int i = count + 1; i < kMostDigits; ++i) more |= all[i] != '0';
    up = next > 5 || (next == 5 && (more || odd));
  }
  if (!up) return;
  int i = count - 1;
  while (i >= 0 && rounded[i] == '9') rounded[i--] = '0';
  if (i >= 0) {
    ++rounded[i];
  } else {
    rounded[0] = '1';
    ++*exponent;
  }
}

}  // namespace

bool shortest_digits(const ValueBytes& bytes, DecimalDigits* out) {
  uint64_t m;
  std::memcpy(&m, bytes.data(), 8);
  const unsigned sign_exponent = bytes[8] | (bytes[9] << 8);
  const unsigned biased = sign_exponent & 0x7FFF;
  const bool integer_bit = (m >> 63) != 0;
  // Only what the x87 produces: normals (integer bit set), denormals and zeros (clear).
  if (biased == 0x7FFF || (biased == 0) == integer_bit) return false;
  out->negative = (sign_exponent & 0x8000) != 0;
  if (m == 0) {
    out->digits = "0";
    out->exponent = 0;
    return true;
  }
  const int e = (biased == 0 ? 1 : static_cast<int>(biased)) - 16383 - 63;
  // A whole number below 2^64 (counts, indexes, hours and minutes): its own digits without
  // the trailing zeros. A step of less than half its last digit's unit could only move it
  // by less than one, which no whole number of fewer digits does.
  if (e > -64 && e <= 0 && (m & ((uint64_t{1} << -e) - 1)) == 0) {
    std::string digits = std::to_string(m >> -e);
    const int exponent = static_cast<int>(digits.size()) - 1;
    while (digits.size() > 1 && digits.back() == '0') digits.pop_back();
    out->digits = std::move(digits);
    out->exponent = exponent;
    return true;
  }
  // Below a power of two the next value down is half as far, but not below the smallest
  // normal, whose neighbour is the largest denormal.
  const bool lower_gap_halved = m == (uint64_t{1} << 63) && biased > 1;
  const Scaled scaled(m, e, lower_gap_halved);
  char all[kMostDigits];
  Rest rest;
  scaled.digits(all, &rest);
  // Round to nearest even reads a value at an end of its interval back to it when its
  // last bit is 0.
  const bool ends_included = (m & 1) == 0;
  // Bisection over the count of digits, as reading back gets no worse with more digits.
  char rounded[kMostDigits];
  int low = 1, high = kMostDigits;
  while (low < high) {
    const int middle = (low + high) / 2;
    int exponent = scaled.exponent();
    round_digits(all, middle, rest, rounded, &exponent);
    if (scaled.within(rounded, middle, exponent, ends_included)) {
      high = middle;
    } else {
      low = middle + 1;
    }
  }
  int exponent = scaled.exponent();
  round_digits(all, low, rest, rounded, &exponent);
  out->digits.assign(rounded, static_cast<std::size_t>(low));
  out->exponent = exponent;
  return true;
}

}  // namespace blockhost
