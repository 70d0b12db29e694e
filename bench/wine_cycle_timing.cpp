// Times kelvaro.dll's CalculateEx through the real export under the Windows loader, next
// to the two GetLocalTime readings that every cycle makes, measured in the same run.
// Prints ns per call; a cycle should cost at most about twice its two clock readings.
#include <windows.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "block_abi.h"
#include "value_array.h"

namespace {

double now_ns() {
  static LARGE_INTEGER frequency = [] {
    LARGE_INTEGER f;
    QueryPerformanceFrequency(&f);
    return f;
  }();
  LARGE_INTEGER counter;
  QueryPerformanceCounter(&counter);
  return static_cast<double>(counter.QuadPart) * 1e9 / static_cast<double>(frequency.QuadPart);
}

template <typename Body>
double ns_per_call(int calls, Body body) {
  double best = 1e30;
  for (int round = 0; round < 5; ++round) {  // the best of five rounds
    const double start = now_ns();
    for (int i = 0; i < calls; ++i) body();
    const double elapsed = (now_ns() - start) / calls;
    if (elapsed < best) best = elapsed;
  }
  return best;
}

}  // namespace

int main(int argc, char** argv) {
  std::string dll = "kelvaro.dll";
  if (argc > 1) dll = std::string(argv[1]) + "\\kelvaro.dll";
  HMODULE module = LoadLibraryA(dll.c_str());
  if (!module) {
    std::fprintf(stderr, "cannot load %s\n", dll.c_str());
    return 1;
  }
  // Through void*: the export's type is the register contract, not FARPROC's.
  auto sim_start =
      reinterpret_cast<BlockRunFn>(reinterpret_cast<void*>(GetProcAddress(module, "SimStart")));
  auto calculate = reinterpret_cast<BlockCalculateExFn>(
      reinterpret_cast<void*>(GetProcAddress(module, "CalculateEx")));
  if (!sim_start || !calculate) {
    std::fprintf(stderr, "%s lacks SimStart or CalculateEx\n", dll.c_str());
    return 1;
  }

  // An instance past its start-up (no load, no save), running with the section enabled.
  std::vector<uint8_t> inputs(5 * BLOCK_VALUE_SIZE), outputs(5 * BLOCK_VALUE_SIZE),
      state(101 * BLOCK_VALUE_SIZE);
  block::store_value(state.data(), 100, 1);
  sim_start(inputs.data(), outputs.data(), state.data());
  block::store_value(state.data(), 11, 3);
  block::store_value(state.data(), 14, 5);
  for (const unsigned pin : {0u, 2u, 3u, 4u}) block::store_value(inputs.data(), pin, 5);
  char total[16], section[16];
  char* strings[5] = {nullptr, nullptr, nullptr, total, section};

  constexpr int kCalls = 200000;
  const double cycle =
      ns_per_call(kCalls, [&] { calculate(inputs.data(), outputs.data(), state.data(), strings); });
  const double readings = ns_per_call(kCalls, [] {
    SYSTEMTIME a, b;
    GetLocalTime(&a);
    GetLocalTime(&b);
    __asm__ volatile("" : : "r"(&a), "r"(&b) : "memory");
  });
  std::printf("CalculateEx cycle        %8.1f ns\n", cycle);
  std::printf("two GetLocalTime calls   %8.1f ns\n", readings);
  std::printf("cycle / clock readings   %8.2f\n", cycle / readings);
  FreeLibrary(module);
  return 0;
}
