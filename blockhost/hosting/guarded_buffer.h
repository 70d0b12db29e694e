// A buffer with guard bytes on both sides, so that a write just outside it shows.
#pragma once

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

namespace blockhost {

class GuardedBuffer {
 public:
  static constexpr std::size_t kGuardBytes = 64;
  static constexpr uint8_t kGuardByte = 0xFD;
  // The guard bytes next to each end that the quick look reads.
  static constexpr std::size_t kNearBytes = 8;

  explicit GuardedBuffer(std::size_t size = 0, std::size_t guard_after = kGuardBytes) {
    resize(size, guard_after);
  }

  // `guard_after` bytes of guard after the end (at least kGuardBytes): room for a block that
  // writes further than the host's array reaches.
  void resize(std::size_t size, std::size_t guard_after = kGuardBytes) {
    size_ = size;
    after_ = guard_after < kGuardBytes ? kGuardBytes : guard_after;
    bytes_.assign(kGuardBytes + size + after_, kGuardByte);
  }
  uint8_t* data() { return bytes_.data() + kGuardBytes; }
  const uint8_t* data() const { return bytes_.data() + kGuardBytes; }
  std::size_t size() const { return size_; }
  void fill(uint8_t byte) { std::memset(data(), byte, size_); }

  // Makes both guards whole again, so that one stray write is reported once.
  void restore_guards() {
    std::memset(bytes_.data(), kGuardByte, kGuardBytes);
    std::memset(bytes_.data() + kGuardBytes + size_, kGuardByte, after_);
  }

  // The guard bytes right next to both ends, for a look after every call that costs two
  // compares: a stray write is most often one slot off.
  bool near_guards_whole() const {
    // Eight guard bytes as one word: two loads and two compares, no call.
    constexpr uint64_t kWhole = 0x0101010101010101u * kGuardByte;
    static_assert(kNearBytes == sizeof kWhole);
    uint64_t before, after;
    std::memcpy(&before, bytes_.data() + kGuardBytes - kNearBytes, sizeof before);
    std::memcpy(&after, bytes_.data() + kGuardBytes + size_, sizeof after);
    return before == kWhole && after == kWhole;
  }

  // Both guards in full, eight bytes at a time: the look at every printed row.
  bool guards_whole() const {
    return whole(bytes_.data(), kGuardBytes) && whole(bytes_.data() + kGuardBytes + size_, after_);
  }

  // The first changed guard byte after the end, counted from the end; -1 for none.
  long long damage_after() const {
    for (std::size_t i = 0; i < after_; ++i) {
      if (bytes_[kGuardBytes + size_ + i] != kGuardByte) return static_cast<long long>(i);
    }
    return -1;
  }

  // Empty when both guards are whole; else where the first changed guard byte lies, as
  // "3 bytes before the start" or "byte 0 after the end".
  std::string guard_damage() const {
    for (std::size_t i = 0; i < kGuardBytes; ++i) {
      if (bytes_[kGuardBytes - 1 - i] != kGuardByte)
        return std::to_string(i + 1) + (i ? " bytes" : " byte") + " before the start";
    }
    const long long after = damage_after();
    if (after >= 0) return "byte " + std::to_string(after) + " after the end";
    return "";
  }

 private:
  static bool whole(const uint8_t* guard, std::size_t bytes) {
    constexpr uint64_t kWhole = 0x0101010101010101u * kGuardByte;
    uint64_t changed = 0;
    std::size_t i = 0;
    for (; i + sizeof kWhole <= bytes; i += sizeof kWhole) {
      uint64_t word;
      std::memcpy(&word, guard + i, sizeof word);
      changed |= word ^ kWhole;
    }
    for (; i < bytes; ++i) changed |= guard[i] ^ kGuardByte;
    return changed == 0;
  }

  std::size_t size_ = 0;
  std::size_t after_ = kGuardBytes;
  std::vector<uint8_t> bytes_;
};

}  // namespace blockhost
