// Shared helpers of the DLL tests: where the DLLs lie, value arrays, and exact comparison
// of extended values.
#pragma once

#include <gtest/gtest.h>
#include <windows.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "block_abi.h"
#include "block_calls.h"
#include "block_library.h"
#include "value_array.h"

namespace test {

// The built DLLs lie beside the test program.
inline std::string dll_path(const char* name) {
  char path[MAX_PATH];
  const DWORD length = GetModuleFileNameA(nullptr, path, MAX_PATH);
  std::string folder(path, length);
  return folder.substr(0, folder.find_last_of("\\/") + 1) + name;
}

// The locale separator this test run expects, set by the test registration.
inline char expected_separator() {
  const char* value = std::getenv("BLOCK_EXPECT_SEPARATOR");
  return value && *value ? *value : '.';
}

// A number text written with a point, in the locale's separator.
inline std::string with_locale_separator(std::string text) {
  for (char& c : text) {
    if (c == '.') c = expected_separator();
  }
  return text;
}

// A ValueArray of `slots` values, every byte set to `fill` so that untouched bytes show.
inline std::vector<uint8_t> value_array(unsigned slots, uint8_t fill = 0xA5) {
  return std::vector<uint8_t>(slots * BLOCK_VALUE_SIZE, fill);
}

inline long double get(const std::vector<uint8_t>& array, unsigned slot) {
  return block::load_value(array.data(), slot);
}

inline void put(std::vector<uint8_t>& array, unsigned slot, long double value) {
  block::store_value(array.data(), slot, value);
}

// The ten bytes of an extended value, for bit-exact comparison (signed zeros, NaNs).
inline std::vector<uint8_t> bits(long double value) {
  std::vector<uint8_t> bytes(BLOCK_VALUE_SIZE);
  std::memcpy(bytes.data(), &value, BLOCK_VALUE_SIZE);
  return bytes;
}

inline std::vector<uint8_t> slot_bits(const std::vector<uint8_t>& array, unsigned slot) {
  return std::vector<uint8_t>(array.begin() + BLOCK_VALUE_SIZE * slot,
                              array.begin() + BLOCK_VALUE_SIZE * (slot + 1));
}

// The test thread's own x87 control word, for arithmetic that expects what a block computes
// under a host's word.
inline uint16_t read_word() {
  uint16_t word;
  __asm__ volatile("fnstcw %0" : "=m"(word));
  return word;
}
inline void load_word(uint16_t word) { __asm__ volatile("fldcw %0" : : "m"(word) : "memory"); }

// A value from its ten bytes: signalling NaNs and other encodings a literal cannot give.
inline long double from_bits(const std::vector<uint8_t>& bytes) {
  long double value = 0;
  std::memcpy(&value, bytes.data(), BLOCK_VALUE_SIZE);
  return value;
}
inline const std::vector<uint8_t> kSignallingNan = {1, 0, 0, 0, 0, 0, 0, 0x80, 0xFF, 0x7F};

// What a call that may trap wrote: the pieces it writes (slots, text buffers) in the order
// it writes them, as they were before the call, after the same call under a masked word
// (the reference), and after the call under test. Each piece must be untouched or whole,
// and a piece may be written only when every earlier piece that the reference wrote was.
struct WrittenPiece {
  std::string name;
  std::vector<uint8_t> before, reference, got;
};

inline void expect_whole_and_in_order(const std::vector<WrittenPiece>& pieces) {
  bool earlier_all_written = true;
  for (const WrittenPiece& piece : pieces) {
    SCOPED_TRACE(piece.name);
    const bool untouched = piece.got == piece.before;
    const bool whole = piece.got == piece.reference;
    EXPECT_TRUE(untouched || whole) << "part-written";
    if (piece.reference == piece.before) continue;  // the call does not change this piece
    if (whole) {
      EXPECT_TRUE(earlier_all_written) << "written before an earlier piece";
    }
    earlier_all_written = earlier_all_written && whole;
  }
}

}  // namespace test
