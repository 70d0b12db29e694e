// A buffer a host hands a block, placed so that a write past its end faults in the block at
// the instruction that makes it: it ends right before a page the process may not touch (and
// a page before it may not be touched either). The bytes no page can watch are guard bytes:
// the 64 before the start and the few between the end and the page (its start is aligned
// to 8 bytes). A look after every call reads only the 8 bytes before the start and those
// after the end: two words; the whole guard is looked at where it costs nothing per cycle.
//
// A buffer the block may only read (its inputs, an input text) is shared memory seen
// twice: the block gets a read-only view, so that any write of its faults at the
// instruction, and the host writes through a view of its own, without a change of the
// pages' protection each time. Its guards cannot change.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>

namespace blockhost {

class GuardedBuffer {
 public:
  // Guard bytes before the start, and of them the ones a look after every call reads.
  static constexpr std::size_t kGuardBytes = 64;
  static constexpr std::size_t kQuickBytes = 8;
  static constexpr uint8_t kGuardByte = 0xFD;

  enum class BlockAccess { kReadWrite, kReadOnly };

  // No buffer: nothing to hand out, its guards always whole.
  GuardedBuffer() = default;
  // `size` bytes; at least `guard_after` bytes of guard between the end and the page (a
  // name buffer wants a large one); room to be refit to `room` bytes later.
  explicit GuardedBuffer(std::size_t size, std::size_t guard_after = 0, std::size_t room = 0,
                         BlockAccess access = BlockAccess::kReadWrite);
  ~GuardedBuffer();
  GuardedBuffer(GuardedBuffer&& other) noexcept;
  GuardedBuffer& operator=(GuardedBuffer&& other) noexcept;
  GuardedBuffer(const GuardedBuffer&) = delete;
  GuardedBuffer& operator=(const GuardedBuffer&) = delete;

  // The bytes as the host reads and writes them.
  uint8_t* data() { return data_; }
  const uint8_t* data() const { return data_; }
  // The same bytes as the block is handed them (read-only ones in a view of their own).
  uint8_t* block_data() const { return data_ + block_shift_; }
  bool block_writes() const { return block_shift_ == 0; }
  std::size_t size() const { return size_; }
  bool empty() const { return region_ == nullptr; }
  void fill(uint8_t byte) { std::memset(data_, byte, size_); }

  // Places `size` bytes anew in the buffer's pages, ending where they end, the guards made
  // whole: no new pages (a text input that changes). False when they do not fit.
  bool refit(std::size_t size);

  // Makes both guards whole again, so that one stray write is reported once.
  void restore_guards() {
    if (empty()) return;
    std::memset(data_ - kGuardBytes, kGuardByte, kGuardBytes);
    std::memset(data_ + size_, kGuardByte, after_);
  }

  // The look after every call: the word before the start, and the bytes after the end
  // (masked in the word that ends at the page); whole when both read as guard.
  bool quick_guards_whole() const {
    if (empty()) return true;
    return ((load(data_ - kQuickBytes) ^ kWholeWord) |
            ((load(quick_after_) ^ kWholeWord) & after_mask_)) == 0;
  }
  // The words of that look, for a host that reads many buffers' in one loop: the word
  // before the start, and the word after the end with the mask of its guard bytes.
  const uint8_t* quick_before() const { return data_ - kQuickBytes; }
  const uint8_t* quick_after() const { return quick_after_; }
  uint64_t after_mask() const { return after_mask_; }

  // Both guards in full, eight bytes at a time.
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

  static constexpr uint64_t kWholeWord = 0x0101010101010101u * kGuardByte;
  static uint64_t load(const uint8_t* at) {
    uint64_t word;
    std::memcpy(&word, at, sizeof word);
    return word;
  }

 private:
  static bool whole(const uint8_t* guard, std::size_t bytes) {
    uint64_t changed = 0;
    std::size_t i = 0;
    for (; i + sizeof kWholeWord <= bytes; i += sizeof kWholeWord)
      changed |= load(guard + i) ^ kWholeWord;
    for (; i < bytes; ++i) changed |= guard[i] ^ kGuardByte;
    return changed == 0;
  }
  void place(std::size_t size);
  void release();

  void* region_ = nullptr;  // the pages, the first and the last of them no access
  std::size_t region_size_ = 0;
  // A read-only buffer's: the shared memory, and the host's view of it (region_ is the
  // block's); the block's view lies block_shift_ bytes from the host's.
  void* section_ = nullptr;
  void* host_view_ = nullptr;
  std::ptrdiff_t block_shift_ = 0;
  uint8_t* end_ = nullptr;  // the end of the pages the data may use
  std::size_t usable_ = 0;  // their bytes
  std::size_t guard_after_ = 0;
  uint8_t* data_ = nullptr;
  std::size_t size_ = 0;
  std::size_t after_ = 0;  // guard bytes between the end and the page
  // The word after the end that every call's look reads, and its guard bytes.
  const uint8_t* quick_after_ = nullptr;
  uint64_t after_mask_ = 0;
};

}  // namespace blockhost
