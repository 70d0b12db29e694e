// The block session's process never outlives blockhost: killed in the middle of a run, a
// check or a fuzz of a block that spins, its block process ends within a second (the Unix
// signals of a Ctrl-C or a closed terminal: session_end_test.sh).
#include <windows.h>
// After windows.h, which it needs.
#include <tlhelp32.h>

#include <string>
#include <utility>
#include <vector>

#include "blockhost_support.h"

namespace test {
namespace {

// The processes whose parent is `parent`.
std::vector<DWORD> children_of(DWORD parent) {
  std::vector<DWORD> children;
  const HANDLE snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0);
  if (snapshot == INVALID_HANDLE_VALUE) return children;
  PROCESSENTRY32 entry{};
  entry.dwSize = sizeof entry;
  for (BOOL more = Process32First(snapshot, &entry); more; more = Process32Next(snapshot, &entry)) {
    if (entry.th32ParentProcessID == parent) children.push_back(entry.th32ProcessID);
  }
  CloseHandle(snapshot);
  return children;
}

TEST_F(Blockhost, TheBlocksProcessEndsWhenBlockhostIsKilled) {
  const std::string scenario = temp("spin.scenario");
  write_file(scenario, "[setup]\n[steps]\n10 in=1 $in=ab\n");
  const std::string spinning = quoted(dll_path("late_spin.dll"));
  const std::pair<const char*, std::string> commands[] = {
      {"run", "run --timeout 60 " + spinning + " " + quoted(scenario)},
      {"check", "check --timeout 60 " + spinning},
      {"fuzz", "fuzz --timeout 60 " + spinning},
  };
  for (const auto& [name, arguments] : commands) {
    SCOPED_TRACE(name);
    const HANDLE nul =
        CreateFileA("NUL", GENERIC_READ | GENERIC_WRITE, 3, nullptr, OPEN_EXISTING, 0, nullptr);
    SetHandleInformation(nul, HANDLE_FLAG_INHERIT, HANDLE_FLAG_INHERIT);
    STARTUPINFOA startup{};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdInput = startup.hStdOutput = startup.hStdError = nul;
    PROCESS_INFORMATION blockhost{};
    std::string line = "\"" + dll_path("blockhost.exe") + "\" " + arguments;
    ASSERT_TRUE(CreateProcessA(nullptr, line.data(), nullptr, nullptr, TRUE, 0, nullptr, nullptr,
                               &startup, &blockhost));
    CloseHandle(nul);
    // Its block process, once it has started and the block spins in it.
    std::vector<DWORD> block;
    for (int wait = 0; wait < 200 && block.empty(); ++wait) {
      Sleep(50);
      block = children_of(blockhost.dwProcessId);
    }
    ASSERT_EQ(block.size(), 1u) << "no block process";
    const HANDLE block_process = OpenProcess(SYNCHRONIZE | PROCESS_TERMINATE, FALSE, block[0]);
    ASSERT_TRUE(block_process);
    Sleep(1000);
    EXPECT_EQ(WaitForSingleObject(blockhost.hProcess, 0), static_cast<DWORD>(WAIT_TIMEOUT))
        << "blockhost ended before it was killed";
    TerminateProcess(blockhost.hProcess, 9);
    WaitForSingleObject(blockhost.hProcess, INFINITE);
    EXPECT_EQ(WaitForSingleObject(block_process, 1000), static_cast<DWORD>(WAIT_OBJECT_0))
        << "the block process outlived blockhost by a second";
    TerminateProcess(block_process, 9);
    for (const HANDLE h : {block_process, blockhost.hProcess, blockhost.hThread}) CloseHandle(h);
  }
}

// The block processes of this test's blockhost processes (their children).
std::vector<DWORD> block_processes() {
  std::vector<DWORD> blocks;
  for (const DWORD blockhost : children_of(GetCurrentProcessId())) {
    for (const DWORD block : children_of(blockhost)) blocks.push_back(block);
  }
  return blocks;
}

// Ends the first block process that starts, as a user or a system ends it from outside.
DWORD WINAPI kill_the_block_process(void*) {
  for (int wait = 0; wait < 400; ++wait) {
    Sleep(50);
    const std::vector<DWORD> blocks = block_processes();
    if (blocks.empty()) continue;
    Sleep(500);  // it spins in the block by then
    const HANDLE block = OpenProcess(PROCESS_TERMINATE, FALSE, blocks[0]);
    TerminateProcess(block, 7);
    CloseHandle(block);
    return 0;
  }
  return 1;
}

TEST_F(Blockhost, ABlockProcessKilledFromOutsideIsReportedAsKilled) {
  const std::string scenario = temp("spin.scenario");
  write_file(scenario, "[setup]\n[steps]\n10 in=1 $in=ab\n");
  const std::string spinning = quoted(dll_path("late_spin.dll"));
  const std::pair<std::string, const char*> cases[] = {
      {"run --timeout 60 " + spinning + " " + quoted(scenario),
       "ended the block's process: killed (exit status 7)"},
      {"check --timeout 60 " + spinning, "ended: killed (exit status 7), expected"},
      // Each control word runs in a new block process, which spins in its turn.
      {"fuzz --timeout 5 " + spinning, "killed (exit status 7)"},
  };
  for (const auto& [arguments, report] : cases) {
    SCOPED_TRACE(arguments);
    const HANDLE killer = CreateThread(nullptr, 0, &kill_the_block_process, nullptr, 0, nullptr);
    const Outcome outcome = blockhost(arguments);
    WaitForSingleObject(killer, INFINITE);
    DWORD killed = 1;
    GetExitCodeThread(killer, &killed);
    CloseHandle(killer);
    ASSERT_EQ(killed, 0u) << "no block process to kill";
    EXPECT_EQ(outcome.status, 1u);
    EXPECT_NE((outcome.out + outcome.err).find(report), std::string::npos)
        << outcome.out << outcome.err;
  }
}

}  // namespace
}  // namespace test
