// kelvaro's store survives its host's death: a child process saves the same store in a
// loop and is killed at moments spread over many saves. Alone, every kill leaves a complete
// set of counts, the old or the new one, never an empty or part-written file. With another
// program holding the store open so that no copy can replace it, each save puts its new file
// over the store in one write, which blanks a longer old file's bytes past the new ones: every
// kill before or after that write leaves the old or the new store, and one between the write
// and the setting of the file's end the new store with blanks after it, nothing else.
#include <gtest/gtest.h>

#include <random>
#include <regex>

#include "child_process.h"
#include "kelvaro_fixture.h"

namespace test {
namespace {

std::string complete_store(unsigned long long n) {
  const std::string count = std::to_string(n);
  return "[BetriebsStd]\r\nhGesamt=" + count + "\r\nhAbschn=" + count +
         "\r\nENAbschn_old=" + count + "\r\n";
}

TEST(KelvaroCrash, AKilledSaveLeavesACompleteStore) {
  char base[MAX_PATH];
  GetTempPathA(MAX_PATH, base);
  const std::string folder = std::string(base) + "kelvaro-crash\\";
  CreateDirectoryA(folder.c_str(), nullptr);
  const std::string store = folder + "store.ini";
  const std::string saver = "\"" + dll_path("store_host.exe") + "\" save-loop \"" +
                            dll_path("kelvaro.dll") + "\" \"" + store + "\" kelvaro-crash-saved";
  const std::regex complete(
      "\\[BetriebsStd\\]\r\nhGesamt=(\\d+)\r\nhAbschn=\\1\r\nENAbschn_old=\\1\r\n( *)");
  struct Case {
    const char* name;
    bool held;  // by a program that refuses the replace but shares writing
    int kills;
  };
  for (const Case& c : {Case{"alone", false, 60}, Case{"held open", true, 120}}) {
    SCOPED_TRACE(c.name);
    write_file(store, complete_store(0));
    const HANDLE saved = CreateEventA(nullptr, TRUE, FALSE, "kelvaro-crash-saved");
    const HANDLE held = CreateEventA(nullptr, TRUE, FALSE, "kelvaro-crash-held");
    const HANDLE release = CreateEventA(nullptr, TRUE, FALSE, "kelvaro-crash-release");
    ASSERT_TRUE(saved && held && release);
    std::unique_ptr<ChildProcess> holder;
    if (c.held) {
      holder = std::make_unique<ChildProcess>("\"" + dll_path("store_host.exe") + "\" hold \"" +
                                              store + "\" " +
                                              std::to_string(FILE_SHARE_READ | FILE_SHARE_WRITE) +
                                              " kelvaro-crash-held kelvaro-crash-release");
      ASSERT_TRUE(holder->started());
      const HANDLE waits[2] = {held, holder->handle()};
      ASSERT_EQ(WaitForMultipleObjects(2, waits, FALSE, 30000), WAIT_OBJECT_0);
    }
    std::mt19937 random(20261222);  // fixed: a failure names the kill it happened at
    int whole = 0, blanked = 0;
    for (int kill = 1; kill <= c.kills; ++kill) {
      const unsigned delay_ms = random() % 25;
      SCOPED_TRACE(::testing::Message() << "kill " << kill << " after " << delay_ms << " ms");
      ResetEvent(saved);
      ChildProcess child(saver + (c.held ? " instant-retries" : ""));
      ASSERT_TRUE(child.started());
      const HANDLE waits[2] = {saved, child.handle()};
      ASSERT_EQ(WaitForMultipleObjects(2, waits, FALSE, 30000), WAIT_OBJECT_0)
          << "the saver did not save";
      Sleep(delay_ms);
      child.kill();
      const std::string content = read_file(store);
      std::smatch counts;
      if (!std::regex_match(content, counts, complete)) {
        ADD_FAILURE() << "the store holds: " << ::testing::PrintToString(content);
        write_file(store, complete_store(0));
        continue;
      }
      // Killed between the one write and the end of the file: the blanks where a longer
      // old store's bytes were.
      ++(counts[2].length() == 0 ? whole : blanked);
    }
    std::printf("%s: %d kills, %d left the store whole, %d the new store and blanks after it\n",
                c.name, c.kills, whole, blanked);
    if (!c.held) {
      EXPECT_EQ(whole, c.kills) << "through a copy, every kill leaves a whole store";
    }
    SetEvent(release);
    holder.reset();
    for (const HANDLE event : {saved, held, release}) CloseHandle(event);
  }
  DeleteFileA(store.c_str());
  WIN32_FIND_DATAA entry;
  const HANDLE left = FindFirstFileA((folder + "*").c_str(), &entry);
  if (left != INVALID_HANDLE_VALUE) {
    do {
      DeleteFileA((folder + entry.cFileName).c_str());
    } while (FindNextFileA(left, &entry));
    FindClose(left);
  }
  RemoveDirectoryA(folder.c_str());
}

// A save that puts its new file over a longer store (at a path of 255 characters no copy
// fits beside it), killed after its one write and before the end of the file is set: the new
// store with blanks after it, which loads and saves as the new one, and no tail of the old.
TEST(KelvaroCrash, ASaveKilledBeforeTheEndOfItsWriteLeavesNoOldTail) {
  char base[MAX_PATH];
  GetTempPathA(MAX_PATH, base);
  const std::string folder = std::string(base) + "kelvaro-tail\\";
  const std::string long_folder = folder + std::string(255 - folder.size() - 10, 't') + "\\";
  const std::string store = long_folder + "store.ini", stalled = folder + "stalled";
  ASSERT_EQ(store.size(), 255u);
  CreateDirectoryA(folder.c_str(), nullptr);
  CreateDirectoryA(long_folder.c_str(), nullptr);
  write_file(store, complete_store(12345678901234ull));
  const std::string host = "\"" + dll_path("store_host.exe") + "\" ";
  const std::string arguments = " \"" + dll_path("kelvaro.dll") + "\" \"" + store + "\" ";
  ChildProcess stopped(host + "save-once" + arguments + "7 --stall before-end --stalled \"" +
                       stalled + "\"");
  ASSERT_TRUE(stopped.started());
  for (int wait = 0; wait < 3000 && GetFileAttributesA(stalled.c_str()) == INVALID_FILE_ATTRIBUTES;
       ++wait)
    Sleep(10);
  ASSERT_NE(GetFileAttributesA(stalled.c_str()), INVALID_FILE_ATTRIBUTES) << "no stop";
  stopped.kill();
  const std::string written = read_file(store);
  EXPECT_EQ(written,
            complete_store(7) + std::string(written.size() - complete_store(7).size(), ' '))
      << ::testing::PrintToString(written);
  EXPECT_GT(written.size(), complete_store(7).size()) << "killed before the end was set";
  ChildProcess next(host + "saves" + arguments + "8 1");
  ASSERT_TRUE(next.started());
  EXPECT_EQ(next.exit_status(), 0u);
  EXPECT_EQ(read_file(store), complete_store(8));
  DeleteFileA(store.c_str());
  DeleteFileA(stalled.c_str());
  RemoveDirectoryA(long_folder.c_str());
  RemoveDirectoryA(folder.c_str());
}

// The files of kelvaro's that `pattern` finds (folders not counted).
std::vector<std::string> files_matching(const std::string& pattern) {
  std::vector<std::string> found;
  WIN32_FIND_DATAA entry;
  const HANDLE search = FindFirstFileA(pattern.c_str(), &entry);
  if (search == INVALID_HANDLE_VALUE) return found;
  do {
    if (!(entry.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)) found.push_back(entry.cFileName);
  } while (FindNextFileA(search, &entry));
  FindClose(search);
  return found;
}

// Loads and saves killed at random moments leave their snapshots and copies behind, but the
// next load or save removes them (they carry this prefix's mark and nothing holds them): at
// any time at most the files of the one that was killed last, a snapshot and a copy, and
// none after one more load and save. A store of 1 MiB makes each of them a megabyte. At a
// store path of 255 characters, where no copy fits beside the store, the saves build their
// new file in the temporary folder: the same holds there.
TEST(KelvaroCrash, KilledLoadsAndSavesLeaveNoFilesForLong) {
  char base[MAX_PATH];
  GetTempPathA(MAX_PATH, base);
  const std::string temporary = base, folder = temporary + "kelvaro-kills\\";
  const std::string store = folder + "store.ini";
  const std::string long_folder = folder + std::string(255 - folder.size() - 10, 'l') + "\\";
  const std::string long_store = long_folder + "store.ini";
  ASSERT_EQ(long_store.size(), 255u);
  CreateDirectoryA(folder.c_str(), nullptr);
  CreateDirectoryA(long_folder.c_str(), nullptr);
  const auto left = [&] {
    std::vector<std::string> files = files_matching(temporary + "kelvaro-*.ini");
    for (const std::string& copy : files_matching(store + "~*")) files.push_back(copy);
    return files;
  };
  const std::string other = "[Fremd]\r\nx=" + std::string(1 << 20, 'x') + "\r\n";
  write_file(store, complete_store(1) + other);
  write_file(long_store, complete_store(1));
  const std::string host = "\"" + dll_path("store_host.exe") + "\" ";
  const auto arguments = [](const std::string& path) {
    return " \"" + dll_path("kelvaro.dll") + "\" \"" + path + "\"";
  };
  const HANDLE ready = CreateEventA(nullptr, TRUE, FALSE, "kelvaro-kills-ready");
  ASSERT_TRUE(ready);
  std::mt19937 random(20270104);  // fixed: a failure names the kill it happened at
  std::size_t most_left = 0;
  struct Loop {
    const char* mode;
    const std::string& store;
    int kills;
  };
  for (const Loop& loop : {Loop{"load-loop", store, 100}, Loop{"save-loop", store, 100},
                           Loop{"save-loop", long_store, 25}}) {
    for (int kill = 1; kill <= loop.kills; ++kill) {
      const unsigned delay_ms = random() % 30;
      SCOPED_TRACE(::testing::Message()
                   << loop.mode << " of " << loop.store.size() << " characters, kill " << kill
                   << " after " << delay_ms << " ms");
      ResetEvent(ready);
      ChildProcess child(host + loop.mode + arguments(loop.store) + " kelvaro-kills-ready");
      ASSERT_TRUE(child.started());
      const HANDLE waits[2] = {ready, child.handle()};
      ASSERT_EQ(WaitForMultipleObjects(2, waits, FALSE, 30000), WAIT_OBJECT_0);
      Sleep(delay_ms);
      child.kill();
      most_left = std::max(most_left, left().size());
      ASSERT_LE(left().size(), 2u) << ::testing::PrintToString(left());
    }
  }
  std::printf("225 kills: at most %zu files left at once\n", most_left);
  for (const std::string* path : {&store, &long_store}) {
    ChildProcess once(host + "saves" + arguments(*path) + " 7 1");
    ASSERT_TRUE(once.started());
    EXPECT_EQ(once.exit_status(), 0u);
  }
  EXPECT_TRUE(left().empty()) << ::testing::PrintToString(left());
  EXPECT_EQ(read_file(store), complete_store(7) + other) << "whole, the other section kept";
  EXPECT_EQ(read_file(long_store), complete_store(7));
  CloseHandle(ready);
  DeleteFileA(long_store.c_str());
  RemoveDirectoryA(long_folder.c_str());
  DeleteFileA(store.c_str());
  RemoveDirectoryA(folder.c_str());
}

}  // namespace
}  // namespace test
