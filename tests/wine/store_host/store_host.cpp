// A second host of one kelvaro store, for the tests of stores in company: other processes
// that save it, load it, hold it open or hold its lock, and processes that keep the
// processor busy.
//   store_host.exe save-loop KELVARO.DLL STORE READY-EVENT [instant-retries]
//       loads the store, then saves the counts v, v, v for v = value(1), value(2), ... (all
//       three keys the same, so a part-written store shows; value(n) alternates short and
//       long texts, so a store cut or not cut after a shorter one shows too) until it is
//       killed; sets the event after the first save. With instant-retries the DLL's pauses
//       take no time (its Sleep and clock are this program's), so that a save whose rename
//       is refused reaches its write in place at once.
//   store_host.exe saves KELVARO.DLL STORE FIRST COUNT
//       loads the store, then saves the counts n, n, n for n = FIRST .. FIRST + COUNT - 1;
//       exit status 4 when a save failed.
//   store_host.exe save-once KELVARO.DLL STORE N [OPTION VALUE]...
//       loads the store and saves n, n, n once; exit status 4 when the save failed. Options:
//       --wait-for FILE: starts loading once FILE exists; --done FILE: makes FILE when the
//       save has returned; --clock-offset SECONDS: the DLL's system clock (which judges
//       the age of files) runs that far ahead (behind when negative); --stall AT: stops
//       the save at AT, "after-copy" (its first profile write, once its copy is made),
//       "before-rename" (its rename over the store) or "before-end" (the setting of a file's
//       end, after the one write of a save that puts its file over the store), makes the
//       file named by --stalled and goes on once --resume names a file that exists, 2 s
//       at the least.
//   store_host.exe load-loop KELVARO.DLL STORE READY-EVENT
//       loads the store again and again until it is killed; sets the event after the
//       first load.
//   store_host.exe loads KELVARO.DLL STORE STOP-EVENT
//   store_host.exe loads-until KELVARO.DLL STORE STOP-FILE
//       loads the store (SimStart and three cycles, "EN_Abschn" high) again and again until
//       the event is set (or the file exists: a process of another wineserver stops it); every
//       load must find the total and section counts equal, whole and not zero (a missing
//       "ENAbschn_old" would clear the section). Prints how many loads it made and how many
//       were not whole; exit status 5 when one was not, 6 when none was made.
//   store_host.exe hold STORE SHARE-MODE READY-EVENT RELEASE-EVENT
//       opens the store for reading with the share mode (a number), sets READY, and closes
//       it when RELEASE is set.
//   store_host.exe hold-lock STORE READY-EVENT RELEASE-EVENT
//       takes the named lock that the store's loads and saves share, sets READY, and lets it
//       go when RELEASE is set.
//   store_host.exe spin STOP-EVENT
//       keeps one processor busy until the event is set.
#include <windows.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string_view>
#include <vector>

#include "block_abi.h"
#include "block_calls.h"
#include "block_library.h"
#include "save_loop_value.h"
#include "store_names.h"
#include "value_array.h"

namespace {

constexpr uint16_t kWord = importer::kExtendedMaskedWord;

// One kelvaro instance (number 7) whose "$PfadDatei" names the store.
struct Instance {
  Instance(const char* dll, char* store) : library(dll), calls{library} {
    block::store_value(state.data(), 100, 7);
    // "EN_Abschn" high: the load cycle keeps the section count only when the store's
    // "ENAbschn_old" was read as well (5 pins; slot 2).
    block::store_value(inputs.data(), 2, 5);
    strings[1] = store;
    strings[3] = total;
    strings[4] = section;
  }
  // SimStart and the three cycles up to the load; false when a call raised.
  bool load() {
    if (calls.run("SimStart", inputs.data(), outputs.data(), state.data(), kWord).raised) {
      return false;
    }
    for (int cycle = 0; cycle < 3; ++cycle) {
      if (calls.calculate_ex(inputs.data(), outputs.data(), state.data(), strings, kWord).raised) {
        return false;
      }
    }
    return true;
  }
  // Saves n, n, n through SimStop; false when it raised.
  bool save(unsigned long long n) {
    for (const unsigned slot : {0u, 1u, 5u}) block::store_value(state.data(), slot, n);
    return !calls.run("SimStop", inputs.data(), outputs.data(), state.data(), kWord).raised;
  }
  long double slot(unsigned i) const { return block::load_value(state.data(), i); }

