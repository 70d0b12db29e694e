// kelvaro's store survives its host's death: a child process saves the same store in a
// loop and is killed at moments spread over many saves. After every kill the store holds a
// complete set of counts, the old or the new one, never an empty or part-written file.
#include <gtest/gtest.h>

#include <random>
#include <regex>

#include "kelvaro_fixture.h"

namespace test {
namespace {

TEST(KelvaroCrash, AKilledSaveLeavesACompleteStore) {
  char base[MAX_PATH];
  GetTempPathA(MAX_PATH, base);
  const std::string folder = std::string(base) + "kelvaro-crash\\";
  CreateDirectoryA(folder.c_str(), nullptr);
  const std::string store = folder + "store.ini";
  write_file(store, "[BetriebsStd]\r\nhGesamt=0\r\nhAbschn=0\r\nENAbschn_old=0\r\n");
  DeleteFileA((store + "~").c_str());

  const char* event_name = "kelvaro-crash-test-ready";
  const HANDLE ready = CreateEventA(nullptr, TRUE, FALSE, event_name);
  ASSERT_NE(ready, nullptr);
  const std::string command = "\"" + dll_path("store_host.exe") + "\" save-loop \"" +
                              dll_path("kelvaro.dll") + "\" \"" + store + "\" " + event_name;
  // Three keys with one count, the whole file: what a complete save leaves.
  const std::regex complete(
      "\\[BetriebsStd\\]\r\nhGesamt=(\\d+)\r\nhAbschn=\\1\r\nENAbschn_old=\\1\r\n");
  std::mt19937 random(20261222);  // fixed: a failure names the kill it happened at
  constexpr int kKills = 60;
  for (int kill = 1; kill <= kKills; ++kill) {
    const unsigned delay_ms = random() % 25;
    SCOPED_TRACE(::testing::Message() << "kill " << kill << " after " << delay_ms << " ms");
    ResetEvent(ready);
    STARTUPINFOA startup = {};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION process = {};
    std::string line = command;
    ASSERT_TRUE(CreateProcessA(nullptr, line.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr,
                               &startup, &process));
    const HANDLE waits[2] = {ready, process.hProcess};
    ASSERT_EQ(WaitForMultipleObjects(2, waits, FALSE, 30000), WAIT_OBJECT_0)
        << "the saver did not save";
    Sleep(delay_ms);
    TerminateProcess(process.hProcess, 9);
    WaitForSingleObject(process.hProcess, INFINITE);
    CloseHandle(process.hThread);
    CloseHandle(process.hProcess);
    const std::string content = read_file(store);
    EXPECT_TRUE(std::regex_match(content, complete)) << "the store holds: " << content;
  }
  CloseHandle(ready);
  DeleteFileA(store.c_str());
  DeleteFileA((store + "~").c_str());
  RemoveDirectoryA(folder.c_str());
}

}  // namespace
}  // namespace test
