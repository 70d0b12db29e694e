// The x87 control words hosts run blocks under, and the sizes of what a host passes, named
// once for the importer, blockhost and the tests.
#pragma once

#include <cstddef>
#include <cstdint>

#include "block_abi.h"

namespace block {

// Named by what they set: precision, then which exceptions trap.
inline constexpr uint16_t kDoubleMaskedWord = 0x027F;      // 53-bit, every exception masked
                                                           // (the Windows default)
inline constexpr uint16_t kExtendedMaskedWord = 0x037F;    // 64-bit, every exception masked
inline constexpr uint16_t kExtendedTrappingWord = 0x1332;  // 64-bit; invalid, zero-divide and
                                                           // overflow trap
inline constexpr uint16_t kExtendedUnmaskedWord = 0x1300;  // 64-bit, every exception traps
// The words every check and fuzz run goes through, in that order.
inline constexpr uint16_t kCheckedWords[] = {kDoubleMaskedWord, kExtendedMaskedWord,
                                             kExtendedTrappingWord};
// The word as fnstcw reads it back: bit 6 always reads as 1.
inline constexpr uint16_t read_back(uint16_t word) { return static_cast<uint16_t>(word | 0x40); }

// The state slot in which a host writes the instance number (1 to 50) of blocks that keep
// per-instance data by number.
inline constexpr unsigned kInstanceSlot = 100;
// A host's state array when the block does not say how many slots it needs, and its text
// buffers: room for any block of this interface.
inline constexpr unsigned kHostStateSlots = 256;
inline constexpr std::size_t kHostTextBufferBytes = 256;

}  // namespace block
