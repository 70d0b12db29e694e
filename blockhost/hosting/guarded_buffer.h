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

  explicit GuardedBuffer(std::size_t size = 0) { resize(size); }

  void resize(std::size_t size) {
    size_ = size;
    bytes_.assign(size + 2 * kGuardBytes, kGuardByte);
  }
  uint8_t* data() { return bytes_.data() + kGuardBytes; }
  const uint8_t* data() const { return bytes_.data() + kGuardBytes; }
  std::size_t size() const { return size_; }
  void fill(uint8_t byte) { std::memset(data(), byte, size_); }

  // Makes both guards whole again, so that one stray write is reported once.
  void restore_guards() {
    std::memset(bytes_.data(), kGuardByte, kGuardBytes);
    std::memset(bytes_.data() + kGuardBytes + size_, kGuardByte, kGuardBytes);
  }

  // Empty when both guards are whole; else where the first changed guard byte lies, as
  // "3 bytes before the start" or "byte 0 after the end".
  std::string guard_damage() const {
    for (std::size_t i = 0; i < kGuardBytes; ++i) {
      if (bytes_[kGuardBytes - 1 - i] != kGuardByte)
        return std::to_string(i + 1) + (i ? " bytes" : " byte") + " before the start";
    }
    for (std::size_t i = 0; i < kGuardBytes; ++i) {
      if (bytes_[kGuardBytes + size_ + i] != kGuardByte)
        return "byte " + std::to_string(i) + " after the end";
    }
    return "";
  }

 private:
  std::size_t size_ = 0;
  std::vector<uint8_t> bytes_;
};

}  // namespace blockhost
