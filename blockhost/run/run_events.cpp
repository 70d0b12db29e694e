/*
 * Turns what happens in a run into event and progress lines. Between begin_call and end_call the
 * listener gathers what the block did, and end_call writes it indented under the call's own line.
 * Progress passes two gates, a countdown of cycles and then the time, so the clock is not read in
 * each cycle; start_run must come first, as it sets both.
 */
#include "run_events.h"

#include <windows.h>

#include <algorithm>
#include <cstdio>

#include "block_instance.h"
#include "console_text.h"
#include "run_position.h"

namespace blockhost {
namespace {

constexpr ULONGLONG kProgressAfterMs = 2000, kProgressEveryMs = 1000;

}  // namespace

RunEvents::RunEvents(EventLines& out, std::string store_folder, bool log_calls, bool show_progress,
                     long long progress_stride)
    : out_(out),
      store_prefix_(std::move(store_folder)),
      log_calls_(log_calls),
      show_progress_(show_progress),
      stride_(progress_stride),
      countdown_(progress_stride) {
  // The listener holds `this`, so the destructor has to take it away again.
  if (log_calls_)
    BlockInstance::listen_to_calls([this](const std::string& line) { heard_.push_back(line); });
}

RunEvents::~RunEvents() {
  if (log_calls_) BlockInstance::listen_to_calls(nullptr);
}

void RunEvents::event(const std::string& where, const std::string& text) {
  // The folder is cut out before the conversion, while text and prefix are still in the block's
  // encoding.
  out_.line(EventStream::kEvent, where + ": " + console_text(relative_to_store(text)));
}

std::string RunEvents::relative_to_store(const std::string& text) const {
  if (store_prefix_.empty()) return text;
  std::string shown;
  std::size_t i = 0;
  while (i < text.size()) {
    if (CompareStringA(LOCALE_INVARIANT, NORM_IGNORECASE, text.data() + i,
                       static_cast<int>(std::min(store_prefix_.size(), text.size() - i)),
                       store_prefix_.data(),
                       static_cast<int>(store_prefix_.size())) == CSTR_EQUAL) {
      i += store_prefix_.size();
      continue;
    }
    shown += text[i++];
  }
  return shown;
}

void RunEvents::begin_call(unsigned clock_readings) {
  heard_.clear();
  readings_before_ = clock_readings;
}

void RunEvents::end_call(const char* what, int run, long long cycle, unsigned clock_readings) {
  if (!log_calls_) return;
  // Unsigned, so the difference holds even when the counter wraps between the two readings.
  const unsigned readings = clock_readings - readings_before_;
  std::string line = what;
  if (readings) {
    line +=
        ", " + std::to_string(readings) + (readings == 1 ? " clock reading" : " clock readings");
  }
  const std::string where = where_text(run, cycle);
  event(where, line);
  for (const std::string& heard : heard_) event(where, "  " + heard);
  heard_.clear();
}

void RunEvents::start_run() {
  countdown_ = stride_;
  started_ms_ = last_progress_ms_ = GetTickCount64();
}

// Once a second, for runs that take more than a moment.
void RunEvents::progress(int run, long long cycle, long long cycles, const std::string& clock) {
  // Rearmed before the early returns: left at 0 it would count on below zero and progress_due
  // would not come true again.
  countdown_ = stride_;
  if (!show_progress_) return;
  const ULONGLONG now = GetTickCount64();
  if (now - started_ms_ < kProgressAfterMs || now - last_progress_ms_ < kProgressEveryMs) return;
  // The average since the run began: 50000 cycles in 2500 ms are 20000 cycles/s.
  const double rate = static_cast<double>(cycle) * 1000.0 /
                      static_cast<double>(std::max<ULONGLONG>(1, now - started_ms_));
  char text[160];
  std::snprintf(text, sizeof text, "run %d: %lld of %lld cycles, %.0f cycles/s, clock at %s", run,
                cycle, cycles, rate, clock.c_str());
  out_.line(EventStream::kProgress, text);
  last_progress_ms_ = now;
}

}  // namespace blockhost
