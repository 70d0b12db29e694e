// blockhost.exe as a user runs it: a child process under the Windows loader, its output
// and exit status read back.
#include <gtest/gtest.h>

#include <sstream>

#include "dll_test_support.h"
#include "kelvaro_fixture.h"

namespace test {
namespace {

struct Outcome {
  DWORD status = 0;
  std::string out, err;
};

std::string drain(HANDLE pipe) {
  std::string text;
  char buffer[4096];
  DWORD read = 0;
  while (ReadFile(pipe, buffer, sizeof buffer, &read, nullptr) && read > 0)
    text.append(buffer, read);
  return text;
}

// Runs blockhost.exe with `arguments`; stdout and stderr are read on two threads so that a
// full pipe never stalls the child.
Outcome blockhost(const std::string& arguments) {
  SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
  HANDLE out_read, out_write, err_read, err_write;
  CreatePipe(&out_read, &out_write, &inherit, 0);
  CreatePipe(&err_read, &err_write, &inherit, 0);
  SetHandleInformation(out_read, HANDLE_FLAG_INHERIT, 0);
  SetHandleInformation(err_read, HANDLE_FLAG_INHERIT, 0);
  STARTUPINFOA startup{};
  startup.cb = sizeof startup;
  startup.dwFlags = STARTF_USESTDHANDLES;
  startup.hStdOutput = out_write;
  startup.hStdError = err_write;
  startup.hStdInput = GetStdHandle(STD_INPUT_HANDLE);
  PROCESS_INFORMATION process{};
  std::string command = "\"" + dll_path("blockhost.exe") + "\" " + arguments;
  Outcome outcome;
  if (!CreateProcessA(nullptr, command.data(), nullptr, nullptr, TRUE, 0, nullptr, nullptr,
                      &startup, &process)) {
    ADD_FAILURE() << "cannot start " << command;
    return outcome;
  }
  CloseHandle(out_write);
  CloseHandle(err_write);
  struct Reader {
    HANDLE pipe;
    std::string text;
    static DWORD WINAPI run(void* self) {
      auto* reader = static_cast<Reader*>(self);
      reader->text = drain(reader->pipe);
      return 0;
    }
  } err_reader{err_read, {}};
  HANDLE thread = CreateThread(nullptr, 0, &Reader::run, &err_reader, 0, nullptr);
  outcome.out = drain(out_read);
  WaitForSingleObject(thread, INFINITE);
  WaitForSingleObject(process.hProcess, INFINITE);
  GetExitCodeProcess(process.hProcess, &outcome.status);
  outcome.err = err_reader.text;
  for (HANDLE h : {thread, process.hProcess, process.hThread, out_read, err_read}) CloseHandle(h);
  // Line ends as a Windows console program writes them.
  for (std::string* text : {&outcome.out, &outcome.err}) {
    std::string plain;
    for (const char c : *text) {
      if (c != '\r') plain += c;
    }
    *text = plain;
  }
  return outcome;
}

std::string quoted(const std::string& path) { return "\"" + path + "\""; }

// A file of the source tree, as a Windows path.
std::string source_file(const std::string& relative) {
  const char* root = std::getenv("BLOCK_SOURCE_DIR");
  std::string path = std::string("Z:") + (root ? root : "") + "/" + relative;
  for (char& c : path) {
    if (c == '/') c = '\\';
  }
  return path;
}

bool has_line(const std::string& text, const std::string& line) {
  std::istringstream lines(text);
  std::string l;
  while (std::getline(lines, l)) {
    if (l == line) return true;
  }
  return false;
}

// The words of the first line that starts with `prefix` (blank-separated, quotes kept).
std::vector<std::string> row_starting(const std::string& text, const std::string& prefix) {
  std::istringstream lines(text);
  std::string l;
  while (std::getline(lines, l)) {
    if (l.compare(0, prefix.size(), prefix) == 0) {
      std::istringstream words(l);
      std::vector<std::string> result;
      std::string w;
      while (words >> w) result.push_back(w);
      return result;
    }
  }
  return {};
}

// Every shipped binary carries the project version in its version resource, read back as
// Windows reads it; blockhost prints it and shows a block's.
TEST(Version, TheBinariesCarryTheProjectVersion) {
  for (const char* name : {"temrix.dll", "kelvaro.dll", "blockhost.exe"}) {
    SCOPED_TRACE(name);
    const std::string path = dll_path(name);
    DWORD ignored = 0;
    const DWORD size = GetFileVersionInfoSizeA(path.c_str(), &ignored);
    ASSERT_GT(size, 0u);
    std::vector<char> data(size);
    ASSERT_TRUE(GetFileVersionInfoA(path.c_str(), 0, size, data.data()));
    VS_FIXEDFILEINFO* fixed = nullptr;
    UINT length = 0;
    ASSERT_TRUE(VerQueryValueA(data.data(), "\\", reinterpret_cast<void**>(&fixed), &length));
    const std::string version = std::to_string(HIWORD(fixed->dwFileVersionMS)) + "." +
                                std::to_string(LOWORD(fixed->dwFileVersionMS)) + "." +
                                std::to_string(HIWORD(fixed->dwFileVersionLS));
    EXPECT_EQ(version, BLOCKS_VERSION);
    for (const auto& [key, expected] :
         {std::pair<const char*, std::string>{"FileVersion", BLOCKS_VERSION},
          {"ProductVersion", BLOCKS_VERSION},
          {"OriginalFilename", name}}) {
      char* value = nullptr;
      ASSERT_TRUE(VerQueryValueA(data.data(),
                                 (std::string("\\StringFileInfo\\040904B0\\") + key).c_str(),
                                 reinterpret_cast<void**>(&value), &length))
          << key;
      EXPECT_EQ(std::string(value), expected) << key;
    }
  }
  const Outcome version = blockhost("--version");
  EXPECT_EQ(version.status, 0u);
  EXPECT_EQ(version.out, std::string("blockhost ") + BLOCKS_VERSION + "\n");
  const Outcome info = blockhost("info \"" + dll_path("temrix.dll") + "\"");
  EXPECT_NE(info.out.find(std::string("version: ") + BLOCKS_VERSION + " (temrix block"),
            std::string::npos)
      << info.out;
}

TEST(Blockhost, InfoShowsExportsCycleFunctionAndPinKinds) {
  const Outcome kelvaro = blockhost("info " + quoted(dll_path("kelvaro.dll")));
  EXPECT_EQ(kelvaro.status, 0u) << kelvaro.err;
  EXPECT_TRUE(has_line(kelvaro.out, "        4  CalculateEx")) << kelvaro.out;
  EXPECT_TRUE(has_line(kelvaro.out, "        1  Configure"));
  EXPECT_TRUE(
      has_line(kelvaro.out,
               "cycle function: CalculateEx (inputs, outputs, state; text slots on the stack)"));
  EXPECT_TRUE(has_line(kelvaro.out, "      1  $PfadDatei        text"));
  EXPECT_TRUE(has_line(kelvaro.out, "      4  /0/1-RST          number, active low"));
  EXPECT_TRUE(has_line(kelvaro.out, "      3  $hGesamt          text"));

  const Outcome temrix = blockhost("info " + quoted(dll_path("temrix.dll")));
  EXPECT_EQ(temrix.status, 0u);
  EXPECT_TRUE(has_line(temrix.out, "cycle function: Calculate (inputs, outputs, state)"))
      << temrix.out;
  EXPECT_TRUE(has_line(temrix.out, "      0  hDez              number"));
  EXPECT_TRUE(has_line(temrix.out, "      2  s                 number"));
}

TEST(Blockhost, CheckPassesOnBothBlocks) {
  for (const char* dll : {"kelvaro.dll", "temrix.dll"}) {
    SCOPED_TRACE(dll);
    const Outcome check = blockhost("check " + quoted(dll_path(dll)));
    EXPECT_EQ(check.status, 0u) << check.out << check.err;
    EXPECT_EQ(check.out.find("FAIL"), std::string::npos) << check.out;
    EXPECT_TRUE(has_line(check.out, "PASS  CalculateEx  ESP after return (0x027F, 0x037F)") ||
                has_line(check.out, "PASS  Calculate    ESP after return (0x027F, 0x037F)"))
        << check.out;
    EXPECT_TRUE(has_line(check.out,
                         "PASS  load         control word unchanged after load (0x027F, 0x037F)"));
    EXPECT_TRUE(has_line(check.out, "PASS  InputName    upper bits of EAX ignored"));
  }
}

TEST(Blockhost, CheckNamesEveryFaultOfABrokenBlock) {
  const Outcome check = blockhost("check " + quoted(dll_path("broken_block.dll")));
  EXPECT_EQ(check.status, 1u);
  const std::string expected_failures[] = {
      "FAIL  SimStart     ESP after return (0x027F, 0x037F): 12 bytes removed, expected 0 (under "
      "0x027F)",
      "FAIL  Calculate    control word unchanged (0x027F, 0x037F): 0x0C7F after a call under "
      "0x027F",
      "FAIL  InputName    names written as length + 1 bytes: 4 bytes written, length byte 2 (index "
      "0)",
  };
  for (const std::string& line : expected_failures)
    EXPECT_TRUE(has_line(check.out, line)) << line << "\n" << check.out;
  EXPECT_TRUE(has_line(check.out, "PASS  OutputName   names written as length + 1 bytes"));
  EXPECT_TRUE(has_line(check.out, "PASS  SimStop      ESP after return (0x027F, 0x037F)"));
}

TEST(Blockhost, RunsTheTemrixExample) {
  const Outcome run = blockhost("run " + quoted(dll_path("temrix.dll")) + " " +
                                quoted(source_file("examples/temrix-hours.scenario")));
  EXPECT_EQ(run.status, 0u) << run.err;
  EXPECT_EQ(row_starting(run.out, "run"),
            (std::vector<std::string>{"run", "cycle", "time", "hDez", "h", "m", "s"}));
  const std::vector<std::string> row = row_starting(run.out, "  1        3");
  ASSERT_EQ(row.size(), 9u) << run.out;  // the time is three words
  EXPECT_EQ(std::vector<std::string>(row.begin() + 5, row.end()),
            (std::vector<std::string>{"25.5083333", "25", "30", "29"}));
  const std::vector<std::string> negative = row_starting(run.out, "  1        6");
  ASSERT_EQ(negative.size(), 9u);
  EXPECT_EQ(std::vector<std::string>(negative.begin() + 5, negative.end()),
            (std::vector<std::string>{"-1.5", "-1", "-30", "0"}));
}

class BlockhostKelvaro : public KelvaroDll {};

TEST_F(BlockhostKelvaro, RunsTheCounterExampleAndTheSecondRunLoadsWhatTheFirstSaved) {
  const std::string store_dir = temp("store");
  const Outcome run =
      blockhost("run --store-dir " + quoted(store_dir) + " " + quoted(dll_path("kelvaro.dll")) +
                " " + quoted(source_file("examples/kelvaro-counter.scenario")));
  EXPECT_EQ(run.status, 0u) << run.err;
  EXPECT_EQ(run.err, "");
  const std::string store = store_dir + "\\Data\\BetriebsStdP1.ini";
  EXPECT_TRUE(has_line(
      run.out, "# Configure shows \"(Anzeige nach 1.x Starten):  Pfad\\Dateiname=  " + store +
                   "\" titled \"blockhost\""))
      << run.out;
  EXPECT_TRUE(has_line(run.out, "# run 2: SimStart at Tue 2026-12-22 00:00:18"));
  // Midnight passes in cycle 120 of run 1; run 2 goes on from the stored counts.
  const std::vector<std::string> midnight = row_starting(run.out, "  1      120");
  ASSERT_GE(midnight.size(), 3u) << run.out;
  EXPECT_EQ(midnight[2] + " " + midnight[3] + " " + midnight[4], "Tue 2026-12-22 00:00:00");
  const std::vector<std::string> last_of_run1 = row_starting(run.out, "  1      135");
  const std::vector<std::string> early_in_run2 = row_starting(run.out, "  2        5");
  ASSERT_EQ(last_of_run1.size(), 16u);
  ASSERT_EQ(early_in_run2.size(), 16u);
  EXPECT_GT(std::stod(early_in_run2[9]), std::stod(last_of_run1[9]));  // hGesamt
  EXPECT_EQ(last_of_run1[12], "\"");  // "$hGesamt", quoted with its leading blanks
  EXPECT_EQ(last_of_run1[13], "0:02:12\"");
  const std::string expected_store =
      "[BetriebsStd]\r\nhGesamt=" + with_locale_separator("0.07527838") +
      "\r\nhAbschn=" + with_locale_separator("0.00472226") + "\r\nENAbschn_old=5\r\n";
  EXPECT_EQ(read_file(store), expected_store);
}

// run calls every export through the checking thunk: each break of the contract is named
// once per export and kind, with the run and cycle it first happened in and how often, and
// the run exits 1.
TEST_F(BlockhostKelvaro, RunNamesEveryContractBreakOfABrokenBlock) {
  const std::string scenario = temp("broken.scenario");
  write_file(scenario, "[setup]\nruns = 2\n[steps]\n3 in=1\n");
  const Outcome run =
      blockhost("run " + quoted(dll_path("broken_block.dll")) + " " + quoted(scenario));
  EXPECT_EQ(run.status, 1u);
  EXPECT_TRUE(has_line(run.err,
                       "blockhost: contract broken: SimStart removed 12 bytes from the stack, "
                       "not 0, first in run 1, 2 times"))
      << run.err;
  EXPECT_TRUE(has_line(run.err,
                       "blockhost: contract broken: Calculate left the x87 control word at "
                       "0x0C7F, not 0x037F, first in run 1, cycle 1, 6 times"))
      << run.err;
  EXPECT_EQ(std::count(run.err.begin(), run.err.end(), '\n'), 2) << run.err;
}

// Without --store-dir, kelvaro's default store lies beside blockhost.exe, whose Data folder
// does not exist: the write failure says so and names --store-dir.
TEST_F(BlockhostKelvaro, AWriteFailureIntoAMissingFolderNamesStoreDir) {
  const std::string scenario = temp("no-store.scenario");
  write_file(scenario, "[setup]\n[steps]\n3 IN0=5\n");  // instance 1 by default
  const Outcome run = blockhost("run " + quoted(dll_path("kelvaro.dll")) + " " + quoted(scenario));
  EXPECT_EQ(run.status, 1u);
  EXPECT_NE(run.err.find("SimStop failed: In " + program_folder() + "Data\\BetriebsStd1.ini" +
                         " kann nicht geschrieben werden (the folder " + program_folder() +
                         "Data does not exist; --store-dir DIR"),
            std::string::npos)
      << run.err;
}

TEST_F(BlockhostKelvaro, ReportsAFailureAndStopsWhenTheScenarioSaysSo) {
  for (const char* policy : {"continue", "stop"}) {
    SCOPED_TRACE(policy);
    const std::string scenario = temp(std::string(policy) + ".scenario");
    write_file(scenario, std::string("[setup]\ninstance = 51\non-failure = ") + policy +
                             "\n[steps]\n5 IN0=5\n");
    const Outcome run =
        blockhost("run --csv " + quoted(dll_path("kelvaro.dll")) + " " + quoted(scenario));
    EXPECT_EQ(run.status, 1u);
    // Cycles 3, 4 and 5 try the load again and fail, then SimStop fails too.
    const std::string failure =
        "blockhost: run 1, cycle 3: CalculateEx failed: Fehler bei Bereichspr";
    EXPECT_EQ(run.err.compare(0, failure.size(), failure), 0) << run.err;
    const std::size_t lines = std::count(run.err.begin(), run.err.end(), '\n');
    EXPECT_EQ(lines, std::string(policy) == "stop" ? 1u : 4u) << run.err;
    EXPECT_TRUE(has_line(run.out,
                         "\"run\",\"cycle\",\"time\",\"IN0\",\"EN_Abschn\",\"/WR\",\"/0/1-RST\","
                         "\"hGesamt\",\"hAbschn\",\"NC\",\"$hGesamt\",\"$hAbschn\""))
        << run.out;
  }
}

TEST_F(BlockhostKelvaro, RejectsABadScenarioWithItsLine) {
  const std::string scenario = temp("bad.scenario");
  write_file(scenario, "[setup]\n[steps]\n1 IN0=5\n2 IN9=1\n");
  const Outcome run = blockhost("run " + quoted(dll_path("kelvaro.dll")) + " " + quoted(scenario));
  EXPECT_EQ(run.status, 2u);
  EXPECT_EQ(run.err, "blockhost: " + scenario +
                         ": line 4: unknown input pin \"IN9\" (the block has IN0, $PfadDatei, "
                         "EN_Abschn, /WR, /0/1-RST)\n");
  EXPECT_EQ(run.out, "");
}

TEST(Blockhost, UsageErrorsAndHelp) {
  struct Case {
    std::string arguments;
    DWORD status;
    bool help_on_stdout;
  };
  const Case cases[] = {{"", 2, false},
                        {"--help", 0, true},
                        {"frobnicate", 2, false},
                        {"info", 2, false},
                        {"info --help", 0, true},
                        {"check --help", 0, true},
                        {"run --help", 0, true},
                        {"run only-one-argument", 2, false},
                        {"run --every 0 a b", 2, false},
                        {"run --clock sundial a b", 2, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.arguments);
    const Outcome outcome = blockhost(c.arguments);
    EXPECT_EQ(outcome.status, c.status);
    if (c.help_on_stdout) {
      EXPECT_EQ(outcome.out.compare(0, 6, "usage:"), 0) << outcome.out;
      EXPECT_EQ(outcome.err, "");
    } else {
      EXPECT_EQ(outcome.out, "");
      EXPECT_NE(outcome.err, "");
    }
  }
}

}  // namespace
}  // namespace test
