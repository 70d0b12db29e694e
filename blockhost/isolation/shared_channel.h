// The channel between blockhost and the process that hosts the block: shared memory with
// where the block's side is (the export it calls, the run, cycle and call, whether the block
// asked its process to end) and a ring of the results it sends back, and a second piece
// with the job blockhost hands over. What the block's side wrote before it died is still
// there for blockhost to read: no pipe buffer or stdio buffer holds it back. blockhost maps
// the job only while it puts it in place: a large job (a run's steps) takes its memory once,
// in the block's process, which reads it in place.
#pragma once

#include <windows.h>

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <string>

#include "call_watchdog.h"
#include "child_process.h"

namespace blockhost {

// Where the block's side is: the call in progress, kept by the watchdog as each call
// begins, fuzz's call number and what it calls, and an end of its process that the block
// asked for (ExitProcess and the like); read by blockhost once the process has ended.
struct SessionPosition {
  CallPosition call;
  int64_t fuzz_call;
  char fuzz_where[96];  // "Calculate in run 1, cycle 3"
  int32_t exit_asked;   // 1 when the block ended its process itself
  uint32_t exit_code;   // with this status
};

class SharedChannel {
 public:
  // blockhost's: room for a job of `job_bytes` and a ring of `ring_bytes` (a power of two).
  SharedChannel(std::size_t job_bytes, uint32_t ring_bytes);
  // The block's side: the channel whose mapping `handle` names. Throws std::runtime_error
  // when there is none.
  explicit SharedChannel(const std::string& handle);
  ~SharedChannel();
  SharedChannel(const SharedChannel&) = delete;
  SharedChannel& operator=(const SharedChannel&) = delete;

  // The mapping's handle and the job event's as the child's command line names them.
  std::string handle() const { return handle_text(mapping_.get()); }
  std::string job_event() const { return handle_text(job_event_.get()); }
  SessionPosition& position();
  // The block's side: blockhost's process (null when it could not be opened).
  HANDLE parent() const { return parent_.get(); }

  // blockhost's side: puts the job's bytes in place and tells the block's side. False when
  // they do not fit.
  bool hand_over(const std::string& job);
  // The block's side: waits for the next job; false when blockhost has ended meanwhile. The
  // job's bytes stay in place until the next one.
  bool wait_for_job(HANDLE job_event);
  const char* job_bytes() const;
  std::size_t job_size() const;

  // The block's side: appends `size` bytes, waiting while the ring is full until blockhost
  // has read; gives up (drops them) once blockhost has ended.
  void write(const void* bytes, std::size_t size);
  // blockhost's side: appends what was written since the last take to `into`; false when
  // there was nothing.
  bool take(std::string* into);
  // The block's side: wakes blockhost at once (a job has ended); rows it reads as they come.
  void wake();
  // blockhost's side: waits at most `milliseconds` for a wake or for `child`'s end; true
  // once `child` has ended.
  bool wait_for_results(HANDLE child, unsigned milliseconds) const;

 private:
  struct Header;
  Header* header() const { return static_cast<Header*>(view_); }
  uint8_t* ring() const;

  OwnedHandle mapping_;      // the header and the ring
  OwnedHandle job_mapping_;  // the job; its handle is in the header
  OwnedHandle job_event_;    // blockhost's: set when a job is in place
  OwnedHandle wake_event_;   // set by the block's side; its handle is in the header
  OwnedHandle parent_;       // the block's side: blockhost, to see it end
  void* view_ = nullptr;
  void* job_view_ = nullptr;  // the block's side only
};

}  // namespace blockhost
