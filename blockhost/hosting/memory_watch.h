// Whether the block's process grows as its calls go on: a block that allocates in every
// cycle and never frees runs out of memory in a host after hours, long after the leak began.
// Its process's committed memory is sampled at the 16th cycle (or call), the baseline, then
// at most every 100 ms (a sample costs some 20 µs under Wine) and at the end. It grows when,
// since the baseline, it has grown by 8 KiB a cycle or more over 32 cycles or more (and by
// 256 KiB at least), or by 64 MiB in all; what a block takes once at its start-up or in its
// first cycles is before the baseline.
#pragma once

#include <cstdint>
#include <string>

namespace blockhost {

class MemoryWatch {
 public:
  // `unit`: what is counted, "cycle" or "call".
  explicit MemoryWatch(const char* unit = "cycle") : unit_(unit) {}

  // Starts over: no baseline yet. The counts after() is given are shown `shown_after`
  // further on (fuzz numbers its calls over every control word).
  void start(long long shown_after = 0);
  // After `done` cycles or calls: samples when one is due, always when `last`. The growth
  // as the library's, the first time it is seen ("grew its process by 16.0 KiB per cycle:
  // 1.0 MiB more at cycle 80 than at cycle 16"); empty otherwise.
  std::string after(long long done, bool last = false);
  // When a caller that counts down should call after() next: the baseline's cycle, then
  // every 1024.
  long long next_look() const { return baseline_done_ < 0 ? kBaseline : kLookEvery; }

  static constexpr long long kBaseline = 16, kLookEvery = 1024;

 private:
  const char* unit_;
  long long baseline_done_ = -1;
  uint64_t baseline_bytes_ = 0;
  uint64_t next_sample_ms_ = 0;
  bool told_ = false;
  long long shown_after_ = 0;
};

// The process's committed private memory, in bytes.
uint64_t committed_bytes();

// "16.0 KiB", "1.3 MiB", "1.9 GiB".
std::string bytes_text(double bytes);

}  // namespace blockhost
