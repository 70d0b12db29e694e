#include "check_process.h"

#include <windows.h>

#include <cstdint>
#include <stdexcept>

#include "call_verdict.h"
#include "exit_status.h"

namespace blockhost {
namespace {

// One argument as the C run time splits a command line: in quotes, a quote escaped, the
// backslashes before a quote or the closing quote doubled.
std::string quoted(const std::string& argument) {
  std::string out = "\"";
  std::size_t backslashes = 0;
  for (const char c : argument) {
    if (c == '\\') {
      ++backslashes;
      continue;
    }
    out.append(c == '"' ? backslashes * 2 + 1 : backslashes, '\\');
    backslashes = 0;
    out += c;
  }
  out.append(backslashes * 2, '\\');
  return out + "\"";
}

std::string program_path() {
  char path[MAX_PATH];
  const DWORD length = GetModuleFileNameA(nullptr, path, MAX_PATH);
  if (length == 0 || length >= MAX_PATH) throw std::runtime_error("cannot find blockhost.exe");
  return std::string(path, length);
}

class Handle {
 public:
  explicit Handle(HANDLE handle = nullptr) : handle_(handle) {}
  ~Handle() { close(); }
  Handle(const Handle&) = delete;
  Handle& operator=(const Handle&) = delete;
  HANDLE get() const { return handle_; }
  HANDLE* put() { return &handle_; }
  void close() {
    if (handle_ && handle_ != INVALID_HANDLE_VALUE) CloseHandle(handle_);
    handle_ = nullptr;
  }

 private:
  HANDLE handle_;
};

}  // namespace

CheckProcessRun run_check_process(const std::vector<std::string>& args, double limit_seconds) {
  SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
  Handle read_end, write_end;
  if (!CreatePipe(read_end.put(), write_end.put(), &inherit, 1 << 20))
    throw std::runtime_error("cannot make a pipe for a check process");
  SetHandleInformation(read_end.get(), HANDLE_FLAG_INHERIT, 0);

  // The records come through a pipe of their own, named by its handle: what the block
  // prints on stdout goes to blockhost's stderr, where it is seen and cannot be taken for
  // a record.
  const std::string program = program_path();
  std::string command_line = quoted(program);
  for (const std::string& argument : args) command_line += " " + quoted(argument);
  command_line +=
      " --records " +
      std::to_string(static_cast<unsigned long>(reinterpret_cast<uintptr_t>(write_end.get())));
  STARTUPINFOA startup{};
  startup.cb = sizeof startup;
  startup.dwFlags = STARTF_USESTDHANDLES;
  startup.hStdInput = GetStdHandle(STD_INPUT_HANDLE);
  startup.hStdOutput = GetStdHandle(STD_ERROR_HANDLE);
  startup.hStdError = GetStdHandle(STD_ERROR_HANDLE);
  PROCESS_INFORMATION process{};
  if (!CreateProcessA(program.c_str(), command_line.data(), nullptr, nullptr, TRUE, 0, nullptr,
                      nullptr, &startup, &process)) {
    throw std::runtime_error("cannot start a check process (error " +
                             std::to_string(GetLastError()) + ")");
  }
  const Handle process_handle(process.hProcess), thread_handle(process.hThread);
  write_end.close();  // the pipe ends when the process does

  // Read what is there while the process runs, so that a full pipe never stops it; no
  // blocking read, so that a process the block started and that keeps the pipe open
  // cannot hold blockhost.
  CheckProcessRun run;
  const auto drain = [&] {
    const std::size_t before = run.output.size();
    DWORD available = 0;
    while (PeekNamedPipe(read_end.get(), nullptr, 0, nullptr, &available, nullptr) &&
           available > 0) {
      char buffer[4096];
      DWORD got = 0;
      if (!ReadFile(read_end.get(), buffer, available < sizeof buffer ? available : sizeof buffer,
                    &got, nullptr) ||
          got == 0)
        break;
      run.output.append(buffer, got);
    }
    return run.output.size() != before;
  };
  const ULONGLONG deadline = GetTickCount64() + static_cast<ULONGLONG>(limit_seconds * 1000);
  for (;;) {
    const bool read = drain();
    if (WaitForSingleObject(process.hProcess, read ? 0 : 10) == WAIT_OBJECT_0) break;
    if (GetTickCount64() > deadline) {
      TerminateProcess(process.hProcess, exit_code(ExitStatus::kFailed));
      WaitForSingleObject(process.hProcess, INFINITE);
      run.ended = "no end within " + std::to_string(static_cast<long long>(limit_seconds)) + " s";
      break;
    }
  }
  drain();
  DWORD status = 0;
  GetExitCodeProcess(process.hProcess, &status);
  if (run.ended.empty() && status != 0) {
    run.ended = status >= 0xC0000000u ? exception_code_text(status)
                                      : "exit status " + std::to_string(status);
  }
  return run;
}

}  // namespace blockhost