  importer::BlockLibrary library;
  test::BlockCalls calls;
  std::vector<uint8_t> inputs = std::vector<uint8_t>(5 * BLOCK_VALUE_SIZE);
  std::vector<uint8_t> outputs = std::vector<uint8_t>(5 * BLOCK_VALUE_SIZE);
  std::vector<uint8_t> state = std::vector<uint8_t>(101 * BLOCK_VALUE_SIZE);
  char total[16] = {}, section[16] = {};
  char* strings[5] = {};
};

// The DLL's pauses without the time: Sleep moves a clock of this program's on instead, and
// the DLL's performance counter reads the real one plus what it slept.
LONGLONG slept_ticks = 0;

void WINAPI instant_sleep(DWORD milliseconds) {
  LARGE_INTEGER frequency;
  QueryPerformanceFrequency(&frequency);
  slept_ticks += frequency.QuadPart * milliseconds / 1000;
}

BOOL WINAPI slept_counter(LARGE_INTEGER* count) {
  const BOOL done = QueryPerformanceCounter(count);
  count->QuadPart += slept_ticks;
  return done;
}

int save_loop(int argc, char** argv) {
  Instance instance(argv[2], argv[3]);
  if (argc == 6) {
    if (std::strcmp(argv[5], "instant-retries") != 0) return 2;
    instance.library.replace_import("KERNEL32.dll", "Sleep",
                                    reinterpret_cast<void*>(&instant_sleep));
    instance.library.replace_import("KERNEL32.dll", "QueryPerformanceCounter",
                                    reinterpret_cast<void*>(&slept_counter));
  }
  if (!instance.load()) return 3;
  const HANDLE ready = OpenEventA(EVENT_MODIFY_STATE, FALSE, argv[4]);
  for (unsigned n = 1;; ++n) {
    if (!instance.save(test::save_loop_value(n))) return 4;
    if (n == 1) SetEvent(ready);
  }
}

bool exists(const char* path) { return GetFileAttributesA(path) != INVALID_FILE_ATTRIBUTES; }

void make_file(const char* path) {
  const HANDLE file = CreateFileA(path, GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
  if (file != INVALID_HANDLE_VALUE) CloseHandle(file);
}

// A save's stop: where, the files that tell and end it, and the imports it replaced.
struct Stall {
  const char* at = nullptr;
  const char* stalled = "";
  const char* resume = "";
  bool done = false;
  void* write_profile = nullptr;
  void* move_file = nullptr;
  void* set_end = nullptr;
  void wait() {
    if (done) return;
    done = true;
    make_file(stalled);
    const DWORD start = GetTickCount();
    while (GetTickCount() - start < 2000 || (!exists(resume) && GetTickCount() - start < 30000))
      Sleep(10);
  }
} stall;

BOOL WINAPI stalling_write_profile(const char* section, const char* key, const char* value,
                                   const char* path) {
  if (std::strcmp(stall.at, "after-copy") == 0 && section) stall.wait();
  return reinterpret_cast<decltype(&WritePrivateProfileStringA)>(stall.write_profile)(section, key,
                                                                                      value, path);
}

BOOL WINAPI stalling_move_file(const char* from, const char* to, DWORD flags) {
  if (std::strcmp(stall.at, "before-rename") == 0) stall.wait();
  return reinterpret_cast<decltype(&MoveFileExA)>(stall.move_file)(from, to, flags);
}

BOOL WINAPI stalling_set_end(HANDLE file) {
  if (std::strcmp(stall.at, "before-end") == 0) stall.wait();
  return reinterpret_cast<decltype(&SetEndOfFile)>(stall.set_end)(file);
}

LONGLONG clock_offset_ticks = 0;

void WINAPI offset_system_time(FILETIME* time) {
  GetSystemTimeAsFileTime(time);
  ULARGE_INTEGER ticks{{time->dwLowDateTime, time->dwHighDateTime}};
  ticks.QuadPart += clock_offset_ticks;
  time->dwLowDateTime = ticks.LowPart;
  time->dwHighDateTime = ticks.HighPart;
}

int save_once(int argc, char** argv) {
  Instance instance(argv[2], argv[3]);
  const unsigned long long n = std::strtoull(argv[4], nullptr, 10);
  const char* wait_for = nullptr;
  const char* done = nullptr;
  for (int i = 5; i + 1 < argc; i += 2) {
    const std::string_view option = argv[i];
    const char* value = argv[i + 1];
    if (option == "--wait-for") {
      wait_for = value;
    } else if (option == "--done") {
      done = value;
    } else if (option == "--clock-offset") {
      clock_offset_ticks = std::strtoll(value, nullptr, 10) * 10000000LL;
      instance.library.replace_import("KERNEL32.dll", "GetSystemTimeAsFileTime",
                                      reinterpret_cast<void*>(&offset_system_time));
    } else if (option == "--stall") {
      stall.at = value;
    } else if (option == "--stalled") {
      stall.stalled = value;
    } else if (option == "--resume") {
      stall.resume = value;
    } else {
      return 2;
    }
  }
  while (wait_for && !exists(wait_for)) Sleep(5);
  if (!instance.load()) return 3;
  if (stall.at) {
    stall.write_profile =
        instance.library.replace_import("KERNEL32.dll", "WritePrivateProfileStringA",
                                        reinterpret_cast<void*>(&stalling_write_profile));
    stall.move_file = instance.library.replace_import("KERNEL32.dll", "MoveFileExA",
                                                      reinterpret_cast<void*>(&stalling_move_file));
    stall.set_end = instance.library.replace_import("KERNEL32.dll", "SetEndOfFile",
                                                    reinterpret_cast<void*>(&stalling_set_end));
    if (!stall.write_profile || !stall.move_file || !stall.set_end) return 2;
  }
  const bool saved = instance.save(n);
  if (done) make_file(done);
  return saved ? 0 : 4;
}

int load_loop(char** argv) {
  Instance instance(argv[2], argv[3]);
  const HANDLE ready = OpenEventA(EVENT_MODIFY_STATE, FALSE, argv[4]);
  for (unsigned n = 1;; ++n) {
    if (!instance.load()) return 3;
    if (n == 1) SetEvent(ready);
  }
}

int saves(char** argv) {
  Instance instance(argv[2], argv[3]);
  if (!instance.load()) return 3;
  const unsigned first = std::strtoul(argv[4], nullptr, 10);
  const unsigned count = std::strtoul(argv[5], nullptr, 10);
  unsigned failed = 0;
  for (unsigned n = first; n < first + count; ++n) failed += !instance.save(n);
  if (failed) std::fprintf(stderr, "store_host: %u of %u saves failed\n", failed, count);
  return failed ? 4 : 0;
}

int loads(char** argv, bool stop_file) {
  Instance instance(argv[2], argv[3]);
  const HANDLE stop = stop_file ? nullptr : OpenEventA(SYNCHRONIZE, FALSE, argv[4]);
  const auto stopped = [&] {
    return stop_file ? GetFileAttributesA(argv[4]) != INVALID_FILE_ATTRIBUTES
                     : WaitForSingleObject(stop, 0) != WAIT_TIMEOUT;
  };
  unsigned made = 0, torn = 0;
  while (!stopped()) {
    if (!instance.load()) return 3;
    ++made;
    const long double total = instance.slot(0);
    if (!(total > 0) || total != std::floor(total) || instance.slot(1) != total) {
      if (torn++ < 5) {
        std::fprintf(stderr, "store_host: load %u read %g, %g\n", made, static_cast<double>(total),
                     static_cast<double>(instance.slot(1)));
      }
    }
  }
  std::fprintf(stderr, "store_host: %u loads, %u not whole\n", made, torn);
  return torn ? 5 : made ? 0 : 6;
}

int hold_lock(char** argv) {
  char full[MAX_PATH];
  const DWORD length = GetFullPathNameA(argv[2], MAX_PATH, full, nullptr);
  if (length == 0 || length >= MAX_PATH) return 3;
  char name[kelvaro::kStoreLockNameCapacity];
  kelvaro::store_lock_name(std::string_view(full, length), name);
  const HANDLE lock = CreateMutexA(nullptr, TRUE, name);
  if (!lock || GetLastError() == ERROR_ALREADY_EXISTS) return 3;
  SetEvent(OpenEventA(EVENT_MODIFY_STATE, FALSE, argv[3]));
  WaitForSingleObject(OpenEventA(SYNCHRONIZE, FALSE, argv[4]), INFINITE);
  ReleaseMutex(lock);
  CloseHandle(lock);
  return 0;
}

int spin(char** argv) {
  const HANDLE stop = OpenEventA(SYNCHRONIZE, FALSE, argv[2]);
  volatile unsigned long spins = 0;
  while (WaitForSingleObject(stop, 0) == WAIT_TIMEOUT) {
    for (int i = 0; i < 1000000; ++i) spins = spins + 1;
  }
  return 0;
}

int hold(char** argv) {
  const DWORD share = std::strtoul(argv[3], nullptr, 0);
  const HANDLE file = CreateFileA(argv[2], GENERIC_READ, share, nullptr, OPEN_EXISTING, 0, nullptr);
  if (file == INVALID_HANDLE_VALUE) return 3;
  SetEvent(OpenEventA(EVENT_MODIFY_STATE, FALSE, argv[4]));
  WaitForSingleObject(OpenEventA(SYNCHRONIZE, FALSE, argv[5]), INFINITE);
  CloseHandle(file);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  const char* mode = argc > 1 ? argv[1] : "";
  if ((argc == 5 || argc == 6) && std::strcmp(mode, "save-loop") == 0) return save_loop(argc, argv);
  if (argc == 6 && std::strcmp(mode, "saves") == 0) return saves(argv);
  if (argc >= 5 && std::strcmp(mode, "save-once") == 0) return save_once(argc, argv);
  if (argc == 5 && std::strcmp(mode, "load-loop") == 0) return load_loop(argv);
  if (argc == 5 && std::strcmp(mode, "loads") == 0) return loads(argv, false);
  if (argc == 5 && std::strcmp(mode, "loads-until") == 0) return loads(argv, true);
  if (argc == 6 && std::strcmp(mode, "hold") == 0) return hold(argv);
  if (argc == 5 && std::strcmp(mode, "hold-lock") == 0) return hold_lock(argv);
  if (argc == 3 && std::strcmp(mode, "spin") == 0) return spin(argv);
  std::fprintf(stderr,
               "usage: store_host save-loop KELVARO.DLL STORE READY-EVENT [instant-retries]\n"
               "       store_host saves KELVARO.DLL STORE FIRST COUNT\n"
               "       store_host save-once KELVARO.DLL STORE N [OPTION VALUE]...\n"
               "       store_host load-loop KELVARO.DLL STORE READY-EVENT\n"
               "       store_host loads KELVARO.DLL STORE STOP-EVENT\n"
               "       store_host loads-until KELVARO.DLL STORE STOP-FILE\n"
               "       store_host hold STORE SHARE-MODE READY-EVENT RELEASE-EVENT\n"
               "       store_host hold-lock STORE READY-EVENT RELEASE-EVENT\n"
               "       store_host spin STOP-EVENT\n");
  return 2;
}
