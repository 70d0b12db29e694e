// A child process of a test: started from a command line, waited for (at most a minute,
// then killed) and closed at the end of its scope.
#pragma once

#include <windows.h>

#include <string>

namespace test {

class ChildProcess {
 public:
  explicit ChildProcess(std::string command) {
    STARTUPINFOA startup = {};
    startup.cb = sizeof startup;
    started_ = CreateProcessA(nullptr, command.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr,
                              &startup, &process_) != 0;
  }
  ~ChildProcess() {
    if (!started_) return;
    if (WaitForSingleObject(process_.hProcess, 60000) != WAIT_OBJECT_0) kill();
    CloseHandle(process_.hThread);
    CloseHandle(process_.hProcess);
  }
  ChildProcess(const ChildProcess&) = delete;
  ChildProcess& operator=(const ChildProcess&) = delete;
  bool started() const { return started_; }
  HANDLE handle() const { return process_.hProcess; }
  // The exit status, once it ended within `ms`; 259 (STILL_ACTIVE) otherwise.
  DWORD exit_status(DWORD ms = 60000) const {
    DWORD status = STILL_ACTIVE;
    if (WaitForSingleObject(process_.hProcess, ms) == WAIT_OBJECT_0) {
      GetExitCodeProcess(process_.hProcess, &status);
    }
    return status;
  }
  // Ends it at once, wherever it is, and waits until it has ended.
  void kill() {
    TerminateProcess(process_.hProcess, 9);
    WaitForSingleObject(process_.hProcess, INFINITE);
  }

 private:
  bool started_ = false;
  PROCESS_INFORMATION process_ = {};
};

}  // namespace test
