#include "child_process.h"

#include <cstdint>
#include <cstdlib>
#include <stdexcept>

#include "call_verdict.h"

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

}  // namespace

namespace {

LONG WINAPI end_with_the_exception(EXCEPTION_POINTERS* exception) {
  TerminateProcess(GetCurrentProcess(), exception->ExceptionRecord->ExceptionCode);
  return EXCEPTION_EXECUTE_HANDLER;
}

}  // namespace

void end_quietly_on_crash() {
  SetErrorMode(SEM_FAILCRITICALERRORS | SEM_NOGPFAULTERRORBOX);
  SetUnhandledExceptionFilter(&end_with_the_exception);
}

std::string handle_text(HANDLE handle) {
  return std::to_string(static_cast<unsigned long>(reinterpret_cast<uintptr_t>(handle)));
}

HANDLE handle_of(const std::string& text) {
  return reinterpret_cast<HANDLE>(static_cast<uintptr_t>(std::strtoul(text.c_str(), nullptr, 10)));
}

ChildProcess::ChildProcess(const std::vector<std::string>& args, HANDLE output) {
  const std::string program = program_path();
  std::string command_line = quoted(program);
  for (const std::string& argument : args) command_line += " " + quoted(argument);
  STARTUPINFOA startup{};
  startup.cb = sizeof startup;
  startup.dwFlags = STARTF_USESTDHANDLES;
  startup.hStdInput = GetStdHandle(STD_INPUT_HANDLE);
  startup.hStdOutput = output ? output : GetStdHandle(STD_ERROR_HANDLE);
  startup.hStdError = GetStdHandle(STD_ERROR_HANDLE);
  PROCESS_INFORMATION process{};
  if (!CreateProcessA(program.c_str(), command_line.data(), nullptr, nullptr, TRUE, 0, nullptr,
                      nullptr, &startup, &process)) {
    throw std::runtime_error("cannot start a blockhost process (error " +
                             std::to_string(GetLastError()) + ")");
  }
  CloseHandle(process.hThread);
  process_ = OwnedHandle(process.hProcess);
}

bool ChildProcess::wait(unsigned milliseconds) const {
  return WaitForSingleObject(process_.get(), milliseconds) == WAIT_OBJECT_0;
}

void ChildProcess::terminate(unsigned status) const {
  TerminateProcess(process_.get(), status);
  WaitForSingleObject(process_.get(), INFINITE);
}

unsigned ChildProcess::exit_code() const {
  DWORD status = 0;
  GetExitCodeProcess(process_.get(), &status);
  return status;
}

std::string ChildProcess::ended_text() const {
  const unsigned status = exit_code();
  if (status == 0) return "";
  return status >= 0xC0000000u ? exception_code_text(status)
                               : "exit status " + std::to_string(status);
}

}  // namespace blockhost
