#include "call_watchdog.h"

#include <windows.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>

#include "exit_status.h"
#include "run_position.h"

namespace blockhost {
namespace {

double limit_seconds = kDefaultTimeoutSeconds;
CallWatchdog::TimeoutReport timeout_report;
HANDLE watchdog_thread = nullptr;

constexpr DWORD kLookEveryMs = 50;

}  // namespace

std::atomic<uint32_t> CallWatchdog::serial_{0};
std::atomic<const char*> CallWatchdog::export_name_{nullptr};
std::atomic<const char*> CallWatchdog::context_{nullptr};
std::atomic<int> CallWatchdog::run_{0};
std::atomic<uint32_t> CallWatchdog::cycle_low_{0};
std::atomic<uint32_t> CallWatchdog::cycle_high_{0};
CallPosition* CallWatchdog::mirror_ = nullptr;
void* CallWatchdog::end_with_ = nullptr;
const char* CallWatchdog::mirrored_name_ = nullptr;

// The name is copied when it is another export's than the last (its pointer differs), the
// context with each call that has one: a cycle costs two stores.
void CallWatchdog::mirror(const char* export_name, const char* context) {
  CallPosition& at = *mirror_;
  at.run = run_.load(std::memory_order_relaxed);
  const unsigned long long cycle =
      context ? 0 : static_cast<unsigned long long>(CallWatchdog::cycle());
  at.cycle_low = static_cast<uint32_t>(cycle);
  at.cycle_high = static_cast<uint32_t>(cycle >> 32);
  if (export_name != mirrored_name_) {
    std::snprintf(at.export_name, sizeof at.export_name, "%s", export_name ? export_name : "");
    mirrored_name_ = export_name;
  }
  if (context) {
    std::snprintf(at.context, sizeof at.context, "%s", context);
  } else if (at.context[0]) {
    at.context[0] = '\0';
  }
}

void CallWatchdog::start(double seconds, TimeoutReport report) {
  limit_seconds = seconds;
  timeout_report = std::move(report);
  if (watchdog_thread) return;
  // A new thread's start passes through the loader, which an entry routine that never
  // returns holds: the thread must be running before the first library is loaded.
  const HANDLE running = CreateEventA(nullptr, TRUE, FALSE, nullptr);
  watchdog_thread = CreateThread(nullptr, 0, &watch, running, 0, nullptr);
  if (watchdog_thread) WaitForSingleObject(running, INFINITE);
  CloseHandle(running);
}

bool CallWatchdog::parse_seconds(const std::string& text, double* seconds) {
  if (text.empty()) return false;
  char* end = nullptr;
  errno = 0;
  const double value = std::strtod(text.c_str(), &end);
  if (end != text.c_str() + text.size() || errno == ERANGE || !(value > 0) || value > 86400)
    return false;
  *seconds = value;
  return true;
}

// Watches the serial: the same odd value for longer than the limit is a call that has not
// returned. Timed with the thread's own clock, so the caller reads no clock per call.
unsigned long __stdcall CallWatchdog::watch(void* running) {
  SetEvent(static_cast<HANDLE>(running));
  uint32_t seen = 0;
  ULONGLONG since = 0;
  for (;;) {
    if (end_with_) {
      if (WaitForSingleObject(end_with_, kLookEveryMs) == WAIT_OBJECT_0)
        TerminateProcess(GetCurrentProcess(), exit_code(ExitStatus::kFailed));
    } else {
      Sleep(kLookEveryMs);
    }
    const uint32_t serial = serial_.load(std::memory_order_acquire);
    const ULONGLONG now = GetTickCount64();
    if (serial != seen || (serial & 1) == 0) {
      seen = serial;
      since = now;
      continue;
    }
    if (static_cast<double>(now - since) < limit_seconds * 1000) continue;
    const char* name = export_name_.load(std::memory_order_relaxed);
    const char* context = context_.load(std::memory_order_relaxed);
    char seconds[32];
    std::snprintf(seconds, sizeof seconds, "%g", limit_seconds);
    const std::string where =
        context ? std::string(context) : where_text(run_.load(std::memory_order_relaxed), cycle());
    const std::string failure = std::string(name ? name : "an export") + " did not return within " +
                                seconds + " s (" + where + ")";
    if (timeout_report) timeout_report(failure);
    std::fflush(stdout);
    std::fprintf(stderr, "blockhost: %s\n", failure.c_str());
    std::fflush(stderr);
    // The block's thread is still inside the call: end the process without running
    // anything that might wait for it (DLL detach, atexit handlers).
    TerminateProcess(GetCurrentProcess(), exit_code(ExitStatus::kFailed));
  }
}

}  // namespace blockhost
