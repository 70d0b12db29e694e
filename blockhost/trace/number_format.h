// Numbers as blockhost's trace shows them and reads them back from a reference trace.
#pragma once

#include <array>
#include <cstdint>
#include <string>

namespace blockhost {

// The 10 bytes of an extended value, lowest address first.
using ValueBytes = std::array<uint8_t, 10>;

// The shortest decimal text that reads back (strtold) to the same extended value: "0.7" for
// the extended value nearest 0.7, "0.69999999999999995559" for the double nearest it. Not
// numbers give "nan", "inf" and "-inf"; -0 gives "-0". Never twenty plain digits, so it
// cannot be taken for an exact form. The text stays valid for the next 15 calls (a trace
// repeats its values: the last few are kept formatted).
const std::string& format_number(const ValueBytes& bytes);

// The same text found by searching through the C run time: the shortest count of digits
// whose correctly rounded printf text strtold reads back to the value. Slow (about five
// conversions each way); the reference format_number is tested against.
std::string format_number_by_search(const ValueBytes& bytes);

// The 20 hex digits of the 10 bytes in memory order ("0000000000000080FF3F" is 1.0): the
// exact form, which keeps NaN payloads, signs and invalid encodings.
std::string exact_text(const ValueBytes& bytes);
// The same in `*into`, in place of what it held.
void write_exact_text(const ValueBytes& bytes, std::string* into);

// True when `text` is an exact form: 20 hex digits, nothing else.
bool parse_exact_text(const std::string& text, ValueBytes* bytes);

// A trace cell as a number: the exact form, or a decimal, "inf", "-inf" or "nan".
bool parse_number_cell(const std::string& text, long double* value);

ValueBytes bytes_of(long double value);
long double value_of(const ValueBytes& bytes);

}  // namespace blockhost
