// blockhost started again as a child process, to run a block where its faults cannot reach
// the parent: the command line, the handles it inherits, and how it ended.
#pragma once

#include <windows.h>

#include <string>
#include <vector>

namespace blockhost {

// A handle closed with its owner.
class OwnedHandle {
 public:
  explicit OwnedHandle(HANDLE handle = nullptr) : handle_(handle) {}
  ~OwnedHandle() { close(); }
  OwnedHandle(OwnedHandle&& other) noexcept : handle_(other.handle_) { other.handle_ = nullptr; }
  OwnedHandle& operator=(OwnedHandle&& other) noexcept {
    if (this != &other) {
      close();
      handle_ = other.handle_;
      other.handle_ = nullptr;
    }
    return *this;
  }
  OwnedHandle(const OwnedHandle&) = delete;
  OwnedHandle& operator=(const OwnedHandle&) = delete;
  HANDLE get() const { return handle_; }
  HANDLE* put() {
    close();
    return &handle_;
  }
  void close() {
    if (handle_ && handle_ != INVALID_HANDLE_VALUE) CloseHandle(handle_);
    handle_ = nullptr;
  }

 private:
  HANDLE handle_;
};

// A handle as a command line names it to a child that inherits it.
std::string handle_text(HANDLE handle);
HANDLE handle_of(const std::string& text);

// For a child that hosts a block: an exception nobody handles ends the process with its
// code at once, with no crash dialog or debugger in between; blockhost reports it.
void end_quietly_on_crash();

class ChildProcess {
 public:
  // Starts blockhost.exe with `args`; the child inherits every inheritable handle. Its
  // stdin is blockhost's, its stdout and stderr go to `output` (blockhost's stderr when
  // null), so that what a block prints cannot mix into a trace. Throws std::runtime_error
  // when it cannot be started.
  ChildProcess(const std::vector<std::string>& args, HANDLE output = nullptr);

  HANDLE handle() const { return process_.get(); }
  // True once it has ended; waits at most `milliseconds`.
  bool wait(unsigned milliseconds) const;
  // Ends it with `status`, and waits until it has.
  void terminate(unsigned status) const;
  unsigned exit_code() const;
  // How it ended, when not with status 0: "exit status 7", "access violation (0xC0000005)".
  std::string ended_text() const;

 private:
  OwnedHandle process_;
};

}  // namespace blockhost
