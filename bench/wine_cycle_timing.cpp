// Times the block cycles through the real exports under the Windows loader, each next to
// the floor it is held against, all in one run with the rows interleaved round by round
// (the machine is shared and noisy: a row and its floor see the same conditions).
// Prints the best and the median ns per call of each row, and the ratios:
//   kelvaro CalculateEx, running but within one second, against its two GetLocalTime
//     readings; and counting one step every cycle, with a clock that reads the real clock
//     and moves its second on, against two readings of that clock; under 0x027F and 0x037F;
//   temrix Calculate with an unchanged input against an empty call of the same shape;
//     with a changed input, reported;
//   blockhost run of a long scenario, per cycle, against the bare cycle under the same
//     simulated clock (kelvaro; temrix reported), with the block in its own process behind
//     guarded pages as by default, and with --in-process (reported);
//   a printed row of blockhost run (table and CSV) against an unprinted cycle, both ways.
//   bench/wine_cycle_timing.exe [BIN-FOLDER]
#include <windows.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "block_abi.h"
#include "checked_call.h"
#include "counter_block.h"
#include "performance_clock.h"
#include "timed_command.h"
#include "value_array.h"

namespace {

void load_word(uint16_t word) { __asm__ volatile("fldcw %0" : : "m"(word)); }

struct Row {
  Row(std::string row_name, int row_calls, std::function<void()> row_body,
      uint16_t row_word = 0x037F)
      : name(std::move(row_name)), calls(row_calls), body(std::move(row_body)), word(row_word) {}
  std::string name;
  int calls;                   // per round
  std::function<void()> body;  // one call
  uint16_t word;               // the x87 control word the row runs under
  std::vector<double> ns;      // per call, one entry per round
  double best() const { return *std::min_element(ns.begin(), ns.end()); }
  double median() const {
    std::vector<double> sorted = ns;
    std::sort(sorted.begin(), sorted.end());
    return sorted[sorted.size() / 2];
  }
};

void time_rounds(std::vector<Row>& rows, int rounds) {
  for (int round = 0; round < rounds; ++round) {
    for (Row& row : rows) {
      load_word(row.word);
      const double start = now_ns();
      for (int i = 0; i < row.calls; ++i) row.body();
      row.ns.push_back((now_ns() - start) / row.calls);
      load_word(0x037F);
    }
  }
}

void print_rows(const std::vector<Row>& rows) {
  for (const Row& row : rows) {
    std::printf("%-52s best %8.1f ns  median %8.1f ns\n", row.name.c_str(), row.best(),
                row.median());
  }
}

void print_ratio(const char* name, const Row& row, const Row& floor, double target) {
  std::printf("%-52s best %6.2f  median %6.2f  (target at most %.2f)\n", name,
              row.best() / floor.best(), row.median() / floor.median(), target);
}

// Replaces `function` of `dll` among the imports of `module`.
void replace_import(HMODULE module, const char* dll, const char* function, void* replacement) {
  auto* base = reinterpret_cast<uint8_t*>(module);
  const auto* nt = reinterpret_cast<const IMAGE_NT_HEADERS*>(
      base + reinterpret_cast<const IMAGE_DOS_HEADER*>(base)->e_lfanew);
  const IMAGE_DATA_DIRECTORY& dir = nt->OptionalHeader.DataDirectory[IMAGE_DIRECTORY_ENTRY_IMPORT];
  for (auto* import = reinterpret_cast<IMAGE_IMPORT_DESCRIPTOR*>(base + dir.VirtualAddress);
       import->Name != 0; ++import) {
    if (_stricmp(reinterpret_cast<const char*>(base + import->Name), dll) != 0) continue;
    auto* lookup = reinterpret_cast<IMAGE_THUNK_DATA*>(base + import->OriginalFirstThunk);
    auto* bound = reinterpret_cast<IMAGE_THUNK_DATA*>(base + import->FirstThunk);
    for (; lookup->u1.AddressOfData != 0; ++lookup, ++bound) {
      if (IMAGE_SNAP_BY_ORDINAL(lookup->u1.Ordinal)) continue;
      const auto* by_name =
          reinterpret_cast<IMAGE_IMPORT_BY_NAME*>(base + lookup->u1.AddressOfData);
      if (std::strcmp(reinterpret_cast<const char*>(by_name->Name), function) != 0) continue;
      DWORD protection;
      VirtualProtect(&bound->u1.Function, sizeof bound->u1.Function, PAGE_READWRITE, &protection);
      bound->u1.Function = reinterpret_cast<uintptr_t>(replacement);
      VirtualProtect(&bound->u1.Function, sizeof bound->u1.Function, protection, &protection);
    }
  }
}

// The clocks a cycle may be given in place of GetLocalTime. The counting clock reads the
// real one and moves the second on once per cycle (every second reading), so every
// running cycle counts a step; the simulated clock only steps a counter, as blockhost's
// simulated clock does.
unsigned clock_readings = 0;
void WINAPI counting_clock(SYSTEMTIME* time) {
  GetLocalTime(time);
  time->wSecond = static_cast<WORD>(clock_readings++ / 2 % 60);
}
// Ten milliseconds a cycle, as in the blockhost scenario below.
void WINAPI simulated_clock(SYSTEMTIME* time) {
  const unsigned ms = clock_readings++ / 2 * 10;
  *time = SYSTEMTIME{2026,
                     12,
                     1,
                     21,
                     static_cast<WORD>(ms / 3600000 % 24),
                     static_cast<WORD>(ms / 60000 % 60),
                     static_cast<WORD>(ms / 1000 % 60),
                     static_cast<WORD>(ms % 1000)};
}

// An export of the register contract with three arguments that does nothing.
__attribute__((regparm(3), stdcall, noinline)) void empty_call(const uint8_t*, uint8_t*,
                                                               uint8_t*) noexcept {
  __asm__ volatile("");
}

template <typename Fn>
Fn resolve(HMODULE module, const char* name) {
  // Through void*: the export's type is the register contract, not FARPROC's.
  return reinterpret_cast<Fn>(reinterpret_cast<void*>(GetProcAddress(module, name)));
}

// The wall time of one blockhost run of `scenario`, in ns; `options` go before the DLL.
// Its output goes to a file, as a trace does, its events to NUL.
double blockhost_run_ns(const std::string& blockhost, const std::string& dll,
                        const std::string& scenario, const std::string& options = "") {
  return timed_command_ns("\"" + blockhost + "\" run " + options + "\"" + dll + "\" \"" + scenario +
                          "\"");
}

// `print_every` 0: no row but the run's first and last.
std::string write_scenario(const std::string& path, const char* block, long long cycles,
                           long long print_every = 0) {
  std::ofstream file(path);
  // Ten milliseconds a cycle from midnight: the longest run stays within one day, so no
  // change of day makes kelvaro save.
  file << "[setup]\ninstance = 1\nperiod = 10ms\nclock = simulated\n"
       << "start = 2026-12-21 00:00:00\nprint-every = " << (print_every ? print_every : cycles * 2)
       << "\n\n[steps]\n";
  if (std::string(block) == "kelvaro") {
    file << "5 IN0=5 EN_Abschn=5 /WR=5 /0/1-RST=5\n" << cycles << " IN0=5\n";
  } else {
    file << cycles << " hDez=1.5\n";
  }
  return path;
}

// The cycles a timing of blockhost's run counts: a long run less a short one; ten times as
// many for temrix, whose cycle is short, so that they outweigh a process's start.
constexpr int kBlockhostCycles = 2000000;
int cycles_of(const char* block) {
  return std::string(block) == "temrix" ? 10 * kBlockhostCycles : kBlockhostCycles;
}
constexpr int kBlockhostRounds = 9;

// blockhost's cost per cycle: the difference between a long and a short run, so that
// starting the process and loading the library drop out. The bare cycle is timed around
// every run, as long a loop as the run's difference, so each round's ratio compares figures
// taken side by side; the best and the median of the rounds.
struct BlockhostTiming {
  double best_ns, median_ns, best_ratio, median_ratio;
  double best_extra_ns, median_extra_ns;  // the run's cycle less the bare one
};

double median_of(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  return values[values.size() / 2];
}

BlockhostTiming time_blockhost(const std::string& bin, const char* block,
                               const std::function<double()>& bare_ns,
                               const std::string& options = "") {
  char temp[MAX_PATH];
  GetTempPathA(MAX_PATH, temp);
  constexpr long long kShort = 100000;
  const long long kLong = kShort + cycles_of(block);
  const std::string blockhost = bin + "blockhost.exe", dll = bin + block + ".dll";
  const std::string short_run =
      write_scenario(std::string(temp) + "bench-short.scenario", block, kShort);
  const std::string long_run =
      write_scenario(std::string(temp) + "bench-long.scenario", block, kLong);
  std::vector<double> per_cycle, ratios, extra;
  for (int round = 0; round < kBlockhostRounds; ++round) {
    const double bare_before = bare_ns();
    const double run = (blockhost_run_ns(blockhost, dll, long_run, options) -
                        blockhost_run_ns(blockhost, dll, short_run, options)) /
                       (kLong - kShort);
    const double bare = (bare_before + bare_ns()) / 2;
    per_cycle.push_back(run);
    ratios.push_back(run / bare);
    extra.push_back(run - bare);
  }
  DeleteFileA(short_run.c_str());
  DeleteFileA(long_run.c_str());
  return {*std::min_element(per_cycle.begin(), per_cycle.end()), median_of(per_cycle),
          *std::min_element(ratios.begin(), ratios.end()),       median_of(ratios),
          *std::min_element(extra.begin(), extra.end()),         median_of(extra)};
}

// The cost of a printed row against an unprinted cycle (`cycle_ns`, blockhost's own per
// cycle, from time_blockhost): a run that prints every cycle, less a run of one cycle and
// the unprinted cycles, per row; as a table and as CSV, best of five rounds.
struct PrintedRowTiming {
  double table_ratio, csv_ratio;
};

PrintedRowTiming time_printed_rows(const std::string& bin, const char* block, double cycle_ns,
                                   const std::string& options = "") {
  char temp[MAX_PATH];
  GetTempPathA(MAX_PATH, temp);
  constexpr long long kRows = 200000;
  const std::string blockhost = bin + "blockhost.exe", dll = bin + block + ".dll";
  const std::string printed =
      write_scenario(std::string(temp) + "bench-printed.scenario", block, kRows, 1);
  const std::string empty = write_scenario(std::string(temp) + "bench-empty.scenario", block, 1);
  double table = 1e30, csv = 1e30;
  for (int round = 0; round < 5; ++round) {
    const double start_up = blockhost_run_ns(blockhost, dll, empty, options);
    for (const bool as_csv : {false, true}) {
      const double all =
          blockhost_run_ns(blockhost, dll, printed, options + (as_csv ? "--csv " : ""));
      const double row = (all - start_up) / kRows - cycle_ns;
      double& best = as_csv ? csv : table;
      best = std::min(best, row / cycle_ns);
    }
  }
  for (const std::string& path : {printed, empty}) DeleteFileA(path.c_str());
  return {table, csv};
}

}  // namespace

