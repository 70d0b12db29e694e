// kelvaro.dll's store in company, on real files under Wine: the platform calls of a save and
// a load, other programs holding the store open, folders and stores that cannot be written,
// several processes saving one store, device paths, symbolic links and copies left behind.
#include <algorithm>
#include <cmath>
#include <limits>

#include "child_process.h"
#include "kelvaro_fixture.h"
#include "linux_calls.h"

namespace test {
namespace {

namespace lx = linux_calls;

std::string store_text(const std::string& n) {
  return "[BetriebsStd]\r\nhGesamt=" + n + "\r\nhAbschn=" + n + "\r\nENAbschn_old=" + n + "\r\n";
}

bool contains(const std::string& text, const std::string& part) {
  return text.find(part) != std::string::npos;
}

// What a save may pause in all while another program refuses the rename.
constexpr unsigned kRetryBoundMs = 500;

// Sets the last write time of `path` to `seconds` ago.
bool written_ago(const std::string& path, unsigned seconds) {
  const HANDLE file =
      CreateFileA(path.c_str(), FILE_WRITE_ATTRIBUTES, 0, nullptr, OPEN_EXISTING, 0, nullptr);
  if (file == INVALID_HANDLE_VALUE) return false;
  FILETIME now;
  GetSystemTimeAsFileTime(&now);
  ULARGE_INTEGER time{{now.dwLowDateTime, now.dwHighDateTime}};
  time.QuadPart -= static_cast<ULONGLONG>(seconds) * 10000000;
  const FILETIME then{time.LowPart, time.HighPart};
  const bool set = SetFileTime(file, nullptr, nullptr, &then) != 0;
  CloseHandle(file);
  return set;
}

// The files beside `store` named as its copies are: its name, "~" and anything.
std::vector<std::string> copies_of(const std::string& store) {
  std::vector<std::string> found;
  WIN32_FIND_DATAA entry;
  const HANDLE search = FindFirstFileA((store + "~*").c_str(), &entry);
  if (search == INVALID_HANDLE_VALUE) return found;
  do {
    found.push_back(entry.cFileName);
  } while (FindNextFileA(search, &entry));
  FindClose(search);
  return found;
}

std::string store_host(const std::string& arguments) {
  return "\"" + dll_path("store_host.exe") + "\" " + arguments;
}

class KelvaroStore : public KelvaroDll {
 protected:
  // A store holding `n` for all three counts, loaded by the instance.
  void load_store(const std::string& store, const std::string& n = "3") {
    write_file(store, store_text(n));
    set_path_text(store);
    start_and_load();
    ASSERT_EQ(get(state, kTotal), std::stold(n));
  }
  // SimStop saving n, n, n.
  importer::CallResult save(long double n) {
    for (const unsigned slot : {kTotal, kSection, kPrevSectionEnable}) put(state, slot, n);
    FileCalls::lines.clear();
    return stop();
  }
  // The pauses the save asked for, in ms.
  static unsigned paused_ms() {
    unsigned total = 0;
    for (const std::string& line : FileCalls::lines) {
      if (line.rfind("Sleep(", 0) == 0) total += std::stoul(line.substr(6));
    }
    return total;
  }
  static bool replaced_through_copy() {
    for (const std::string& line : FileCalls::lines) {
      if (line.rfind("MoveFileExA(", 0) == 0 && line.compare(line.size() - 5, 5, ") = 1") == 0) {
        return true;
      }
    }
    return false;
  }
};

// The platform calls of a save through a copy of its own, of the first save of a store, and
// of a load through a snapshot, in order: each step (the lock, the look at the store, the
// search for files dead loads and saves left, the copy made under a name of its own and held
// from its first moment, its flush, the look at the room left, the check that the copy is
// still the file made, the rename and the flush of the folder) is one of them.
TEST_F(KelvaroStore, SavesAndLoadsMakeTheirPlatformCallsInOrder) {
  const std::string store = temp("store.ini");
  using Names = std::vector<std::string>;
  const Names inspect = {"GetFileAttributesA", "CreateFileA", "GetFileType",
                         "GetFinalPathNameByHandleA", "CloseHandle"};
  const Names lock = {"CreateMutexA", "WaitForSingleObject"};
  const Names unlock = {"ReleaseMutex", "CloseHandle"};
  const Names keys(4, "WritePrivateProfileStringA");  // three keys and the release
  const Names reads = {"GetPrivateProfileStringA", "GetPrivateProfileStringA",
                       "GetPrivateProfileStringA", "WritePrivateProfileStringA"};
  const Names flush = {"CreateFileA", "FlushFileBuffers", "CloseHandle"};
  // The file opened for no access and its index read: is it still the one made?
  const Names intact = {"CreateFileA", "NtQueryInformationFile", "CloseHandle"};
  // A file of its own: made new, held, its index read.
  const Names made = {"CreateFileA", "LockFileEx", "NtQueryInformationFile"};
  const Names no_store = {"CreateFileA"};  // nothing to copy into it
  const Names copied = {"CreateFileA", "ReadFile", "WriteFile", "ReadFile", "CloseHandle"};
  // The search of the temporary folder, which holds the test's own folder.
  const Names search = {"FindFirstFileA", "FindNextFileA", "FindClose"};
  const auto joined = [](std::initializer_list<Names> parts) {
    Names all;
    for (const Names& part : parts) all.insert(all.end(), part.begin(), part.end());
    return all;
  };
  // The copy or snapshot a line names last, after `start` in quotes.
  const auto named_after = [](const std::string& line, const std::string& start) {
    const std::size_t at = line.rfind("\"" + start);
    if (at == std::string::npos) return std::string();
    return line.substr(at + 1, line.find('"', at + 1) - at - 1);
  };
  char temporary[MAX_PATH];
  GetTempPathA(MAX_PATH, temporary);
  const std::string hold = "0x3, 4611686018427387904, 1) = 1";  // exclusive, at once, 2^62

  set_path_text(store);
  FileCalls::lines.clear();
  start_and_load();  // no store yet: an empty snapshot; the first call reads the machine's mark
  EXPECT_EQ(FileCalls::names(),
            joined({lock,
                    {"GetFileAttributesA", "GetTempPathA"},
                    search,
                    {"GetFileAttributesExA"},
                    {"CreateFileA", "GetFileInformationByHandle", "CloseHandle"},  // the mark
                    made,
                    no_store,
                    {"GetFileAttributesExA"},
                    reads,
                    intact,
                    {"CloseHandle", "DeleteFileA"},
                    unlock}));
  const std::string empty_snapshot =
      named_after(FileCalls::lines[11], std::string(temporary) + "kelvaro-");
  EXPECT_EQ(empty_snapshot.size(), std::string(temporary).size() + 20) << FileCalls::lines[11];
  EXPECT_EQ(FileCalls::lines[4],
            "FindFirstFileA(\"" + std::string(temporary) + "kelvaro-*\") = \"" +
                store.substr(std::string(temporary).size(),
                             store.rfind('\\') - std::string(temporary).size()) +
                "\"");
  EXPECT_EQ(FileCalls::lines[11],
            "CreateFileA(\"" + empty_snapshot + "\", 0xC0000000, 0x7, 1, 0x80) = handle");
  EXPECT_EQ(FileCalls::lines[12], "LockFileEx(\"" + empty_snapshot + "\", " + hold);
  EXPECT_FALSE(file_exists(empty_snapshot));

  FileCalls::lines.clear();
  ASSERT_FALSE(stop().raised);  // the first save: no store yet
  EXPECT_EQ(FileCalls::names(), joined({lock,
                                        {"GetFileAttributesA", "FindFirstFileA"},
                                        made,
                                        no_store,
                                        keys,
                                        {"FlushFileBuffers", "GetDiskFreeSpaceExA"},
                                        intact,
                                        {"MoveFileExA"},
                                        flush,
                                        {"CloseHandle"},
                                        unlock}));
  const std::string first_copy = named_after(FileCalls::lines[4], store + "~");
  EXPECT_EQ(first_copy.size(), store.size() + 9) << FileCalls::lines[4];
  EXPECT_EQ(FileCalls::lines[4],
            "CreateFileA(\"" + first_copy + "\", 0xC0000000, 0x7, 1, 0x80) = handle");
  EXPECT_EQ(
      FileCalls::lines[7],
      "CreateFileA(\"" + store + "\", 0x80000000, 0x7, 3, 0x0) = INVALID_HANDLE_VALUE, error 2");
  EXPECT_EQ(first_copy.substr(store.size() + 1, 5),
            empty_snapshot.substr(empty_snapshot.size() - 12, 5))
      << "both carry the mark of this prefix";

  ASSERT_FALSE(save(5).raised);  // a save of the store it made
  EXPECT_EQ(FileCalls::names(), joined({lock,
                                        inspect,
                                        {"FindFirstFileA", "FindNextFileA", "FindClose"},
                                        made,
                                        copied,
                                        keys,
                                        {"FlushFileBuffers", "GetDiskFreeSpaceExA"},
                                        intact,
                                        {"MoveFileExA"},
                                        flush,
                                        {"CloseHandle"},
                                        unlock}));
  const std::vector<std::string>& lines = FileCalls::lines;
  EXPECT_TRUE(contains(lines[0], "CreateMutexA(0, \"Local\\kelvaro-store-")) << lines[0];
  EXPECT_EQ(lines[1].substr(lines[1].size() - 12), ", 200) = 0x0") << lines[1];
  EXPECT_EQ(lines[2], "GetFileAttributesA(\"" + store + "\") = 0x20");
  EXPECT_EQ(lines[3], "CreateFileA(\"" + store + "\", 0x0, 0x7, 3, 0x0) = handle");
  EXPECT_EQ(lines[5].rfind("GetFinalPathNameByHandleA(\"" + store + "\"", 0), 0u) << lines[5];
  EXPECT_EQ(lines[7], "FindFirstFileA(\"" + store + "*\") = \"store.ini\"");
  const std::string copy = named_after(lines[10], store + "~");
  EXPECT_NE(copy, first_copy) << "each save names a copy of its own";
  EXPECT_EQ(lines[10], "CreateFileA(\"" + copy + "\", 0xC0000000, 0x7, 1, 0x80) = handle");
  EXPECT_EQ(lines[11], "LockFileEx(\"" + copy + "\", " + hold);
  EXPECT_EQ(lines[12], "NtQueryInformationFile(\"" + copy + "\", 6) = 0x0");
  EXPECT_EQ(lines[13], "CreateFileA(\"" + store + "\", 0x80000000, 0x7, 3, 0x0) = handle");
  EXPECT_EQ(lines[15], "WriteFile(\"" + copy + "\", " + std::to_string(read_file(store).size()) +
                           ") = 1, " + std::to_string(read_file(store).size()) + " bytes")
      << "the store's bytes, copied through the held file";
  EXPECT_EQ(lines[22], "FlushFileBuffers(\"" + copy + "\") = 1");
  const std::string folder = store.substr(0, store.rfind('\\'));
  EXPECT_EQ(lines[23].rfind("GetDiskFreeSpaceExA(\"" + folder + "\\\") = 1, ", 0), 0u) << lines[23];
  EXPECT_EQ(lines[24], "CreateFileA(\"" + copy + "\", 0x0, 0x7, 3, 0x0) = handle");
  EXPECT_EQ(lines[27], "MoveFileExA(\"" + copy + "\", \"" + store + "\", 0x9) = 1");
  EXPECT_EQ(lines[28], "CreateFileA(\"" + folder + "\", 0x40000000, 0x7, 3, 0x2000000) = handle");
  EXPECT_EQ(lines[29], "FlushFileBuffers(\"" + folder + "\") = 1");
  EXPECT_EQ(lines[31], "CloseHandle(\"" + copy + "\") = 1") << "held until it is the store";
  EXPECT_EQ(read_file(store), store_text("5"));

  FileCalls::lines.clear();
  start_and_load();  // a load of an existing store: inspected, then read from a snapshot
  EXPECT_EQ(FileCalls::names(), joined({lock,
                                        inspect,
                                        {"GetTempPathA"},
                                        search,
                                        {"GetFileAttributesExA"},
                                        made,
                                        copied,
                                        {"GetFileAttributesExA"},
                                        reads,
                                        intact,
                                        {"CloseHandle", "DeleteFileA"},
                                        unlock}));
  const std::string snapshot =
      named_after(FileCalls::lines[12], std::string(temporary) + "kelvaro-");
  EXPECT_EQ(FileCalls::lines[12],
            "CreateFileA(\"" + snapshot + "\", 0xC0000000, 0x7, 1, 0x80) = handle");
  EXPECT_TRUE(contains(FileCalls::lines[21], "\"" + snapshot + "\")")) << FileCalls::lines[21];
  EXPECT_EQ(get(state, kTotal), 5);
  EXPECT_FALSE(file_exists(snapshot));
}

// The store rewritten in place by another program all the time, as the load copies it: each
// of its reads of the store is followed by a new version written whole (counts of one length,
// so that no version leaves a tail). Every snapshot sees the store move, so the load takes
// them again until its retries have run out, then reads the last one: its three keys come
// from that one version, and it never reads the live store.
struct RewrittenWhileRead {
  static std::string store;
  static unsigned next;
  static void* read_file;  // the import this one replaced
  static BOOL WINAPI read(HANDLE file, void* buffer, DWORD size, DWORD* done, OVERLAPPED* at) {
    const BOOL read =
        reinterpret_cast<decltype(&ReadFile)>(read_file)(file, buffer, size, done, at);
    if (read && done && *done > 0) write_file(store, store_text(std::to_string(next++)));
    return read;
  }
};
std::string RewrittenWhileRead::store;
unsigned RewrittenWhileRead::next = 1001;
void* RewrittenWhileRead::read_file = nullptr;

TEST_F(KelvaroStore, AStoreRewrittenInPlaceAllTheTimeLoadsOneVersion) {
  const std::string store = temp("store.ini");
  write_file(store, store_text("1000"));
  set_path_text(store);
  RewrittenWhileRead::store = store;
  RewrittenWhileRead::read_file = library->replace_import(
      "KERNEL32.dll", "ReadFile", reinterpret_cast<void*>(&RewrittenWhileRead::read));
  ASSERT_TRUE(RewrittenWhileRead::read_file);
  FileCalls::lines.clear();
  const DWORD start = GetTickCount();
  start_and_load();
  const DWORD took = GetTickCount() - start;
  const long double total = get(state, kTotal);
  EXPECT_GE(total, 1001);
  EXPECT_LT(total, RewrittenWhileRead::next);
  EXPECT_EQ(total, std::floor(total));
  EXPECT_EQ(get(state, kSection), total) << "both counts of one version";
  EXPECT_GE(took, 500u) << "the retries ran out";
  int snapshots = 0;
  for (const std::string& line : FileCalls::lines) {
    snapshots += line.rfind("LockFileEx(", 0) == 0;
    if (line.rfind("GetPrivateProfileStringA(", 0) == 0) {
      EXPECT_FALSE(contains(line, "\"" + store + "\"")) << line;
    }
  }
  EXPECT_GT(snapshots, 5);
  EXPECT_EQ(RewrittenWhileRead::next - 1001, static_cast<unsigned>(snapshots))
      << "one version per snapshot";
}

// Another program holding the store open: a Wine process with each share mode, and a Linux
// process. Where the holder shares writing, every save lands (in place after the rename
// was refused for a short while); with read sharing only, the write failure as before and
// the store unchanged. Once the holder has closed it, saves go through the copy again.
TEST_F(KelvaroStore, StoreHeldOpenByAnotherProgram) {
  const std::string store = temp("store.ini");
  struct Case {
    const char* holder;
    DWORD share;  // 0: a Linux process
    bool lands;
  };
  const Case cases[] = {
      {"Wine, read sharing", FILE_SHARE_READ, false},
      {"Wine, read and write sharing", FILE_SHARE_READ | FILE_SHARE_WRITE, true},
      {"Wine, read, write and delete sharing",
       FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, true},
      {"Linux", 0, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.holder);
    load_store(store);
    const HANDLE ready = CreateEventA(nullptr, TRUE, FALSE, "kelvaro-test-holder-ready");
    const HANDLE release = CreateEventA(nullptr, TRUE, FALSE, "kelvaro-test-holder-release");
    {
      std::unique_ptr<ChildProcess> wine_holder;
      std::unique_ptr<lx::HeldFile> linux_holder;
      if (c.share) {
        wine_holder = std::make_unique<ChildProcess>(
            store_host("hold \"" + store + "\" " + std::to_string(c.share) +
                       " kelvaro-test-holder-ready kelvaro-test-holder-release"));
        ASSERT_TRUE(wine_holder->started());
        const HANDLE waits[2] = {ready, wine_holder->handle()};
        ASSERT_EQ(WaitForMultipleObjects(2, waits, FALSE, 30000), WAIT_OBJECT_0);
      } else {
        linux_holder = std::make_unique<lx::HeldFile>(lx::unix_path(store));
        ASSERT_TRUE(linux_holder->open());
      }
      for (const long double n : {4, 5}) {
        const importer::CallResult result = save(n);
        const std::string expected = store_text(c.lands ? std::to_string(int(n)) : "3");
        EXPECT_EQ(result.raised, !c.lands) << result.failure_message;
        EXPECT_EQ(read_file(store), expected);
        EXPECT_TRUE(copies_of(store).empty()) << ::testing::PrintToString(copies_of(store));
        EXPECT_EQ(replaced_through_copy(), c.share == 0);
        if (!c.share) continue;
        EXPECT_GT(paused_ms(), 0u) << "the rename is retried";
        EXPECT_LE(paused_ms(), kRetryBoundMs) << "the retries are bounded";
        // The new file goes over the store in one write, and only then is its end set:
        // nothing cuts the store first.
        const std::vector<std::string> store_calls = FileCalls::naming(store);
        std::vector<std::string> writes;
        for (const std::string& line : store_calls) {
          if (line.rfind("WriteFile(", 0) == 0 || line.rfind("SetEndOfFile(", 0) == 0 ||
              line.find(", 2, 0x") != std::string::npos ||
              line.find(", 5, 0x") != std::string::npos)
            writes.push_back(line.substr(0, line.find('(')));
        }
        const std::vector<std::string> expected_writes =
            c.lands ? std::vector<std::string>{"WriteFile", "SetEndOfFile"}
                    : std::vector<std::string>{};
        EXPECT_EQ(writes, expected_writes) << ::testing::PrintToString(store_calls);
      }
      SetEvent(release);
    }
    ASSERT_FALSE(save(6).raised);
    EXPECT_TRUE(replaced_through_copy()) << "the holder closed the store";
    EXPECT_EQ(read_file(store), store_text("6"));
    CloseHandle(ready);
    CloseHandle(release);
  }
}

// A Data folder that takes no new file (immutable: root writes through read-only modes)
// holding a writable store: saves land in place. An immutable store: the write failure,
// the store unchanged, no copy left.
TEST_F(KelvaroStore, FolderThatTakesNoNewFileAndStoreThatCannotBeWritten) {
  if (!lx::is_root()) GTEST_SKIP() << "the immutable flag needs root";
  const std::string folder = temp("Data");
  CreateDirectoryA(folder.c_str(), nullptr);
  const std::string store = folder + "\\BetriebsStdP1.ini";
  struct Case {
    const char* name;
    std::string immutable;
    bool lands;
  };
  for (const Case& c : {Case{"folder", folder, true}, Case{"store", store, false}}) {
    SCOPED_TRACE(c.name);
    load_store(store);
    {
      const lx::Immutable guard(c.immutable);
      ASSERT_TRUE(guard.set());
      const importer::CallResult result = save(8);
      EXPECT_EQ(result.raised, !c.lands);
      if (!c.lands) {
        EXPECT_EQ(result.failure_message, "In " + store + " kann nicht geschrieben werden");
      }
      EXPECT_EQ(read_file(store), store_text(c.lands ? "8" : "3"));
      EXPECT_FALSE(file_exists(store + "~"));
    }
    ASSERT_FALSE(save(9).raised);
    EXPECT_TRUE(replaced_through_copy());
  }
}

// Fills the volume of `path` with a file of that name, leaving `left` bytes free (a whole
// number of pages).
bool fill_volume(const std::string& path, unsigned left) {
  const HANDLE file =
      CreateFileA(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
  if (file == INVALID_HANDLE_VALUE) return false;
  const std::string page(4096, 'f');
  LONGLONG size = 0;
  for (DWORD written = 0; WriteFile(file, page.data(), 4096, &written, nullptr) && written == 4096;)
    size += written;
  LARGE_INTEGER end;
  end.QuadPart = size > left ? size - left : 0;
  const bool filled =
      left == 0 || (SetFilePointerEx(file, end, nullptr, FILE_BEGIN) && SetEndOfFile(file));
  CloseHandle(file);
  return filled;
}

// A store on a volume that is full or nearly so (a tmpfs of 256 KiB): every save raises the
// write failure, the store keeps every byte and no copy is left, also where the copy fits
// but the profile functions' rewrite of it would be cut where the space ends, without a
// word (a store of two whole pages that the new counts make longer, two pages free). Once
// space is freed, the next save lands.
TEST_F(KelvaroStore, AFullVolumeFailsTheSaveAndKeepsTheStore) {
  if (!lx::is_root()) GTEST_SKIP() << "mounting a volume needs root";
  const std::string folder = temp("volume");
  ASSERT_TRUE(CreateDirectoryA(folder.c_str(), nullptr));
  const lx::SmallVolume volume(folder, 256 * 1024);
  if (volume.error()) {
    GTEST_SKIP() << "no tmpfs can be mounted here (errno " << volume.error() << ")";
  }
  const std::string store = folder + "\\store.ini", filler = folder + "\\filler";
  std::string stored = store_text("3") + "[Rest]\r\nfill=";
  stored += std::string(8192 - 2 - stored.size(), 'x') + "\r\n";
  ASSERT_EQ(stored.size(), 8192u);
  for (const unsigned left : {0u, 4096u, 8192u, 12288u, 32768u}) {
    SCOPED_TRACE(::testing::Message() << left << " bytes free");
    write_file(store, stored);
    set_path_text(store);
    start_and_load();
    ASSERT_TRUE(fill_volume(filler, left));
    const importer::CallResult result = save(1234.5L);
    EXPECT_TRUE(result.raised);
    EXPECT_EQ(result.failure_message, "In " + store + " kann nicht geschrieben werden");
    const std::string after = read_file(store);
    EXPECT_TRUE(after == stored) << "the store holds " << after.size()
                                 << " bytes: " << after.substr(0, 80);
    EXPECT_TRUE(copies_of(store).empty()) << ::testing::PrintToString(copies_of(store));
    DeleteFileA(filler.c_str());
  }
  ASSERT_FALSE(save(1234.5L).raised);
  const std::string saved = with_locale_separator(
      "[BetriebsStd]\r\nhGesamt=1234.5\r\nhAbschn=1234.5\r\nENAbschn_old=1234.5\r\n");
  EXPECT_TRUE(read_file(store) == saved + stored.substr(store_text("3").size()))
      << read_file(store).substr(0, 120);
  EXPECT_TRUE(copies_of(store).empty());
}

// Processes that keep every processor busy while they live: a loaded machine, on which a
// save takes many times as long.
class BusyProcessors {
 public:
  BusyProcessors() : stop_(CreateEventA(nullptr, TRUE, FALSE, "kelvaro-test-stop-spinning")) {
    SYSTEM_INFO system;
    GetSystemInfo(&system);
    for (DWORD i = 0; i < system.dwNumberOfProcessors; ++i)
      spinners_.push_back(
          std::make_unique<ChildProcess>(store_host("spin kelvaro-test-stop-spinning")));
  }
  ~BusyProcessors() {
    SetEvent(stop_);
    spinners_.clear();
    CloseHandle(stop_);
  }
  BusyProcessors(const BusyProcessors&) = delete;
  BusyProcessors& operator=(const BusyProcessors&) = delete;

 private:
  HANDLE stop_;
  std::vector<std::unique_ptr<ChildProcess>> spinners_;
};

// Four processes save one store 150 times each while a fifth loads it all the time, on a
// machine whose processors other processes keep busy: every load finds the three counts
// of one save, no save fails, the store ends whole with the last count of one of them, and
// no copy is left. The same with the lock held by another process all the while, so that
// every load and save waits for it in vain (200 ms) and goes on without it: 40 saves each.
TEST_F(KelvaroStore, FourProcessesSaveOneStoreWhileAFifthLoadsIt) {
  const std::string store = temp("store.ini");
  const std::string dll = "\"" + dll_path("kelvaro.dll") + "\" \"" + store + "\" ";
  for (const auto& [lock_held, saves] : {std::pair{false, 150}, std::pair{true, 40}}) {
    SCOPED_TRACE(lock_held ? "the lock held elsewhere" : "with the lock");
    write_file(store, store_text("500"));
    const HANDLE stop_loads = CreateEventA(nullptr, TRUE, FALSE, "kelvaro-test-stop-loads");
    const HANDLE held = CreateEventA(nullptr, TRUE, FALSE, "kelvaro-test-lock-held");
    const HANDLE release = CreateEventA(nullptr, TRUE, FALSE, "kelvaro-test-lock-release");
    std::unique_ptr<ChildProcess> lock_holder;
    if (lock_held) {
      lock_holder = std::make_unique<ChildProcess>(store_host(
          "hold-lock \"" + store + "\" kelvaro-test-lock-held kelvaro-test-lock-release"));
      const HANDLE waits[2] = {held, lock_holder->handle()};
      ASSERT_EQ(WaitForMultipleObjects(2, waits, FALSE, 30000), WAIT_OBJECT_0);
    }
    {
      const BusyProcessors busy;
      ChildProcess loads(store_host("loads " + dll + "kelvaro-test-stop-loads"));
      // Counts above 2.5: a loaded "ENAbschn_old" keeps the section of the load cycle.
      std::vector<std::unique_ptr<ChildProcess>> savers;
      for (const int first : {3, 1003, 2003, 3003})
        savers.push_back(std::make_unique<ChildProcess>(
            store_host("saves " + dll + std::to_string(first) + " " + std::to_string(saves))));
      ASSERT_TRUE(loads.started());
      for (const auto& saver : savers) EXPECT_EQ(saver->exit_status(120000), 0u) << "a save failed";
      SetEvent(stop_loads);
      EXPECT_EQ(loads.exit_status(), 0u) << "5: a load found a torn store, 6: no load made";
    }
    SetEvent(release);
    lock_holder.reset();
    for (const HANDLE event : {stop_loads, held, release}) CloseHandle(event);
    const std::string content = read_file(store);
    bool last_of_one = false;
    for (const int first : {3, 1003, 2003, 3003})
      last_of_one |= content == store_text(std::to_string(first + saves - 1));
    EXPECT_TRUE(last_of_one) << content;
    EXPECT_TRUE(copies_of(store).empty()) << ::testing::PrintToString(copies_of(store));
  }
}

// Copies left behind by saves that died (the one copy an earlier version made, and one
// named as this version names them), holding lines of their own, beside a store and without
// one: the load never reads them and the save never takes them into the store. The next
// save removes those an hour old or more; a younger one stays, as a live save's copy would.
TEST_F(KelvaroStore, ACopyLeftBehindNeverBecomesPartOfTheStore) {
  const std::string store = temp("store.ini");
  const std::string stale = "[BetriebsStd]\r\nhGesamt=99\r\nfremd=1\r\n[Fremd]\r\nx=y\r\n";
  const std::vector<std::string> left = {store + "~", store + "~0badc0de"};
  for (const bool with_store : {true, false}) {
    for (const bool old : {false, true}) {
      SCOPED_TRACE(::testing::Message() << (with_store ? "beside a store" : "without a store")
                                        << (old ? ", two hours old" : ", just left"));
      DeleteFileA(store.c_str());
      for (const std::string& name : copies_of(store)) {
        DeleteFileA(temp(name).c_str());
      }
      for (const std::string& copy : left) {
        write_file(copy, stale);
        if (old) {
          ASSERT_TRUE(written_ago(copy, 7200));
        }
      }
      if (with_store) write_file(store, store_text("3"));
      set_path_text(store);
      start_and_load();
      EXPECT_EQ(get(state, kTotal), with_store ? 3 : 0);
      ASSERT_FALSE(save(4).raised);
      EXPECT_EQ(read_file(store), store_text("4"));
      EXPECT_EQ(copies_of(store).size(), old ? 0u : left.size())
          << ::testing::PrintToString(copies_of(store));
    }
  }
}

// Files that dead loads and saves left go by their hold and by their own age, on real file
// times: one named with this prefix's mark as soon as its hold can be taken, whatever its
// age; one named with another mark (another prefix's or machine's, whose hold may not be
// seen here) stays at 10 s, 10 min and just under an hour old and goes past it; a held one
// stays at any age. Beside the store, a save removes them; in the temporary folder, a load.
TEST_F(KelvaroStore, LeftFilesGoByTheirHoldAndTheirOwnAge) {
  const std::string store = temp("store.ini");
  load_store(store);
  ASSERT_FALSE(save(4).raised);
  // This prefix's mark: the first five digits of the number in the save's copy's name.
  std::string mark;
  for (const std::string& line : FileCalls::lines) {
    const std::string start = "CreateFileA(\"" + store + "~";
    if (line.rfind(start, 0) == 0) mark = line.substr(start.size(), 5);
  }
  ASSERT_EQ(mark.size(), 5u);
  std::string other = mark;
  other[0] = other[0] == '0' ? '1' : '0';
  struct Left {
    std::string mark, picked;
    unsigned age_seconds;
    bool held, goes;
  };
  const Left cases[] = {
      {mark, "001", 0, false, true},      {mark, "002", 7200, false, true},
      {mark, "003", 0, true, false},      {mark, "004", 7200, true, false},
      {other, "005", 10, false, false},   {other, "006", 600, false, false},
      {other, "007", 3590, false, false}, {other, "008", 3610, false, true},
      {other, "009", 7200, true, false},
  };
  char temporary[MAX_PATH];
  GetTempPathA(MAX_PATH, temporary);
  for (const bool beside : {true, false}) {
    SCOPED_TRACE(beside ? "beside the store, removed by a save" : "in the temporary folder");
    std::vector<HANDLE> holds;
    const auto path_of = [&](const Left& left) {
      return beside ? store + "~" + left.mark + left.picked
                    : std::string(temporary) + "kelvaro-" + left.mark + left.picked + ".ini";
    };
    for (const Left& left : cases) {
      write_file(path_of(left), "[BetriebsStd]\r\nhGesamt=99\r\n");
      ASSERT_TRUE(written_ago(path_of(left), left.age_seconds));
      if (left.held) {
        // As a live load or save holds the file it made.
        const HANDLE file = CreateFileA(path_of(left).c_str(), GENERIC_READ,
                                        FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                        nullptr, OPEN_EXISTING, 0, nullptr);
        OVERLAPPED at = {};
        at.OffsetHigh = 0x40000000;
        ASSERT_TRUE(
            LockFileEx(file, LOCKFILE_EXCLUSIVE_LOCK | LOCKFILE_FAIL_IMMEDIATELY, 0, 1, 0, &at));
        holds.push_back(file);
      }
    }
    if (beside) {
      ASSERT_FALSE(save(5).raised);
      EXPECT_EQ(read_file(store), store_text("5"));
    } else {
      start_and_load();
      EXPECT_EQ(get(state, kTotal), 5);
    }
    for (const Left& left : cases) {
      EXPECT_EQ(file_exists(path_of(left)), !left.goes)
          << path_of(left) << ", " << left.age_seconds << " s old" << (left.held ? ", held" : "");
    }
    for (const HANDLE file : holds) CloseHandle(file);
    for (const Left& left : cases) DeleteFileA(path_of(left).c_str());
  }
}

// A store that is a symbolic link: the load reads its target, the save writes the target
// through a copy beside it, and the link stays a link.
TEST_F(KelvaroStore, ASymbolicLinkStaysAndItsTargetGetsTheCounts) {
  const std::string target = temp("target.ini"), link = temp("link.ini");
  write_file(target, store_text("3"));
  ASSERT_TRUE(lx::symlink(lx::unix_path(target), lx::unix_path(link)));
  set_path_text(link);
  start_and_load();
  EXPECT_EQ(get(state, kTotal), 3);
  ASSERT_FALSE(save(4).raised);
  EXPECT_EQ(lx::readlink(lx::unix_path(link)), lx::unix_path(target));
  EXPECT_EQ(read_file(target), store_text("4"));
  bool renamed = false;
  for (const std::string& line : FileCalls::lines) {
    const std::string end = "\", \"" + target + "\", 0x9) = 1";
    renamed |= line.rfind("MoveFileExA(\"" + target + "~", 0) == 0 && line.size() > end.size() &&
               line.compare(line.size() - end.size(), end.size(), end) == 0;
  }
  EXPECT_TRUE(renamed) << ::testing::PrintToString(FileCalls::lines);
  EXPECT_TRUE(copies_of(link).empty());
  EXPECT_TRUE(copies_of(target).empty());
  lx::unlink(lx::unix_path(link));
}

// The prefix's serial and printer ports mapped to plain files for the life of the object,
// so that a test sees whether anything opened, wrote or replaced them.
class PlainFileDevices {
 public:
  explicit PlainFileDevices(const std::string& folder) {
    const std::string drive_c = lx::unix_path("C:\\");
    dosdevices_ = drive_c.substr(0, drive_c.rfind("/c:"));
    for (const char* device : {"com1", "com2", "lpt1", "aux", "prn"}) {
      // Not named like the device: Wine would take the file's own name for the device.
      const std::string file = folder + "plain-" + device;
      write_file(file, std::string("the device ") + device);
      const std::string link = dosdevices_ + "/" + device;
      saved_.push_back({link, lx::readlink(link)});
      lx::unlink(link);
      mapped_ = lx::symlink(lx::unix_path(file), link) && mapped_;
      files_.push_back({file, lx::unix_path(file)});
    }
  }
  ~PlainFileDevices() {
    for (const auto& [link, target] : saved_) {
      lx::unlink(link);
      if (!target.empty()) lx::symlink(target, link);
    }
  }
  bool mapped() const { return mapped_; }
  // Each device's file content and whether its mapping still names that file.
  std::vector<std::string> observed() const {
    std::vector<std::string> seen;
    for (std::size_t i = 0; i < files_.size(); ++i) {
      seen.push_back(read_file(files_[i].first) + " " +
                     (lx::readlink(saved_[i].first) == files_[i].second ? "mapped" : "replaced"));
    }
    return seen;
  }

 private:
  std::string dosdevices_;
  std::vector<std::pair<std::string, std::string>> saved_;  // link, its old target
  std::vector<std::pair<std::string, std::string>> files_;  // Windows and Unix path
  bool mapped_ = true;
};

// Store paths that name a device: DOS device names in any folder, with or without an
// extension, the device namespace, and what the file system reports as no disk file (a
// FIFO, a character device). None is opened, read, copied or renamed onto: the load reads
// zeros, Configure shows the path, and every save raises the write failure naming it.
TEST_F(KelvaroStore, DevicePathsAreNeverOpened) {
  const PlainFileDevices devices(temp(""));
  ASSERT_TRUE(devices.mapped());
  const std::vector<std::string> devices_before = devices.observed();
  const std::string fifo = temp("fifo");
  lx::unlink(lx::unix_path(fifo));  // Wine removes no FIFO
  ASSERT_EQ(lx::call(14 /* mknod */, reinterpret_cast<long>(lx::unix_path(fifo).c_str()),
                     0010644 /* S_IFIFO | 0644 */, 0),
            0);
  const std::string wrapped = program_folder() + "Data\\BetriebsStd";
  struct Case {
    std::string text, path;
  };
  const Case cases[] = {
      {"C:\\COM1", "C:\\COM1"},
      {"C:\\Daten\\com1.ini", "C:\\Daten\\com1.ini"},
      {temp("LPT1.txt"), temp("LPT1.txt")},
      {temp("Aux"), temp("Aux")},
      {temp("prn .ini"), temp("prn .ini")},
      {"C:\\NUL", "C:\\NUL"},
      {"\\COM2", wrapped + "\\COM2.ini"},
      {"\\..\\lpt1", wrapped + "\\..\\lpt1.ini"},
      {"\\\\.\\COM1", wrapped + "\\\\.\\COM1.ini"},
      {fifo, fifo},
      {"Z:\\dev\\null", "Z:\\dev\\null"},
  };
  const std::vector<std::string> folder_before = list_folder(temp(""), true);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    set_path_text(c.text);
    for (const unsigned slot : {kTotal, kSection, kPrevSectionEnable}) put(state, slot, 9);
    FileCalls::lines.clear();
    start_and_load();
    for (const unsigned slot : {kTotal, kSection, kPrevSectionEnable}) {
      EXPECT_EQ(get(state, slot), 0);
    }
    EXPECT_RETURNED(configure());
    EXPECT_EQ(importer::MessageBoxStandIn::text,
              "(Anzeige nach 1.x Starten):  Pfad\\Dateiname=  " + c.path);
    const importer::CallResult result = save(5);
    ASSERT_TRUE(result.raised);
    EXPECT_EQ(result.failure_kind, 2u);
    EXPECT_EQ(result.failure_message, "In " + c.path + " kann nicht geschrieben werden");
    // At most asked for its attributes, which opens nothing.
    for (const std::string& line : FileCalls::naming(c.path)) {
      EXPECT_EQ(line.rfind("GetFileAttributesA(", 0), 0u) << line;
    }
    EXPECT_TRUE(FileCalls::naming(c.path + "~").empty());
  }
  // The host program's folder as a device namespace path: the default store is one too.
  importer::ProgramPathStandIn::path = "\\\\.\\C:\\Sim\\HOST.EXE";
  ASSERT_TRUE(importer::ProgramPathStandIn::install(*library));
  set_path_text("");
  FileCalls::lines.clear();
  start_and_load();
  EXPECT_TRUE(save(5).raised);
  EXPECT_TRUE(FileCalls::lines.empty()) << ::testing::PrintToString(FileCalls::lines);

  EXPECT_EQ(devices.observed(), devices_before);
  EXPECT_EQ(list_folder(temp(""), true), folder_before);
  lx::unlink(lx::unix_path(fifo));
}

// A failure raised out of the store (the range failure at the load, at each save and in
// Configure; the write failure at "/WR", at midnight and at SimStop; the traps of a NaN
// instance number and of a count that does not convert to a double) is raised under the
// host's own word with the x87 stack empty.
TEST_F(KelvaroStore, StoreFailuresKeepTheHostsWordAndAnEmptyStack) {
  const std::string missing_folder = temp("missing\\store.ini");
  struct Case {
    const char* name;
    long double instance;  // for the failing call
    const char* path;      // "$PfadDatei" of the load before it
    const char* call;      // "load", "write request", "midnight", "stop", "configure"
    std::vector<uint8_t> total = bits(0);  // TotalHours before the failing call
    uint32_t trap = 0;                     // the exception under 0x1332, when not the block failure
  };
  const long double nan = std::numeric_limits<long double>::quiet_NaN();
  constexpr uint32_t kInvalid = 0xC0000090, kOverflow = 0xC0000091;
  const Case cases[] = {
      {"range at the load", 51, "", "load"},
      {"range at the write request", 0.4L, "", "write request"},
      {"range at midnight", 51, "", "midnight"},
      {"range at SimStop", 51, "", "stop"},
      {"range in Configure", 51, "", "configure"},
      {"write at the write request", 7, "missing", "write request"},
      {"write at midnight", 7, "missing", "midnight"},
      {"write at SimStop", 7, "missing", "stop"},
      {"NaN instance at the load", nan, "", "load", bits(0), kInvalid},
      {"NaN instance at SimStop", nan, "", "stop", bits(0), kInvalid},
      {"NaN instance in Configure", nan, "", "configure", bits(0), kInvalid},
      // Masked, these save INF and NAN.
      {"a count beyond the double range at SimStop", 7, "", "stop", bits(1e400L), kOverflow},
      {"a signalling NaN count at the write request", 7, "", "write request", kSignallingNan,
       kInvalid},
  };
  for (const uint16_t w : {importer::kExtendedTrappingWord, importer::kExtendedMaskedWord}) {
    for (const Case& c : cases) {
      SCOPED_TRACE(::testing::Message() << c.name << ", word 0x" << std::hex << w);
      word = importer::kExtendedMaskedWord;
      set_instance(7);
      set_path_text(std::string(c.path) == "missing" ? missing_folder : temp("store.ini"));
      set_inputs(0, 0, 5, 5);
      FakeClock::set(1, 23, 59, 58);
      EXPECT_RETURNED(start());
      const bool at_load = std::string(c.call) == "load";
      for (int i = 0; i < (at_load ? 2 : 6); ++i) EXPECT_RETURNED(cycle());
      set_instance(c.instance);
      std::copy(c.total.begin(), c.total.end(), state.begin() + BLOCK_VALUE_SIZE * kTotal);
      word = w;
      importer::CallResult result;
      const std::string call = c.call;
      if (call == "load") {
        result = cycle();
      } else if (call == "write request") {
        set_inputs(0, 0, 0, 5);
        result = cycle();
      } else if (call == "midnight") {
        FakeClock::set(2, 0, 0, 1);
        result = cycle();
      } else if (call == "stop") {
        result = stop();
      } else {
        result = configure();
      }
      const bool trapping = w == importer::kExtendedTrappingWord;
      if (!trapping && c.trap && !std::isnan(c.instance)) {
        EXPECT_RETURNED(result);
        continue;
      }
      ASSERT_TRUE(result.raised);
      EXPECT_EQ(result.raised_code, trapping && c.trap ? c.trap : BLOCK_FAILURE_CODE)
          << std::hex << result.raised_code;
      EXPECT_EQ(result.control_word_after, importer::read_back(w));
      EXPECT_TRUE(result.fpu_stack_empty);
    }
  }
}

}  // namespace
}  // namespace test
