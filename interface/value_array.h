// Reading and writing the 10-byte extended slots of a ValueArray.
// long double is 12 bytes on i686 and 16 on x86-64, so slots are copied byte for byte and
// never accessed through a cast pointer.
#pragma once

#include <cstdint>
#include <cstring>

#include "block_abi.h"

namespace block {

static_assert(sizeof(long double) >= BLOCK_VALUE_SIZE, "long double must be the x87 type");

inline long double load_value(const uint8_t* array, unsigned slot) {
  long double value = 0;
  std::memcpy(&value, array + BLOCK_VALUE_SIZE * slot, BLOCK_VALUE_SIZE);
  return value;
}

inline void store_value(uint8_t* array, unsigned slot, long double value) {
  std::memcpy(array + BLOCK_VALUE_SIZE * slot, &value, BLOCK_VALUE_SIZE);
}

// Stores a zero as ten zero bytes (positive zero).
inline void store_zero(uint8_t* array, unsigned slot) {
  std::memset(array + BLOCK_VALUE_SIZE * slot, 0, BLOCK_VALUE_SIZE);
}

// Copies a value unchanged, all ten bytes.
inline void copy_value(uint8_t* to, unsigned to_slot, const uint8_t* from, unsigned from_slot) {
  std::memcpy(to + BLOCK_VALUE_SIZE * to_slot, from + BLOCK_VALUE_SIZE * from_slot,
              BLOCK_VALUE_SIZE);
}

}  // namespace block
