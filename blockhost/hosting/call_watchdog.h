// A per-call time limit for the exports blockhost calls. A watchdog thread looks at the
// call in progress a few times a second; one that has not returned within the limit is
// reported (the command's own report first, then the failure on stderr) and the process
// ends with exit status 1: a call that never returns cannot be taken back, but blockhost
// must not hang.
//
// Marking a call costs the caller a few plain stores, so a run of millions of cycles pays
// nothing measurable for it. Calls are marked from one thread.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <string>

namespace blockhost {

// The default limit: far beyond any sane export call.
inline constexpr double kDefaultTimeoutSeconds = 10;

// The call in progress as another process can read it once this one has ended: the
// export, and the run and cycle or the context text.
struct CallPosition {
  int32_t run;
  uint32_t cycle_low, cycle_high;  // the cycle in halves: two plain stores on a 32-bit target
  char export_name[64];            // NUL-terminated, cut short if need be
  char context[96];                // "" for a run and cycle
  long long cycle() const {
    return static_cast<long long>((static_cast<unsigned long long>(cycle_high) << 32) | cycle_low);
  }
};

class CallWatchdog {
 public:
  // What the command prints before the process ends: gets "SimStart did not return within
  // 10 s (run 1, cycle 3)".
  using TimeoutReport = std::function<void(const std::string& failure)>;

  // Starts the watchdog thread (once per process) and returns once it runs, so that it is
  // up before a library's entry routine can hold the loader; later calls change the limit
  // and report.
  static void start(double seconds, TimeoutReport report);

  // Marks the call of `export_name` as in progress; `context` says where ("run 1, cycle 3",
  // "check ESP after return under 0x1332"). Both must stay valid until end().
  static void begin(const char* export_name, const char* context) {
    export_name_.store(export_name, std::memory_order_relaxed);
    context_.store(context, std::memory_order_relaxed);
    if (mirror_) mirror(export_name, context);
    step();
  }
  // The same, where the context is a run and a cycle (0: a call outside the cycles): no
  // text is built per call.
  static void begin_cycle(const char* export_name, int run, long long cycle) {
    run_.store(run, std::memory_order_relaxed);
    // Two 32-bit halves: a 64-bit atomic store takes the x87 unit on a 32-bit target. The
    // watchdog reads them while the call is stuck, when they do not move.
    const auto low = static_cast<uint32_t>(cycle);
    const auto high = static_cast<uint32_t>(static_cast<unsigned long long>(cycle) >> 32);
    cycle_low_.store(low, std::memory_order_relaxed);
    cycle_high_.store(high, std::memory_order_relaxed);
    export_name_.store(export_name, std::memory_order_relaxed);
    context_.store(nullptr, std::memory_order_relaxed);
    if (mirror_) {
      volatile CallPosition& at = *mirror_;
      at.run = run;
      at.cycle_low = low;
      at.cycle_high = high;
      if (export_name != mirrored_name_ || at.context[0]) mirror(export_name, nullptr);
    }
    step();
  }
  static void end() { step(); }

  // Keeps `position` (null: none) up to date with every call marked from now on.
  static void mirror_to(CallPosition* position) { mirror_ = position; }

  // Ends this process as soon as `process` has ended (a block process ends with the
  // blockhost that started it, however that ended); the watchdog looks at it as often as
  // at the call in progress. Set before start().
  static void end_with(void* process) { end_with_ = process; }

  // Parses a --timeout value: seconds, more than 0 and at most a day.
  static bool parse_seconds(const std::string& text, double* seconds);

 private:
  static unsigned long __stdcall watch(void*);
  static void mirror(const char* export_name, const char* context);
  // Only the calling thread writes the serial: a plain store, no locked instruction.
  static void step() {
    serial_.store(serial_.load(std::memory_order_relaxed) + 1, std::memory_order_release);
  }

  // Odd while a call is in progress; each begin and end moves it on.
  static std::atomic<uint32_t> serial_;
  static std::atomic<const char*> export_name_, context_;
  static std::atomic<int> run_;
  static std::atomic<uint32_t> cycle_low_, cycle_high_;
  static long long cycle() {
    return static_cast<long long>(
        (static_cast<unsigned long long>(cycle_high_.load(std::memory_order_relaxed)) << 32) |
        cycle_low_.load(std::memory_order_relaxed));
  }
  static CallPosition* mirror_;
  static void* end_with_;
  static const char* mirrored_name_;  // the export whose name the mirror holds
};

// The name the watchdog gives a library's entry routine, and where it is called.
inline constexpr const char* kEntryRoutine = "the library's entry routine";
inline constexpr const char* kAtLoad = "loading the library";
inline constexpr const char* kAtUnload = "unloading the library";

// Marks one call for the watchdog for the lifetime of the object.
class WatchedCall {
 public:
  WatchedCall(const char* export_name, const char* context) {
    CallWatchdog::begin(export_name, context);
  }
  ~WatchedCall() { CallWatchdog::end(); }
  WatchedCall(const WatchedCall&) = delete;
  WatchedCall& operator=(const WatchedCall&) = delete;
};

}  // namespace blockhost
