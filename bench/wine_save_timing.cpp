// Times kelvaro.dll's save and load under Wine, each row next to what it is held against, in
// interleaved rounds of one run (the machine is shared and noisy: rows side by side see the
// same conditions). Prints the best and the median µs of each row and the ratios:
//   the save (SimStop: locked, inspected, dead copies looked for, a copy of its own made
//     and held, three keys, flushed, the room left looked at, the copy checked, renamed, the
//     folder flushed) against the same platform calls made here directly, against the
//     calls of a save before copies were held (a copy by CopyFileA, no hold, no check), and
//     against three profile writes straight into a store (the plain save);
//   the load (the load cycle: locked, inspected, dead files in the temporary folder looked
//     for, a snapshot made, held, read, checked and removed) against the same platform
//     calls made here directly, and against those of a load before snapshots were held;
//   the midnight step of 50 instances, each saving its own store in the same cycle.
//   bench/wine_save_timing.exe [BIN-FOLDER]
#include <windows.h>
#include <winternl.h>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "block_abi.h"
#include "block_library.h"
#include "counter_block.h"
#include "performance_clock.h"
#include "stand_ins.h"
#include "value_array.h"

namespace {

struct Row {
  std::string name;
  int repeats;                 // bodies per round
  std::function<void()> body;  // one save, or one step
  std::vector<double> us;      // per body, one entry per round
  double best() const { return *std::min_element(us.begin(), us.end()); }
  double median() const {
    std::vector<double> sorted = us;
    std::sort(sorted.begin(), sorted.end());
    return sorted[sorted.size() / 2];
  }
};

// An instance of the counter that has loaded its store, so that every SimStop saves.
struct Instance {
  Instance(const importer::BlockLibrary& library, unsigned number, std::string store_path)
      : store(std::move(store_path)) {
    block::store_value(state.data(), kelvaro::kInstanceNumber, number);
    strings[1] = store.data();
    strings[3] = total;
    strings[4] = section;
    sim_start = library.require_as<BlockRunFn>("SimStart");
    sim_stop = library.require_as<BlockRunFn>("SimStop");
    calculate = library.require_as<BlockCalculateExFn>("CalculateEx");
    load();
  }
  void cycle() { calculate(inputs.data(), outputs.data(), state.data(), strings); }
  // SimStart and the three cycles of a run, the third of which loads the store: the cost of
  // the load and of three cycles and a start without it.
  void load() {
    sim_start(inputs.data(), outputs.data(), state.data());
    cycle();
    cycle();
    cycle();
  }
  void save(long double total_hours) {
    block::store_value(state.data(), kelvaro::kTotalHours, total_hours);
    sim_stop(inputs.data(), outputs.data(), state.data());
  }

