// Conversions between extended values and text with the locale's decimal separator.
// Texts are built in caller-provided fixed buffers: nothing here allocates.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace kelvaro {

// Longest text any conversion here writes ("-1.23456789012345E-4951" and the like).
inline constexpr std::size_t kNumberTextCapacity = 32;

// General number text with 15 significant digits: the 18-digit decimal expansion rounded
// half away from zero to 15 digits, trailing zeros dropped; fixed notation for
// 0.0001 <= |v| < 10^15, scientific ("1,5E16", "5E-5") otherwise; "0" for either zero,
// "INF", "-INF" and "NAN". Returns the length written to `out` (no NUL).
std::size_t general_text(long double value, char separator, char* out);

// The general text of a whole number, with a fast path below 10^15 (plain digits).
std::size_t whole_number_text(long double whole, char separator, char* out);

// The plain decimal digits of `value`, with "-" when negative.
std::size_t int64_text(int64_t value, char* out);

// `value` rounded to a whole number, halves away from zero, as plain decimal digits with
// "-" for negative results; a result of zero is "0". No separator, no exponent. Magnitudes
// of 2^63 and more (and NaN, infinities) get their general text instead.
std::size_t integer_text(long double value, char separator, char* out);

// The value of `text` when it is a number: leading spaces, an optional sign, digits with an
// optional separator and fraction (at least a digit or the separator), an optional exponent
// ("E" or "e", optional sign, digits that may be missing), trailing spaces. Digits
// accumulate in extended precision and are scaled by the power of ten under a word with
// all exceptions masked, 64-bit precision and rounding to nearest; the caller's word is
// restored. Returns false for any other text, and for a value outside the extended range.
bool parse_number(std::string_view text, char separator, long double* value);

// parse_number, or `fallback` when the text is not a number.
long double number_from_text(std::string_view text, char separator, long double fallback);

}  // namespace kelvaro
