// Loading and unloading a block library any number of times leaves the process as it was:
// a host that loads the blocks for every simulation must be able to do so for ever. Some
// rounds also run the block (SimStart and cycles; kelvaro loads, records a path and saves).
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "dll_test_support.h"

namespace {

// The process's footprint. A new handle and a new TLS index are the lowest free ones, so
// their values rise when earlier ones leak; the heaps are summed block by block.
struct Footprint {
  uintptr_t next_handle;
  DWORD next_tls_index;
  SIZE_T heap_bytes;
  bool operator==(const Footprint& other) const {
    return next_handle == other.next_handle && next_tls_index == other.next_tls_index &&
           heap_bytes == other.heap_bytes;
  }
};

std::ostream& operator<<(std::ostream& out, const Footprint& f) {
  return out << "next handle " << f.next_handle << ", next TLS index " << f.next_tls_index
             << ", heap bytes " << f.heap_bytes;
}

Footprint footprint() {
  Footprint f{};
  const HANDLE event = CreateEventA(nullptr, FALSE, FALSE, nullptr);
  f.next_handle = reinterpret_cast<uintptr_t>(event);
  CloseHandle(event);
  f.next_tls_index = TlsAlloc();
  TlsFree(f.next_tls_index);
  HANDLE heaps[64];
  const DWORD count = GetProcessHeaps(64, heaps);
  for (DWORD i = 0; i < count && i < 64; ++i) {
    PROCESS_HEAP_ENTRY entry = {};
    HeapLock(heaps[i]);
    while (HeapWalk(heaps[i], &entry)) {
      if (entry.wFlags & PROCESS_HEAP_ENTRY_BUSY) f.heap_bytes += entry.cbData;
    }
    HeapUnlock(heaps[i]);
  }
  return f;
}

constexpr int kRounds = 10000;
constexpr int kWarmUp = 100;  // the loader's and the profile functions' caches settle here
constexpr int kRunEvery = 10;
constexpr uint16_t kWord = importer::kExtendedMaskedWord;

// Loads and unloads `dll` kWarmUp + kRounds times, running it every kRunEvery rounds, and
// returns the footprint after the warm-up and at the end. Nothing in the loop allocates.
template <typename Run>
std::pair<Footprint, Footprint> load_and_unload(const std::string& dll, Run run) {
  Footprint start{};
  for (int round = 0; round < kWarmUp + kRounds; ++round) {
    if (round == kWarmUp) start = footprint();
    const importer::BlockLibrary library(dll);
    if (round % kRunEvery == 0) run(test::BlockCalls{library});
  }
  return {start, footprint()};
}

TEST(LoadUnload, TemrixLeavesNoHandleTlsSlotOrHeap) {
  std::vector<uint8_t> inputs = test::value_array(1), outputs = test::value_array(3),
                       state = test::value_array(1);
  unsigned calls_made = 0, raised = 0;
  const auto [start, end] = load_and_unload(test::dll_path("temrix.dll"), [&](auto calls) {
    const auto count = [&](const importer::CallResult& result) {
      ++calls_made;
      raised += result.raised;
    };
    count(calls.run("SimStart", inputs.data(), outputs.data(), state.data(), kWord));
    for (const long double hours : {1.5L, 2.75L, -0.01L}) {
      test::put(inputs, 0, hours);
      count(calls.run("Calculate", inputs.data(), outputs.data(), state.data(), kWord));
    }
    count(calls.run("SimStop", inputs.data(), outputs.data(), state.data(), kWord));
  });
  EXPECT_EQ(end, start);
  EXPECT_EQ(calls_made, kRounds / kRunEvery * 5u + kWarmUp / kRunEvery * 5u);
  EXPECT_EQ(raised, 0u);
  EXPECT_EQ(test::get(outputs, 1), -0.0L);  // the last input's minutes: -0.01 h is -0 min
  EXPECT_EQ(test::get(outputs, 2), -35);    // and -35 s
}

TEST(LoadUnload, KelvaroLeavesNoHandleTlsSlotOrHeap) {
  char base[MAX_PATH];
  GetTempPathA(MAX_PATH, base);
  std::string store = std::string(base) + "kelvaro-load-unload.ini";
  std::vector<uint8_t> inputs = test::value_array(5, 0), outputs = test::value_array(5, 0),
                       state = test::value_array(101, 0);
  char total[16], section[16];
  char* strings[5] = {nullptr, store.data(), nullptr, total, section};
  DeleteFileA(store.c_str());
  unsigned calls_made = 0, raised = 0;
  const auto [start, end] = load_and_unload(test::dll_path("kelvaro.dll"), [&](auto calls) {
    const auto count = [&](const importer::CallResult& result) {
      ++calls_made;
      raised += result.raised;
    };
    test::put(state, 100, 7);
    count(calls.run("SimStart", inputs.data(), outputs.data(), state.data(), kWord));
    for (int cycle = 0; cycle < 4; ++cycle) {  // the third cycle records the path and loads
      count(calls.calculate_ex(inputs.data(), outputs.data(), state.data(), strings, kWord));
    }
    count(calls.run("SimStop", inputs.data(), outputs.data(), state.data(), kWord));  // saves
  });
  EXPECT_EQ(end, start);
  EXPECT_EQ(calls_made, kRounds / kRunEvery * 6u + kWarmUp / kRunEvery * 6u);
  EXPECT_EQ(raised, 0u);
  char saved[32] = {};
  EXPECT_GT(
      GetPrivateProfileStringA("BetriebsStd", "hGesamt", "", saved, sizeof saved, store.c_str()),
      0u)
      << "the saves wrote no store";
  EXPECT_EQ(std::string(total), "      0:00:00");
  DeleteFileA(store.c_str());
}

}  // namespace