  std::string store;
  std::vector<uint8_t> inputs = std::vector<uint8_t>(5 * BLOCK_VALUE_SIZE);
  std::vector<uint8_t> outputs = std::vector<uint8_t>(5 * BLOCK_VALUE_SIZE);
  std::vector<uint8_t> state = std::vector<uint8_t>(kelvaro::kStateSlots * BLOCK_VALUE_SIZE);
  char total[16] = {}, section[16] = {};
  char* strings[5] = {};
  BlockRunFn sim_start, sim_stop;
  BlockCalculateExFn calculate;
};

constexpr DWORD kShareAll = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;

// The lock and the look at the store that a load and a save begin with, made directly.
HANDLE lock_and_inspect(const std::string& store) {
  char full[MAX_PATH], final_path[MAX_PATH + 16];
  GetFullPathNameA(store.c_str(), MAX_PATH, full, nullptr);
  const HANDLE mutex = CreateMutexA(nullptr, FALSE, "Local\\kelvaro-save-timing");
  WaitForSingleObject(mutex, 200);
  GetFileAttributesA(store.c_str());
  const HANDLE file = CreateFileA(store.c_str(), 0, kShareAll, nullptr, OPEN_EXISTING, 0, nullptr);
  GetFileType(file);
  GetFinalPathNameByHandleA(file, final_path, sizeof final_path, 0);
  CloseHandle(file);
  GetFullPathNameA(store.c_str(), MAX_PATH, full, nullptr);
  return mutex;
}

void unlock(HANDLE mutex) {
  ReleaseMutex(mutex);
  CloseHandle(mutex);
}

// A name of its own, as the DLL picks one.
std::string numbered(const std::string& start, const char* end) {
  LARGE_INTEGER count;
  QueryPerformanceCounter(&count);
  char digits[16];
  std::snprintf(digits, sizeof digits, "%08lx", static_cast<unsigned long>(count.LowPart));
  return start + digits + end;
}

// A file made new and held, as the DLL makes its copies and snapshots, with the bytes of
// `source`; its index read.
HANDLE made_and_held(const std::string& path, const std::string& source) {
  const HANDLE file = CreateFileA(path.c_str(), GENERIC_READ | GENERIC_WRITE, kShareAll, nullptr,
                                  CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
  OVERLAPPED at = {};
  at.OffsetHigh = 0x40000000;
  LockFileEx(file, LOCKFILE_EXCLUSIVE_LOCK | LOCKFILE_FAIL_IMMEDIATELY, 0, 1, 0, &at);
  IO_STATUS_BLOCK status;
  LARGE_INTEGER index;
  NtQueryInformationFile(file, &status, &index, sizeof index, FileInternalInformation);
  const HANDLE from =
      CreateFileA(source.c_str(), GENERIC_READ, kShareAll, nullptr, OPEN_EXISTING, 0, nullptr);
  static char piece[64 * 1024];
  DWORD read = 0, written = 0;
  while (ReadFile(from, piece, sizeof piece, &read, nullptr) && read > 0)
    WriteFile(file, piece, read, &written, nullptr);
  CloseHandle(from);
  return file;
}

// The check that a path still reaches the file made.
void check_intact(const std::string& path) {
  const HANDLE file = CreateFileA(path.c_str(), 0, kShareAll, nullptr, OPEN_EXISTING, 0, nullptr);
  IO_STATUS_BLOCK status;
  LARGE_INTEGER index;
  NtQueryInformationFile(file, &status, &index, sizeof index, FileInternalInformation);
  CloseHandle(file);
}

void look_for_left_files(const std::string& pattern) {
  WIN32_FIND_DATAA entry;
  const HANDLE search = FindFirstFileA(pattern.c_str(), &entry);
  if (search == INVALID_HANDLE_VALUE) return;
  while (FindNextFileA(search, &entry)) {
  }
  FindClose(search);
}

void write_keys(const std::string& file, const char* total_text) {
  WritePrivateProfileStringA("BetriebsStd", "hGesamt", total_text, file.c_str());
  WritePrivateProfileStringA("BetriebsStd", "hAbschn", "0", file.c_str());
  WritePrivateProfileStringA("BetriebsStd", "ENAbschn_old", "0", file.c_str());
  WritePrivateProfileStringA(nullptr, nullptr, nullptr, file.c_str());
}

void flush_folder(const std::string& folder) {
  const HANDLE file = CreateFileA(folder.c_str(), GENERIC_WRITE, kShareAll, nullptr, OPEN_EXISTING,
                                  FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  FlushFileBuffers(file);
  CloseHandle(file);
}

void read_keys(const std::string& file) {
  char value[2048];
  for (const char* key : {"hGesamt", "hAbschn", "ENAbschn_old"})
    GetPrivateProfileStringA("BetriebsStd", key, "", value, sizeof value, file.c_str());
  WritePrivateProfileStringA(nullptr, nullptr, nullptr, file.c_str());
}

// The platform calls of one save through a copy, in the DLL's order, made directly.
void platform_calls_of_a_save(const std::string& store, const char* total_text) {
  const std::string folder = store.substr(0, store.rfind('\\'));
  const HANDLE mutex = lock_and_inspect(store);
  look_for_left_files(store + "*");
  const std::string copy = numbered(store + "~", "");
  const HANDLE held = made_and_held(copy, store);
  write_keys(copy, total_text);
  FlushFileBuffers(held);
  ULARGE_INTEGER available;
  GetDiskFreeSpaceExA((folder + "\\").c_str(), &available, nullptr, nullptr);
  check_intact(copy);
  MoveFileExA(copy.c_str(), store.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH);
  flush_folder(folder);
  CloseHandle(held);
  unlock(mutex);
}

// The same save before its copies were held: made by CopyFileA, flushed through a handle of
// its own, renamed without a check.
void platform_calls_of_an_unheld_save(const std::string& store, const char* total_text) {
  const std::string folder = store.substr(0, store.rfind('\\'));
  const HANDLE mutex = lock_and_inspect(store);
  look_for_left_files(store + "*");
  const std::string copy = numbered(store + "~", "");
  CopyFileA(store.c_str(), copy.c_str(), TRUE);
  write_keys(copy, total_text);
  HANDLE file =
      CreateFileA(copy.c_str(), GENERIC_WRITE, kShareAll, nullptr, OPEN_EXISTING, 0, nullptr);
  FlushFileBuffers(file);
  CloseHandle(file);
  ULARGE_INTEGER available;
  GetDiskFreeSpaceExA((folder + "\\").c_str(), &available, nullptr, nullptr);
  MoveFileExA(copy.c_str(), store.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH);
  flush_folder(folder);
  unlock(mutex);
}

// The platform calls of one load through a snapshot, in the DLL's order, made directly.
void platform_calls_of_a_load(const std::string& store) {
  const HANDLE mutex = lock_and_inspect(store);
  char temp[MAX_PATH + 1];
  GetTempPathA(sizeof temp, temp);
  look_for_left_files(std::string(temp) + "kelvaro-*");
  WIN32_FILE_ATTRIBUTE_DATA before, after;
  GetFileAttributesExA(store.c_str(), GetFileExInfoStandard, &before);
  const std::string snapshot = numbered(std::string(temp) + "kelvaro-", ".ini");
  const HANDLE held = made_and_held(snapshot, store);
  GetFileAttributesExA(store.c_str(), GetFileExInfoStandard, &after);
  read_keys(snapshot);
  check_intact(snapshot);
  CloseHandle(held);
  DeleteFileA(snapshot.c_str());
  unlock(mutex);
}

// The same load before its snapshots were held: made by CopyFileA, read, removed.
void platform_calls_of_an_unheld_load(const std::string& store) {
  const HANDLE mutex = lock_and_inspect(store);
  char temp[MAX_PATH + 1];
  GetTempPathA(sizeof temp, temp);
  WIN32_FILE_ATTRIBUTE_DATA before, after;
  GetFileAttributesExA(store.c_str(), GetFileExInfoStandard, &before);
  const std::string snapshot = numbered(std::string(temp) + "kelvaro-", ".ini");
  CopyFileA(store.c_str(), snapshot.c_str(), TRUE);
  GetFileAttributesExA(store.c_str(), GetFileExInfoStandard, &after);
  read_keys(snapshot);
  DeleteFileA(snapshot.c_str());
  unlock(mutex);
}

void print(const Row& row) {
  std::printf("%-46s best %9.1f us  median %9.1f us\n", row.name.c_str(), row.best(), row.median());
}

void print_ratio(const char* name, const Row& row, const Row& floor) {
  std::printf("%-46s best %9.2f     median %9.2f\n", name, row.best() / floor.best(),
              row.median() / floor.median());
}

}  // namespace

int main(int argc, char** argv) {
  const std::string bin = argc > 1 ? std::string(argv[1]) + "\\" : "";
  char temp[MAX_PATH];
  GetTempPathA(MAX_PATH, temp);
  const std::string folder = std::string(temp) + "kelvaro-save-timing";
  CreateDirectoryA(folder.c_str(), nullptr);
  const std::string direct = folder + "\\direct.ini", plain = folder + "\\plain.ini";

  importer::BlockLibrary library(bin + "kelvaro.dll");
  importer::ClockStandIn::set(SYSTEMTIME{2026, 12, 0, 21, 12, 0, 0, 0});  // a Monday, at noon
  importer::ClockStandIn::install(library);
  Instance one(library, 1, folder + "\\one.ini");
  one.save(1);
  std::vector<Instance> fifty;
  fifty.reserve(50);
  for (unsigned n = 1; n <= 50; ++n) {
    fifty.emplace_back(library, n, folder + "\\midnight" + std::to_string(n) + ".ini");
    fifty.back().save(n);
  }
  WritePrivateProfileStringA("BetriebsStd", "hGesamt", "1", direct.c_str());

  int counter = 0;
  std::vector<Row> rows = {
      {"save (SimStop)", 50, [&] { one.save(1234.5L + ++counter); }, {}},
      {"the same platform calls, made directly",
       50,
       [&] { platform_calls_of_a_save(direct, std::to_string(++counter).c_str()); },
       {}},
      {"the calls of a save without holds",
       50,
       [&] { platform_calls_of_an_unheld_save(direct, std::to_string(++counter).c_str()); },
       {}},
      {"three profile writes into the store",
       50,
       [&] {
         const std::string total_text = std::to_string(++counter);
         WritePrivateProfileStringA("BetriebsStd", "hGesamt", total_text.c_str(), plain.c_str());
         WritePrivateProfileStringA("BetriebsStd", "hAbschn", "0", plain.c_str());
         WritePrivateProfileStringA("BetriebsStd", "ENAbschn_old", "0", plain.c_str());
         WritePrivateProfileStringA(nullptr, nullptr, nullptr, plain.c_str());
       },
       {}},
      {"load (SimStart and the three cycles to the load)", 50, [&] { one.load(); }, {}},
      {"the same platform calls, made directly", 50, [&] { platform_calls_of_a_load(direct); }, {}},
      {"the calls of a load without holds",
       50,
       [&] { platform_calls_of_an_unheld_load(direct); },
       {}},
      {"midnight step: 50 instances save in one cycle",
       1,
       [&] {
         // The next day: every instance's cycle sees a new weekday and saves.
         importer::ClockStandIn::advance_ms(86400000);
         for (Instance& instance : fifty) instance.cycle();
       },
       {}},
  };
  constexpr int kRounds = 15;
  for (int round = 0; round < kRounds; ++round) {
    for (Row& row : rows) {
      const double start = now_ns();
      for (int i = 0; i < row.repeats; ++i) row.body();
      row.us.push_back((now_ns() - start) / 1000 / row.repeats);
    }
  }
  for (const Row& row : rows) print(row);
  print_ratio("save / its platform calls (aim: 1.1 or less)", rows[0], rows[1]);
  print_ratio("save / the calls of a save without holds", rows[0], rows[2]);
  print_ratio("save / three writes in place", rows[0], rows[3]);
  print_ratio("load / its platform calls (aim: 1.2 or less)", rows[4], rows[5]);
  print_ratio("load / the calls of a load without holds", rows[4], rows[6]);
  print_ratio("midnight step / 50 saves", rows[7],
              Row{"", 0, nullptr, std::vector<double>(1, rows[0].best() * 50)});

  for (const std::string& name : {direct, plain, one.store}) DeleteFileA(name.c_str());
  for (const Instance& instance : fifty) DeleteFileA(instance.store.c_str());
  RemoveDirectoryA(folder.c_str());
  return 0;
}
