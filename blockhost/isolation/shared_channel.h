// The channel between blockhost and the child process that hosts the block: one piece of
// shared memory with what the parent hands the child (the scenario), where the child is
// (the export it calls, the run, cycle and call), and a ring of the child's messages.
// What the child wrote before it died is still there for the parent to read: no pipe
// buffer or stdio buffer holds it back.
#pragma once

#include <windows.h>

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <string>

#include "call_watchdog.h"
#include "child_process.h"

namespace blockhost {

// Where the child is: the call in progress, kept by the watchdog as each call begins, and
// fuzz's call number; read by the parent once the child has ended.
struct ChannelPosition {
  CallPosition call;
  int64_t fuzz_call;
  char fuzz_where[96];  // "Calculate in run 1, cycle 3"
};

class SharedChannel {
 public:
  // The parent's: `input` for the child, and a ring of `ring_bytes` (a power of two).
  SharedChannel(const std::string& input, uint32_t ring_bytes);
  // The child's: the channel whose mapping `handle` names. Throws std::runtime_error when
  // there is none.
  explicit SharedChannel(const std::string& handle);
  ~SharedChannel();
  SharedChannel(const SharedChannel&) = delete;
  SharedChannel& operator=(const SharedChannel&) = delete;

  // The mapping's handle as the child's command line names it.
  std::string handle() const { return handle_text(mapping_.get()); }
  std::string input() const;
  ChannelPosition& position();

  // The child's side: appends `size` bytes, waiting while the ring is full until the parent
  // has read; gives up (drops them) once the parent has ended.
  void write(const void* bytes, std::size_t size);
  // The parent's side: appends what was written since the last take to `into`; false when
  // there was nothing.
  bool take(std::string* into);

 private:
  struct Header;
  Header* header() const { return static_cast<Header*>(view_); }
  uint8_t* ring() const;

  OwnedHandle mapping_;
  OwnedHandle parent_;  // the child's: the parent, to see it end
  void* view_ = nullptr;
};

}  // namespace blockhost
