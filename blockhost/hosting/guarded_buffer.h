// A buffer a host hands a block: guard bytes on both sides, so that a write just outside it
// shows, and right after the guard behind its end a page the process may not touch, so that
// a write further past the end faults in the block at the instruction that makes it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>

namespace blockhost {

class GuardedBuffer {
 public:
  // Guard bytes before the start.
  static constexpr std::size_t kGuardBytes = 64;
  static constexpr uint8_t kGuardByte = 0xFD;
  // Guard bytes after the end at the least: a whole value past the end lands in them, not
  // in the page. There are up to 15 more, so that the start is aligned to 16 bytes.
  static constexpr std::size_t kAfterBytes = 16;

  // No buffer: nothing to hand out, its guards always whole.
  GuardedBuffer() = default;
  // At least `guard_after` bytes of guard between the end and the page.
  explicit GuardedBuffer(std::size_t size, std::size_t guard_after = kAfterBytes);
  ~GuardedBuffer();
  GuardedBuffer(GuardedBuffer&& other) noexcept;
  GuardedBuffer& operator=(GuardedBuffer&& other) noexcept;
  GuardedBuffer(const GuardedBuffer&) = delete;
  GuardedBuffer& operator=(const GuardedBuffer&) = delete;

  uint8_t* data() { return data_; }
  const uint8_t* data() const { return data_; }
  std::size_t size() const { return size_; }
  bool empty() const { return region_ == nullptr; }
  void fill(uint8_t byte) { std::memset(data_, byte, size_); }

  // Makes both guards whole again, so that one stray write is reported once.
  void restore_guards() {
    if (empty()) return;
    std::memset(data_ - kGuardBytes, kGuardByte, kGuardBytes);
    std::memset(data_ + size_, kGuardByte, after_);
  }

  // Both guards in full, eight bytes at a time: cheap enough to look after every call, and
  // every byte between the end and the page is seen in the call that wrote it.
  bool guards_whole() const {
    if (empty()) return true;
    return whole(data_ - kGuardBytes, kGuardBytes) && whole(data_ + size_, after_);
  }

  // The first changed guard byte after the end, counted from the end; -1 for none.
  long long damage_after() const {
    if (empty()) return -1;
    for (std::size_t i = 0; i < after_; ++i) {
      if (data_[size_ + i] != kGuardByte) return static_cast<long long>(i);
    }
    return -1;
  }

  // Empty when both guards are whole; else where the first changed guard byte lies, as
  // "3 bytes before the start" or "byte 0 after the end".
  std::string guard_damage() const {
    if (empty()) return "";
    for (std::size_t i = 0; i < kGuardBytes; ++i) {
      if (data_[-1 - static_cast<std::ptrdiff_t>(i)] != kGuardByte)
        return offset_text(-1 - static_cast<long long>(i));
    }
    const long long after = damage_after();
    if (after >= 0) return offset_text(static_cast<long long>(size_) + after);
    return "";
  }

  // Where `address` lies against the buffer, for an access a block made: its offset from
  // the start (negative before it). False when the address is not in the buffer's pages
  // nor in the address space reserved with them.
  bool offset_of(uintptr_t address, long long* offset) const;
  // An offset as the guard damage says it: "byte 3 after the end", "2 bytes before the
  // start", "byte 7" inside.
  std::string offset_text(long long offset) const;
  // How an access that faulted met the buffer: "writing byte 3 after the end of `name`"
  // (`access`: an importer::CallResult::Access); "" when it lies elsewhere.
  std::string access_text(int access, uintptr_t address, const std::string& name) const;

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
  void release();

  void* region_ = nullptr;  // the pages, the last of them no access
  std::size_t region_size_ = 0;
  uint8_t* data_ = nullptr;
  std::size_t size_ = 0;
  std::size_t after_ = kAfterBytes;
};

}  // namespace blockhost
