// Times kelvaro.dll's save (SimStop: the three keys written to a copy of the store, the
// copy flushed to disk and renamed over the store) next to a save written straight into
// the store, three profile writes and the flush, as the store did before it saved through
// a copy. Interleaved rounds in one run; prints the best and the median of each in µs.
#include <windows.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "block_abi.h"
#include "counter_block.h"
#include "performance_clock.h"
#include "value_array.h"

namespace {

struct Timing {
  std::vector<double> rounds;  // µs per save, one entry per round
  double best() const { return *std::min_element(rounds.begin(), rounds.end()); }
  double median() const {
    std::vector<double> sorted = rounds;
    std::sort(sorted.begin(), sorted.end());
    return sorted[sorted.size() / 2];
  }
};

template <typename Body>
void time_round(Timing& timing, int saves, Body body) {
  const double start = now_ns() / 1000;
  for (int i = 0; i < saves; ++i) body(i);
  timing.rounds.push_back((now_ns() / 1000 - start) / saves);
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
  auto sim_start =
      reinterpret_cast<BlockRunFn>(reinterpret_cast<void*>(GetProcAddress(module, "SimStart")));
  auto sim_stop =
      reinterpret_cast<BlockRunFn>(reinterpret_cast<void*>(GetProcAddress(module, "SimStop")));
  auto calculate = reinterpret_cast<BlockCalculateExFn>(
      reinterpret_cast<void*>(GetProcAddress(module, "CalculateEx")));
  if (!sim_start || !sim_stop || !calculate) {
    std::fprintf(stderr, "%s lacks SimStart, SimStop or CalculateEx\n", dll.c_str());
    return 1;
  }
  char temp[MAX_PATH];
  GetTempPathA(MAX_PATH, temp);
  std::string store = std::string(temp) + "kelvaro-save-timing.ini";
  const std::string direct = std::string(temp) + "kelvaro-save-timing-direct.ini";

  // An instance that has loaded its store; every SimStop saves.
  std::vector<uint8_t> inputs(5 * BLOCK_VALUE_SIZE), outputs(5 * BLOCK_VALUE_SIZE),
      state(kelvaro::kStateSlots * BLOCK_VALUE_SIZE);
  block::store_value(state.data(), kelvaro::kInstanceNumber, 1);
  char total[16], section[16];
  char* strings[5] = {nullptr, store.data(), nullptr, total, section};
  sim_start(inputs.data(), outputs.data(), state.data());
  for (int i = 0; i < 3; ++i) calculate(inputs.data(), outputs.data(), state.data(), strings);

  constexpr int kRounds = 15, kSaves = 100;
  Timing through_copy, in_place;
  for (int round = 0; round < kRounds; ++round) {
    time_round(through_copy, kSaves, [&](int i) {
      block::store_value(state.data(), kelvaro::kTotalHours, 1234.5L + i);
      sim_stop(inputs.data(), outputs.data(), state.data());
    });
    time_round(in_place, kSaves, [&](int i) {
      const std::string total_text = std::to_string(1234.5 + i);
      WritePrivateProfileStringA("BetriebsStd", "hGesamt", total_text.c_str(), direct.c_str());
      WritePrivateProfileStringA("BetriebsStd", "hAbschn", "0", direct.c_str());
      WritePrivateProfileStringA("BetriebsStd", "ENAbschn_old", "0", direct.c_str());
      WritePrivateProfileStringA(nullptr, nullptr, nullptr, direct.c_str());
    });
  }
  std::printf("save through a copy (SimStop)   best %8.1f us  median %8.1f us\n",
              through_copy.best(), through_copy.median());
  std::printf("three writes into the store     best %8.1f us  median %8.1f us\n", in_place.best(),
              in_place.median());
  std::printf("copy / in place (median)        %8.2f\n", through_copy.median() / in_place.median());
  FreeLibrary(module);
  DeleteFileA(store.c_str());
  DeleteFileA(direct.c_str());
  return 0;
}