int main(int argc, char** argv) {
  std::string bin = argc > 1 ? std::string(argv[1]) + "\\" : "";
  if (bin.empty()) {  // the folder of this program, where the build puts the DLLs
    char path[MAX_PATH];
    const std::string program(path, GetModuleFileNameA(nullptr, path, MAX_PATH));
    bin = program.substr(0, program.find_last_of("\\/") + 1);
  }
  const HMODULE kelvaro = LoadLibraryA((bin + "kelvaro.dll").c_str());
  const HMODULE temrix = LoadLibraryA((bin + "temrix.dll").c_str());
  if (!kelvaro || !temrix) {
    std::fprintf(stderr, "cannot load kelvaro.dll and temrix.dll from %s\n", bin.c_str());
    return 1;
  }
  auto kelvaro_start = resolve<BlockRunFn>(kelvaro, "SimStart");
  auto kelvaro_cycle = resolve<BlockCalculateExFn>(kelvaro, "CalculateEx");
  auto temrix_start = resolve<BlockRunFn>(temrix, "SimStart");
  auto temrix_cycle = resolve<BlockRunFn>(temrix, "Calculate");

  // kelvaro past its start-up (no load, no save), running with the section enabled.
  std::vector<uint8_t> inputs(5 * BLOCK_VALUE_SIZE), outputs(5 * BLOCK_VALUE_SIZE),
      state(kelvaro::kStateSlots * BLOCK_VALUE_SIZE);
  block::store_value(state.data(), kelvaro::kInstanceNumber, 1);
  kelvaro_start(inputs.data(), outputs.data(), state.data());
  block::store_value(state.data(), kelvaro::kStartupCount, kelvaro::kStartupDone);
  block::store_value(state.data(), kelvaro::kSettleCount, kelvaro::kSettleDone);
  for (const unsigned pin :
       {kelvaro::kRun, kelvaro::kSectionEnable, kelvaro::kWriteRequest, kelvaro::kReset}) {
    block::store_value(inputs.data(), pin, 5);  // every input high
  }
  char total[16], section[16];
  char* strings[5] = {nullptr, nullptr, nullptr, total, section};
  const auto kelvaro_call = [&] {
    kelvaro_cycle(inputs.data(), outputs.data(), state.data(), strings);
  };

  std::vector<uint8_t> hours(BLOCK_VALUE_SIZE), hms(3 * BLOCK_VALUE_SIZE), last(BLOCK_VALUE_SIZE);
  temrix_start(hours.data(), hms.data(), last.data());
  block::store_value(hours.data(), 0, 25.5083333L);
  temrix_cycle(hours.data(), hms.data(), last.data());
  std::vector<uint8_t> other_hours(BLOCK_VALUE_SIZE);
  block::store_value(other_hours.data(), 0, 1.2345L);
  bool flip = false;

  constexpr int kCalls = 20000, kRounds = 25;
  const auto two_readings = [] {
    SYSTEMTIME a, b;
    GetLocalTime(&a);
    GetLocalTime(&b);
    __asm__ volatile("" : : "r"(&a), "r"(&b) : "memory");
  };
  const auto two_counting_readings = [] {
    SYSTEMTIME a, b;
    counting_clock(&a);
    counting_clock(&b);
    __asm__ volatile("" : : "r"(&a), "r"(&b) : "memory");
  };
  volatile BlockRunFn empty = empty_call;
  const auto empty_row = [&] { empty(hours.data(), hms.data(), last.data()); };

  // Rows 0-1: the floors of the real clock; 2-5: kelvaro running; 6-9: kelvaro counting.
  std::vector<Row> rows;
  rows.push_back({"two GetLocalTime calls (0x027F)", kCalls, two_readings, 0x027F});
  rows.push_back({"two GetLocalTime calls (0x037F)", kCalls, two_readings, 0x037F});
  rows.push_back({"kelvaro running cycle (0x027F)", kCalls, kelvaro_call, 0x027F});
  rows.push_back({"kelvaro running cycle (0x037F)", kCalls, kelvaro_call, 0x037F});
  std::vector<Row> counting;
  counting.push_back(
      {"two readings of the counting clock (0x027F)", kCalls, two_counting_readings, 0x027F});
  counting.push_back(
      {"two readings of the counting clock (0x037F)", kCalls, two_counting_readings, 0x037F});
  counting.push_back({"kelvaro counting cycle (0x027F)", kCalls, kelvaro_call, 0x027F});
  counting.push_back({"kelvaro counting cycle (0x037F)", kCalls, kelvaro_call, 0x037F});
  std::vector<Row> temrix_rows;
  temrix_rows.push_back({"empty call, three register arguments", kCalls * 10, empty_row});
  temrix_rows.push_back({"temrix Calculate, unchanged input", kCalls * 10,
                         [&] { temrix_cycle(hours.data(), hms.data(), last.data()); }});
  temrix_rows.push_back({"empty call through the checking thunk", kCalls, [&] {
                           importer::checked_call(reinterpret_cast<const void*>(empty), 0x037F);
                         }});
  temrix_rows.push_back({"temrix Calculate, changed input", kCalls * 10, [&] {
                           flip = !flip;
                           temrix_cycle(flip ? other_hours.data() : hours.data(), hms.data(),
                                        last.data());
                         }});

  time_rounds(rows, kRounds);
  // The counting rows need the clock replaced in the library they call.
  replace_import(kelvaro, "KERNEL32.dll", "GetLocalTime", reinterpret_cast<void*>(&counting_clock));
  time_rounds(counting, kRounds);
  time_rounds(temrix_rows, kRounds);

  // The bare cycle under a simulated clock, for the comparison with blockhost.
  replace_import(kelvaro, "KERNEL32.dll", "GetLocalTime",
                 reinterpret_cast<void*>(&simulated_clock));
  std::vector<Row> bare = {
      {"kelvaro cycle, simulated clock (10 ms a cycle)", kCalls, kelvaro_call}};
  time_rounds(bare, kRounds);

  print_rows(rows);
  print_rows(counting);
  print_rows(temrix_rows);
  print_rows(bare);
  std::printf("\n");
  print_ratio("kelvaro running / clock readings (0x027F)", rows[2], rows[0], 1.15);
  print_ratio("kelvaro running / clock readings (0x037F)", rows[3], rows[1], 1.15);
  print_ratio("kelvaro counting / clock readings (0x027F)", counting[2], counting[0], 1.15);
  print_ratio("kelvaro counting / clock readings (0x037F)", counting[3], counting[1], 1.15);
  print_ratio("temrix unchanged / empty call", temrix_rows[1], temrix_rows[0], 2.0);
  std::printf("%-52s best %6.1f ns\n", "checking thunk, beyond an empty call",
              temrix_rows[2].best() - temrix_rows[0].best());

  if (GetFileAttributesA((bin + "blockhost.exe").c_str()) != INVALID_FILE_ATTRIBUTES) {
    std::printf("\n");
    // The bare cycles, timed as blockhost's are: one loop as long as the difference of its
    // two runs, so that both see the machine for as long.
    const auto bare_loop = [](const std::function<void()>& body, int calls) {
      return [body, calls] {
        const double start = now_ns();
        for (int call = 0; call < calls; ++call) body();
        return (now_ns() - start) / calls;
      };
    };
    // By default the block runs in a process of its own behind guarded pages; --in-process
    // is the same run in blockhost's process, for what the isolation costs.
    const BlockhostTiming kelvaro_run =
        time_blockhost(bin, "kelvaro", bare_loop(kelvaro_call, kBlockhostCycles));
    const BlockhostTiming kelvaro_in_process =
        time_blockhost(bin, "kelvaro", bare_loop(kelvaro_call, kBlockhostCycles), "--in-process ");
    const BlockhostTiming temrix_run =
        time_blockhost(bin, "temrix",
                       bare_loop([&] { temrix_cycle(hours.data(), hms.data(), last.data()); },
                                 cycles_of("temrix")));
    for (const auto& [name, timing] :
         {std::pair{"blockhost run, kelvaro", kelvaro_run},
          std::pair{"blockhost run --in-process, kelvaro", kelvaro_in_process},
          std::pair{"blockhost run, temrix", temrix_run}}) {
      std::printf("%-52s best %8.1f ns  median %8.1f ns per cycle\n", name, timing.best_ns,
                  timing.median_ns);
    }
    std::printf("%-52s best %6.2f  median %6.2f  (target at most 1.30)\n",
                "blockhost run / bare cycle, kelvaro", kelvaro_run.best_ratio,
                kelvaro_run.median_ratio);
    std::printf("%-52s best %6.2f  median %6.2f  (reported)\n",
                "blockhost run --in-process / bare cycle, kelvaro", kelvaro_in_process.best_ratio,
                kelvaro_in_process.median_ratio);
    std::printf("%-52s best %6.2f  median %6.2f  (reported)\n",
                "blockhost run / bare cycle, temrix", temrix_run.best_ratio,
                temrix_run.median_ratio);
    std::printf("%-52s best %6.1f  median %6.1f  ns (target at most 40 ns)\n",
                "blockhost run - bare cycle, temrix", temrix_run.best_extra_ns,
                temrix_run.median_extra_ns);
    for (const auto& [block, timing] :
         {std::pair{"kelvaro", kelvaro_run}, std::pair{"temrix", temrix_run}}) {
      const PrintedRowTiming rows = time_printed_rows(bin, block, timing.median_ns);
      std::printf("%-52s table %6.1f  csv %6.1f  (target at most 10 for kelvaro)\n",
                  (std::string("printed row / unprinted cycle, ") + block).c_str(),
                  rows.table_ratio, rows.csv_ratio);
    }
    const PrintedRowTiming in_process =
        time_printed_rows(bin, "kelvaro", kelvaro_in_process.median_ns, "--in-process ");
    std::printf("%-52s table %6.1f  csv %6.1f  (reported)\n",
                "printed row / unprinted cycle, kelvaro --in-process", in_process.table_ratio,
                in_process.csv_ratio);
  }
  FreeLibrary(kelvaro);
  FreeLibrary(temrix);
  return 0;
}
