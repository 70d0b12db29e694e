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

GuardedBuffer::GuardedBuffer(std::size_t size, std::size_t guard_after, std::size_t room,
                             BlockAccess access)
    : guard_after_(guard_after) {
  const std::size_t page = page_size();
  const std::size_t most = room > size ? room : size;
  usable_ = (kGuardBytes + most + guard_after + 7 + page - 1) / page * page;
  uint8_t* usable = nullptr;
  if (access == BlockAccess::kReadOnly) {
    // A leading page and the usable ones; past the view's end the rest of its allocation
    // granule is no one's, so an access there faults too.
    region_size_ = page + usable_;
    section_ = CreateFileMappingA(INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE, 0,
                                  static_cast<DWORD>(region_size_), nullptr);
    if (!section_) throw std::bad_alloc();
    region_ = MapViewOfFile(section_, FILE_MAP_READ, 0, 0, region_size_);
    host_view_ = MapViewOfFile(section_, FILE_MAP_WRITE, 0, 0, region_size_);
    DWORD was;
    if (!region_ || !host_view_ || !VirtualProtect(region_, page, PAGE_NOACCESS, &was)) {
      release();
      throw std::bad_alloc();
    }
    usable = static_cast<uint8_t*>(host_view_) + page;
    block_shift_ = static_cast<uint8_t*>(region_) - static_cast<uint8_t*>(host_view_);
  } else {
    region_size_ = page + usable_ + page;
    region_ = VirtualAlloc(nullptr, region_size_, MEM_RESERVE, PAGE_NOACCESS);
    if (!region_) throw std::bad_alloc();
    // The pages between the first and the last: a write before or past them faults.
    usable = static_cast<uint8_t*>(region_) + page;
    if (!VirtualAlloc(usable, usable_, MEM_COMMIT, PAGE_READWRITE)) {
      VirtualFree(region_, 0, MEM_RELEASE);
      throw std::bad_alloc();
    }
  }
  end_ = usable + usable_;
  // What lies before the start guard is never looked at, but filled all the same so that a
  // dump reads plainly.
  std::memset(usable, kGuardByte, usable_);
  place(size);
}

void GuardedBuffer::place(std::size_t size) {
  size_ = size;
  // The start on an 8-byte boundary, as a heap would have it.
  after_ = guard_after_ + (8 - (size + guard_after_) % 8) % 8;
  data_ = end_ - after_ - size;
  if (after_ >= kQuickBytes) {
    quick_after_ = data_ + size_;
    after_mask_ = ~uint64_t{0};
  } else {
    quick_after_ = end_ - kQuickBytes;
    after_mask_ = after_ == 0 ? 0 : ~uint64_t{0} << ((kQuickBytes - after_) * 8);
  }
}

bool GuardedBuffer::refit(std::size_t size) {
  if (empty() || kGuardBytes + size + guard_after_ + 7 > usable_) return false;
  // The old bytes and guards become guard again.
  std::memset(data_ - kGuardBytes, kGuardByte, kGuardBytes + size_);
  place(size);
  restore_guards();
  return true;
}

GuardedBuffer::~GuardedBuffer() { release(); }

GuardedBuffer::GuardedBuffer(GuardedBuffer&& other) noexcept
    : region_(std::exchange(other.region_, nullptr)),
      region_size_(std::exchange(other.region_size_, 0)),
      section_(std::exchange(other.section_, nullptr)),
      host_view_(std::exchange(other.host_view_, nullptr)),
      block_shift_(std::exchange(other.block_shift_, 0)),
      end_(std::exchange(other.end_, nullptr)),
      usable_(std::exchange(other.usable_, 0)),
      guard_after_(other.guard_after_),
      data_(std::exchange(other.data_, nullptr)),
      size_(std::exchange(other.size_, 0)),
      after_(other.after_),
      quick_after_(std::exchange(other.quick_after_, nullptr)),
      after_mask_(other.after_mask_) {}

GuardedBuffer& GuardedBuffer::operator=(GuardedBuffer&& other) noexcept {
  if (this != &other) {
    release();
    region_ = std::exchange(other.region_, nullptr);
    region_size_ = std::exchange(other.region_size_, 0);
    section_ = std::exchange(other.section_, nullptr);
    host_view_ = std::exchange(other.host_view_, nullptr);
    block_shift_ = std::exchange(other.block_shift_, 0);
    end_ = std::exchange(other.end_, nullptr);
    usable_ = std::exchange(other.usable_, 0);
    guard_after_ = other.guard_after_;
    data_ = std::exchange(other.data_, nullptr);
    size_ = std::exchange(other.size_, 0);
    after_ = other.after_;
    quick_after_ = std::exchange(other.quick_after_, nullptr);
    after_mask_ = other.after_mask_;
  }
  return *this;
}

void GuardedBuffer::release() {
  if (section_) {
    if (region_) UnmapViewOfFile(region_);
    if (host_view_) UnmapViewOfFile(host_view_);
    CloseHandle(section_);
  } else if (region_) {
    VirtualFree(region_, 0, MEM_RELEASE);
  }
  region_ = nullptr;
  section_ = nullptr;
  host_view_ = nullptr;
  block_shift_ = 0;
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
  *offset = static_cast<long long>(address) -
            static_cast<long long>(reinterpret_cast<uintptr_t>(block_data()));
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
