#include "guarded_buffer.h"

#include <windows.h>

#include <new>
#include <utility>

namespace blockhost {

namespace {

const SYSTEM_INFO& system_info() {
  static const SYSTEM_INFO info = [] {
    SYSTEM_INFO read;
    GetSystemInfo(&read);
    return read;
  }();
  return info;
}

std::size_t page_size() { return system_info().dwPageSize; }

}  // namespace

GuardedBuffer::GuardedBuffer(std::size_t size, std::size_t guard_after) : size_(size) {
  // Enough guard after the end to start the data on a 16-byte boundary, as a heap would.
  const std::size_t minimum = guard_after < kAfterBytes ? kAfterBytes : guard_after;
  after_ = minimum + (16 - (size_ + minimum) % 16) % 16;
  const std::size_t page = page_size();
  const std::size_t used = kGuardBytes + size_ + after_;
  const std::size_t accessible = (used + page - 1) / page * page;
  region_size_ = accessible + page;
  region_ = VirtualAlloc(nullptr, region_size_, MEM_RESERVE | MEM_COMMIT, PAGE_READWRITE);
  if (!region_) throw std::bad_alloc();
  DWORD old_protection;
  if (!VirtualProtect(static_cast<uint8_t*>(region_) + accessible, page, PAGE_NOACCESS,
                      &old_protection)) {
    VirtualFree(region_, 0, MEM_RELEASE);
    throw std::bad_alloc();
  }
  // The data ends `after_` bytes before the page; what lies before its start guard is never
  // looked at, but filled all the same so that a dump reads plainly.
  data_ = static_cast<uint8_t*>(region_) + accessible - after_ - size_;
  std::memset(region_, kGuardByte, accessible);
}

GuardedBuffer::~GuardedBuffer() { release(); }

GuardedBuffer::GuardedBuffer(GuardedBuffer&& other) noexcept
    : region_(std::exchange(other.region_, nullptr)),
      region_size_(std::exchange(other.region_size_, 0)),
      data_(std::exchange(other.data_, nullptr)),
      size_(std::exchange(other.size_, 0)),
      after_(other.after_) {}

GuardedBuffer& GuardedBuffer::operator=(GuardedBuffer&& other) noexcept {
  if (this != &other) {
    release();
    region_ = std::exchange(other.region_, nullptr);
    region_size_ = std::exchange(other.region_size_, 0);
    data_ = std::exchange(other.data_, nullptr);
    size_ = std::exchange(other.size_, 0);
    after_ = other.after_;
  }
  return *this;
}

void GuardedBuffer::release() {
  if (region_) VirtualFree(region_, 0, MEM_RELEASE);
  region_ = nullptr;
  data_ = nullptr;
  size_ = 0;
}

bool GuardedBuffer::offset_of(uintptr_t address, long long* offset) const {
  if (!region_) return false;
  // The region owns the address space up to the next allocation boundary: nothing else is
  // placed there, so an access beyond its pages still belongs to this buffer.
  const uintptr_t start = reinterpret_cast<uintptr_t>(region_);
  const uintptr_t granule = system_info().dwAllocationGranularity;
  const uintptr_t end = (start + region_size_ + granule - 1) / granule * granule;
  if (address < start || address >= end) return false;
  *offset =
      static_cast<long long>(address) - static_cast<long long>(reinterpret_cast<uintptr_t>(data_));
  return true;
}

std::string GuardedBuffer::offset_text(long long offset) const {
  if (offset < 0) {
    const long long before = -offset;
    return std::to_string(before) + (before == 1 ? " byte" : " bytes") + " before the start";
  }
  const long long size = static_cast<long long>(size_);
  if (offset >= size) return "byte " + std::to_string(offset - size) + " after the end";
  return "byte " + std::to_string(offset);
}

std::string GuardedBuffer::access_text(int access, uintptr_t address,
                                       const std::string& name) const {
  long long offset;
  if (access < 0 || !offset_of(address, &offset)) return "";
  const char* how = access == 1 ? "writing " : access == 8 ? "executing " : "reading ";
  return how + offset_text(offset) + " of " + name;
}

}  // namespace blockhost
