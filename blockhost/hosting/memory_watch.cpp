#include "memory_watch.h"

#include <windows.h>
// psapi.h needs the types of windows.h.
#include <psapi.h>

#include <cstdio>

namespace blockhost {
namespace {

constexpr uint64_t kSampleEveryMs = 100;
constexpr long long kFastOver = 32;            // cycles at the least
constexpr double kFastPerUnit = 8 * 1024.0;    // bytes per cycle
constexpr double kFastAtLeast = 256 * 1024.0;  // bytes in all
constexpr double kSlowInAll = 64 * 1024.0 * 1024.0;

}  // namespace

uint64_t committed_bytes() {
  PROCESS_MEMORY_COUNTERS counters{};
  counters.cb = sizeof counters;
  if (!K32GetProcessMemoryInfo(GetCurrentProcess(), &counters, sizeof counters)) return 0;
  return counters.PagefileUsage;
}

std::string bytes_text(double bytes) {
  const char* unit = "bytes";
  double shown = bytes;
  for (const char* next : {"KiB", "MiB", "GiB"}) {
    if (shown < 1024) break;
    shown /= 1024;
    unit = next;
  }
  char text[32];
  std::snprintf(text, sizeof text, unit[0] == 'b' ? "%.0f %s" : "%.1f %s", shown, unit);
  return text;
}

void MemoryWatch::start(long long shown_after) {
  baseline_done_ = -1;
  told_ = false;
  shown_after_ = shown_after;
}

std::string MemoryWatch::after(long long done, bool last) {
  if (told_ || done < kBaseline) return "";
  const uint64_t now_ms = GetTickCount64();
  if (baseline_done_ < 0) {
    baseline_done_ = done;
    baseline_bytes_ = committed_bytes();
    next_sample_ms_ = now_ms + kSampleEveryMs;
    return "";
  }
  if (!last && now_ms < next_sample_ms_) return "";
  next_sample_ms_ = now_ms + kSampleEveryMs;
  const uint64_t bytes = committed_bytes();
  if (bytes <= baseline_bytes_) return "";
  const double grown = static_cast<double>(bytes - baseline_bytes_);
  const long long over = done - baseline_done_;
  const bool fast = over >= kFastOver && grown >= kFastAtLeast &&
                    grown >= kFastPerUnit * static_cast<double>(over);
  if (!fast && grown < kSlowInAll) return "";
  told_ = true;
  return "grew its process by " + bytes_text(grown / static_cast<double>(over > 0 ? over : 1)) +
         " per " + unit_ + ": " + bytes_text(grown) + " more at " + unit_ + " " +
         std::to_string(done + shown_after_) + " than at " + unit_ + " " +
         std::to_string(baseline_done_ + shown_after_);
}

}  // namespace blockhost
