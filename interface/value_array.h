// Reading and writing the 10-byte extended slots of a ValueArray.
// long double is 12 bytes on i686 and 16 on x86-64, so a slot is never accessed through a
// long double pointer. Each access is one instruction sequence that the compiler cannot
// split: one 10-byte x87 load or store, or one run of integer moves. A trap raised by
// arithmetic around it therefore finds every slot either untouched or whole.
#pragma once

#include <cstdint>
#include <limits>

#include "block_abi.h"

namespace block {

static_assert(std::numeric_limits<long double>::digits == 64,
              "long double must be the x87 80-bit type");

// One slot as memory; may_alias because it overlays the host's byte array.
struct __attribute__((may_alias)) Slot {
  uint8_t bytes[BLOCK_VALUE_SIZE];
};

inline Slot& slot_at(uint8_t* array, unsigned slot) {
  return *reinterpret_cast<Slot*>(array + BLOCK_VALUE_SIZE * slot);
}
inline const Slot& slot_at(const uint8_t* array, unsigned slot) {
  return *reinterpret_cast<const Slot*>(array + BLOCK_VALUE_SIZE * slot);
}

// One fldt. Loading an extended value raises nothing, not even for a signalling NaN.
inline long double load_value(const uint8_t* array, unsigned slot) {
  long double value;
  __asm__("fldt %1" : "=t"(value) : "m"(slot_at(array, slot)));
  return value;
}

// One fstpt of a copy, and `value` handed back through the asm: arithmetic on the result
// cannot start before the slot holds the whole value. st(7) is clobbered to keep a free
// register for the copy.
inline long double store_value(uint8_t* array, unsigned slot, long double value) {
  __asm__ volatile("fld %%st(0)\n\tfstpt %0"
                   : "=m"(slot_at(array, slot)), "+t"(value)
                   :
                   : "st(7)", "memory");
  return value;
}

// Ten zero bytes (positive zero).
inline void store_zero(uint8_t* array, unsigned slot) {
  __asm__ volatile(
      "movl $0, (%0)\n\t"
      "movl $0, 4(%0)\n\t"
      "movw $0, 8(%0)"
      :
      : "r"(slot_at(array, slot).bytes)
      : "memory");
}

// Copies a value unchanged, all ten bytes, whatever they encode.
inline void copy_value(uint8_t* to, unsigned to_slot, const uint8_t* from, unsigned from_slot) {
  uint32_t scratch;
  __asm__ volatile(
      "movl (%2), %0\n\t"
      "movl %0, (%1)\n\t"
      "movl 4(%2), %0\n\t"
      "movl %0, 4(%1)\n\t"
      "movw 8(%2), %w0\n\t"
      "movw %w0, 8(%1)"
      : "=&r"(scratch)
      : "r"(slot_at(to, to_slot).bytes), "r"(slot_at(from, from_slot).bytes)
      : "memory");
}

}  // namespace block
