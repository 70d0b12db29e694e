#include "shared_channel.h"

#include <algorithm>
#include <cstring>
#include <new>
#include <stdexcept>

namespace blockhost {

struct SharedChannel::Header {
  uint32_t job_capacity;
  uint32_t job_size;
  uint32_t job_mapping;  // the handle of the job's mapping, which the block's side inherits
  uint32_t wake_event;   // and of the event it wakes blockhost with
  uint32_t ring_bytes;
  uint32_t parent_id;
  // Bytes written and read so far, modulo 2^32: the ring's free room is ring_bytes minus
  // their difference.
  std::atomic<uint32_t> written;
  std::atomic<uint32_t> read;
  SessionPosition position;
};

namespace {
constexpr std::size_t kHeaderBytes = 4096;
}

SharedChannel::SharedChannel(std::size_t job_bytes, uint32_t ring_bytes) {
  static_assert(sizeof(Header) <= kHeaderBytes, "the header fits its page");
  SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
  *mapping_.put() = CreateFileMappingA(INVALID_HANDLE_VALUE, &inherit, PAGE_READWRITE, 0,
                                       static_cast<DWORD>(kHeaderBytes + ring_bytes), nullptr);
  if (!mapping_.get()) throw std::bad_alloc();
  const unsigned long long job_room = job_bytes ? job_bytes : 1;
  *job_mapping_.put() =
      CreateFileMappingA(INVALID_HANDLE_VALUE, &inherit, PAGE_READWRITE,
                         static_cast<DWORD>(job_room >> 32), static_cast<DWORD>(job_room), nullptr);
  if (!job_mapping_.get()) throw std::bad_alloc();
  view_ = MapViewOfFile(mapping_.get(), FILE_MAP_ALL_ACCESS, 0, 0, 0);
  if (!view_) throw std::bad_alloc();
  *job_event_.put() = CreateEventA(&inherit, FALSE, FALSE, nullptr);
  *wake_event_.put() = CreateEventA(&inherit, FALSE, FALSE, nullptr);
  if (!job_event_.get() || !wake_event_.get())
    throw std::runtime_error("cannot make an event for a block process");
  Header* h = new (view_) Header{};
  h->wake_event = static_cast<uint32_t>(reinterpret_cast<uintptr_t>(wake_event_.get()));
  h->job_capacity = static_cast<uint32_t>(job_bytes);
  h->job_mapping = static_cast<uint32_t>(reinterpret_cast<uintptr_t>(job_mapping_.get()));
  h->ring_bytes = ring_bytes;
  h->parent_id = GetCurrentProcessId();
}

SharedChannel::SharedChannel(const std::string& handle) {
  *mapping_.put() = handle_of(handle);
  view_ = MapViewOfFile(mapping_.get(), FILE_MAP_ALL_ACCESS, 0, 0, 0);
  if (!view_) throw std::runtime_error("--channel " + handle + " is no channel of this process");
  // An inherited handle keeps its value.
  *job_mapping_.put() = reinterpret_cast<HANDLE>(static_cast<uintptr_t>(header()->job_mapping));
  job_view_ = MapViewOfFile(job_mapping_.get(), FILE_MAP_READ, 0, 0, 0);
  if (!job_view_) throw std::runtime_error("--channel " + handle + " has no job of this process");
  *wake_event_.put() = reinterpret_cast<HANDLE>(static_cast<uintptr_t>(header()->wake_event));
  *parent_.put() = OpenProcess(SYNCHRONIZE, FALSE, header()->parent_id);
}

SharedChannel::~SharedChannel() {
  if (job_view_) UnmapViewOfFile(job_view_);
  if (view_) UnmapViewOfFile(view_);
}

SessionPosition& SharedChannel::position() { return header()->position; }

bool SharedChannel::hand_over(const std::string& job) {
  Header* h = header();
  if (job.size() > h->job_capacity) return false;
  if (!job.empty()) {
    void* const into = MapViewOfFile(job_mapping_.get(), FILE_MAP_WRITE, 0, 0, job.size());
    if (!into) return false;
    std::memcpy(into, job.data(), job.size());
    UnmapViewOfFile(into);
  }
  h->job_size = static_cast<uint32_t>(job.size());
  std::memset(&h->position, 0, sizeof h->position);
  // The event's release makes the bytes visible to the waiting side.
  SetEvent(job_event_.get());
  return true;
}

bool SharedChannel::wait_for_job(HANDLE job_event) {
  const HANDLE waits[2] = {job_event, parent_.get()};
  const DWORD count = parent_.get() ? 2 : 1;
  return WaitForMultipleObjects(count, waits, FALSE, INFINITE) == WAIT_OBJECT_0;
}

const char* SharedChannel::job_bytes() const { return static_cast<const char*>(job_view_); }

std::size_t SharedChannel::job_size() const { return header()->job_size; }

uint8_t* SharedChannel::ring() const { return static_cast<uint8_t*>(view_) + kHeaderBytes; }

void SharedChannel::write(const void* bytes, std::size_t size) {
  Header* h = header();
  const uint32_t capacity = h->ring_bytes;
  const uint8_t* from = static_cast<const uint8_t*>(bytes);
  uint32_t written = h->written.load(std::memory_order_relaxed);
  unsigned waits = 0;
  while (size > 0) {
    const uint32_t room = capacity - (written - h->read.load(std::memory_order_acquire));
    if (room == 0) {
      // blockhost reads as it goes: yield to it, and look whether it still lives now and
      // then.
      if (++waits % 1024 == 0 && parent_.get() &&
          WaitForSingleObject(parent_.get(), 0) == WAIT_OBJECT_0)
        return;
      Sleep(waits < 64 ? 0 : 1);
      continue;
    }
    const uint32_t at = written & (capacity - 1);
    const std::size_t part =
        std::min<std::size_t>({size, room, static_cast<std::size_t>(capacity - at)});
    std::memcpy(ring() + at, from, part);
    written += static_cast<uint32_t>(part);
    h->written.store(written, std::memory_order_release);
    from += part;
    size -= part;
  }
}

bool SharedChannel::take(std::string* into) {
  Header* h = header();
  const uint32_t capacity = h->ring_bytes;
  const uint32_t written = h->written.load(std::memory_order_acquire);
  uint32_t read = h->read.load(std::memory_order_relaxed);
  if (written == read) return false;
  while (read != written) {
    const uint32_t at = read & (capacity - 1);
    const uint32_t part = std::min(written - read, capacity - at);
    into->append(reinterpret_cast<const char*>(ring() + at), part);
    read += part;
  }
  h->read.store(read, std::memory_order_release);
  return true;
}

void SharedChannel::wake() { SetEvent(wake_event_.get()); }

bool SharedChannel::wait_for_results(HANDLE child, unsigned milliseconds) const {
  const HANDLE waits[2] = {child, wake_event_.get()};
  return WaitForMultipleObjects(2, waits, FALSE, milliseconds) == WAIT_OBJECT_0;
}

}  // namespace blockhost
