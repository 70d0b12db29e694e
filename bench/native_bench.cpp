// Per-call cost of the cycle paths, natively, with a count of heap allocations per call
// (the cycle paths must allocate nothing).
#include <benchmark/benchmark.h>

#include <atomic>
#include <cstdlib>
#include <new>
#include <vector>

#include "counter_block.h"
#include "counting_cycle.h"
#include "hours_text.h"
#include "kelvaro_platform_fake.h"
#include "number_text.h"
#include "temrix_block.h"
#include "value_array.h"

namespace {
// Raised by the replaced operator new and never lowered, so a reader takes the difference of two
// loads. Relaxed order is enough because the count guards no other data.
std::atomic<long> allocations{0};
}  // namespace

// Replaces the global allocator for the whole program, so vectors and library code are counted
// too. malloc(0) may return null, which would be mistaken for exhausted memory, so a request of 0
// bytes asks for 1.
void* operator new(std::size_t size) {
  allocations.fetch_add(1, std::memory_order_relaxed);
  if (void* p = std::malloc(size ? size : 1)) return p;
  throw std::bad_alloc();
}
// Memory from the operator new above comes from malloc, so both forms of delete must hand it to
// free.
void operator delete(void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }

namespace {

// Reports the heap allocations made inside the timed loop, per iteration.
class AllocationCounter {
 public:
  explicit AllocationCounter(benchmark::State& state) : state_(state), start_(allocations.load()) {}
  // Runs when the benchmark function returns, after its loop. kAvgIterations divides the
  // difference by the iterations: 5 allocations over 1000 iterations show as 0.005. Declare the
  // counter after the buffers, or their allocations are counted as well.
  ~AllocationCounter() {
    state_.counters["allocs/call"] = benchmark::Counter(
        static_cast<double>(allocations.load() - start_), benchmark::Counter::kAvgIterations);
  }

 private:
  benchmark::State& state_;
  long start_;
};

// The value grows by about one second (1/3600 h) a call, so the text keeps changing; reaching ten
// million would take some 36 billion calls.
void BM_FormatHoursBelowTenMillion(benchmark::State& state) {
  char text[16];
  long double hours = 1234.56778232L;
  AllocationCounter counter(state);
  for (auto _ : state) {
    kelvaro::format_hours(hours, '.', text);
    benchmark::DoNotOptimize(text);
    hours += 0.00027778L;
  }
}
BENCHMARK(BM_FormatHoursBelowTenMillion);

void BM_FormatHoursHuge(benchmark::State& state) {
  char text[16];
  long double hours = 1.5e16L;
  AllocationCounter counter(state);
  for (auto _ : state) {
    kelvaro::format_hours(hours, ',', text);
    benchmark::DoNotOptimize(text);
  }
}
BENCHMARK(BM_FormatHoursHuge);

// Both the result and the buffer are kept alive, so the compiler cannot drop the formatting.
void BM_GeneralText(benchmark::State& state) {
  char text[kelvaro::kNumberTextCapacity];
  double value = 1234.56778232;
  AllocationCounter counter(state);
  for (auto _ : state) {
    benchmark::DoNotOptimize(kelvaro::general_text(value, '.', text));
    benchmark::DoNotOptimize(text);
    value += 0.00027778;
  }
}
BENCHMARK(BM_GeneralText);

// Buffers hold 10 bytes per value: one input, three outputs, one slot. The input is stored on
// every pass, changed or not, so both variants carry that cost.
void BM_TemrixCycle(benchmark::State& state) {
  const bool changing = state.range(0) != 0;
  std::vector<uint8_t> inputs(10), outputs(30), slots(10);
  temrix::sim_start(slots.data());
  long double hours = 25.5083333L;
  AllocationCounter counter(state);
  for (auto _ : state) {
    if (changing) hours += 0.001L;
    block::store_value(inputs.data(), 0, hours);
    temrix::calculate(inputs.data(), outputs.data(), slots.data());
    benchmark::DoNotOptimize(outputs.data());
  }
}
BENCHMARK(BM_TemrixCycle)->ArgName("changing")->Arg(0)->Arg(1);

// The counting cycle after start-up, running with the section enabled; the fake clock's
// second changes every cycle when `changing` is set.
void BM_KelvaroCycle(benchmark::State& state) {
  const bool changing = state.range(0) != 0;
  auto& platform = kelvaro::platform::fake();
  platform.reset();
  std::vector<uint8_t> inputs(50), outputs(50), slots(kelvaro::kStateSlots * 10);
  block::store_value(slots.data(), kelvaro::kInstanceNumber, 1);
  kelvaro::sim_start(slots.data());
  // Set after sim_start, so that the start-up call cannot overwrite it.
  block::store_value(slots.data(), kelvaro::kStartupCount, 3);  // past the load
  block::store_value(inputs.data(), kelvaro::kRun, 5);
  block::store_value(inputs.data(), kelvaro::kSectionEnable, 5);
  block::store_value(inputs.data(), kelvaro::kWriteRequest, 5);
  block::store_value(inputs.data(), kelvaro::kReset, 5);
  char total[16], section[16];
  char* strings[5] = {nullptr, nullptr, nullptr, total, section};
  AllocationCounter counter(state);
  for (auto _ : state) {
    // The second wraps from 59 to 0, and the rest of the fake time stands still.
    if (changing) platform.clock.front().second = (platform.clock.front().second + 1) % 60;
    kelvaro::calculate(inputs.data(), outputs.data(), slots.data(), strings);
    benchmark::DoNotOptimize(total);
  }
}
BENCHMARK(BM_KelvaroCycle)->ArgName("new_second")->Arg(0)->Arg(1);

}  // namespace

BENCHMARK_MAIN();
