// blockhost.exe as a user runs it: a child process under the Windows loader, its output
// and exit status read back.
#include <gtest/gtest.h>

#include <map>
#include <sstream>

#include "csv.h"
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

// The longest any blockhost call of these tests takes, with room for a busy machine.
constexpr DWORD kChildLimitMs = 120000;

// Runs blockhost.exe with `arguments` and `input` on its stdin; stdout and stderr are read
// on two threads so that a full pipe never stalls the child.
Outcome blockhost(const std::string& arguments, const std::string& input = "") {
  SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
  HANDLE out_read, out_write, err_read, err_write, in_read, in_write;
  CreatePipe(&out_read, &out_write, &inherit, 0);
  CreatePipe(&err_read, &err_write, &inherit, 0);
  CreatePipe(&in_read, &in_write, &inherit, 0);
  SetHandleInformation(out_read, HANDLE_FLAG_INHERIT, 0);
  SetHandleInformation(err_read, HANDLE_FLAG_INHERIT, 0);
  SetHandleInformation(in_write, HANDLE_FLAG_INHERIT, 0);
  DWORD written = 0;  // a short text fits the pipe's buffer
  WriteFile(in_write, input.data(), static_cast<DWORD>(input.size()), &written, nullptr);
  CloseHandle(in_write);
  STARTUPINFOA startup{};
  startup.cb = sizeof startup;
  startup.dwFlags = STARTF_USESTDHANDLES;
  startup.hStdOutput = out_write;
  startup.hStdError = err_write;
  startup.hStdInput = in_read;
  PROCESS_INFORMATION process{};
  std::string command = "\"" + dll_path("blockhost.exe") + "\" " + arguments;
  Outcome outcome;
  if (!CreateProcessA(nullptr, command.data(), nullptr, nullptr, TRUE, 0, nullptr, nullptr,
                      &startup, &process)) {
    ADD_FAILURE() << "cannot start " << command;
    for (HANDLE h : {out_read, out_write, err_read, err_write, in_read}) CloseHandle(h);
    return outcome;
  }
  CloseHandle(out_write);
  CloseHandle(err_write);
  CloseHandle(in_read);
  struct Reader {
    HANDLE pipe;
    std::string text;
    static DWORD WINAPI run(void* self) {
      auto* reader = static_cast<Reader*>(self);
      reader->text = drain(reader->pipe);
      return 0;
    }
  } out_reader{out_read, {}}, err_reader{err_read, {}};
  const HANDLE threads[2] = {CreateThread(nullptr, 0, &Reader::run, &out_reader, 0, nullptr),
                             CreateThread(nullptr, 0, &Reader::run, &err_reader, 0, nullptr)};
  // A blockhost that hangs fails the test instead of hanging it.
  if (WaitForSingleObject(process.hProcess, kChildLimitMs) != WAIT_OBJECT_0) {
    ADD_FAILURE() << "blockhost " << arguments << " did not end within " << kChildLimitMs << " ms";
    TerminateProcess(process.hProcess, 259);
    WaitForSingleObject(process.hProcess, INFINITE);
  }
  WaitForMultipleObjects(2, threads, TRUE, INFINITE);
  GetExitCodeProcess(process.hProcess, &outcome.status);
  outcome.out = out_reader.text;
  outcome.err = err_reader.text;
  for (HANDLE h : {threads[0], threads[1], process.hProcess, process.hThread, out_read, err_read})
    CloseHandle(h);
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

// A CSV trace as rows of cells by column name.
std::vector<std::map<std::string, std::string>> csv_rows(const std::string& csv) {
  const auto records = blockhost::parse_csv(csv);
  std::vector<std::map<std::string, std::string>> rows;
  for (std::size_t r = 1; r < records.size(); ++r) {
    std::map<std::string, std::string> row;
    for (std::size_t c = 0; c < records[0].size() && c < records[r].size(); ++c)
      row[records[0][c]] = records[r][c];
    rows.push_back(row);
  }
  return rows;
}

// The lines of `text` that contain `part`.
std::vector<std::string> lines_with(const std::string& text, const std::string& part) {
  std::istringstream lines(text);
  std::vector<std::string> found;
  for (std::string line; std::getline(lines, line);) {
    if (line.find(part) != std::string::npos) found.push_back(line);
  }
  return found;
}

std::string without_carriage_returns(const std::string& text) {
  std::string plain;
  for (const char c : text) {
    if (c != '\r') plain += c;
  }
  return plain;
}

std::string replaced(std::string text, const std::string& from, const std::string& to) {
  const std::size_t at = text.find(from);
  EXPECT_NE(at, std::string::npos) << from;
  if (at != std::string::npos) text.replace(at, from.size(), to);
  return text;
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
    EXPECT_TRUE(
        has_line(check.out, "PASS  CalculateEx  ESP after return (0x027F, 0x037F, 0x1332)") ||
        has_line(check.out, "PASS  Calculate    ESP after return (0x027F, 0x037F, 0x1332)"))
        << check.out;
    EXPECT_TRUE(
        has_line(check.out,
                 "PASS  load         control word unchanged after load (0x027F, 0x037F, 0x1332)"));
    EXPECT_TRUE(has_line(check.out, "PASS  InputName    upper bits of EAX ignored"));
  }
}

TEST(Blockhost, CheckNamesEveryFaultOfABrokenBlock) {
  const Outcome check = blockhost("check " + quoted(dll_path("broken_block.dll")));
  EXPECT_EQ(check.status, 1u);
  const std::string expected_failures[] = {
      "FAIL  SimStart     ESP after return (0x027F, 0x037F, 0x1332): 12 bytes removed, expected 0 "
      "(under 0x027F)",
      "FAIL  Calculate    control word unchanged (0x027F, 0x037F, 0x1332): 0x0C7F after the call, "
      "expected 0x027F (under 0x027F)",
      "FAIL  InputName    names written as length + 1 bytes: 4 bytes written, length byte 2, "
      "expected 3 (index 0)",
  };
  for (const std::string& line : expected_failures)
    EXPECT_TRUE(has_line(check.out, line)) << line << "\n" << check.out;
  EXPECT_TRUE(has_line(check.out, "PASS  OutputName   names written as length + 1 bytes"));
  EXPECT_TRUE(has_line(check.out, "PASS  SimStop      ESP after return (0x027F, 0x037F, 0x1332)"));
  // Only the failures, and the verdict as the last line.
  const Outcome quiet = blockhost("check -q " + quoted(dll_path("broken_block.dll")));
  EXPECT_EQ(quiet.status, 1u);
  EXPECT_EQ(lines_with(quiet.out, "PASS").size(), 0u) << quiet.out;
  EXPECT_EQ(lines_with(quiet.out, "FAIL").size(), 4u) << quiet.out;
  EXPECT_EQ(quiet.out.substr(quiet.out.rfind('\n', quiet.out.size() - 2) + 1),
            dll_path("broken_block.dll") + ": 51 checks, 4 failed\n");
}

// An ordinary input must not trap under 0x1332: a Calculate whose 0/0 is masked under the
// other words fails there. A library that cannot be loaded is an error, not "0 checks".
TEST(Blockhost, CheckRunsUnderTheTrappingWordAndRefusesWhatDoesNotLoad) {
  const Outcome trap = blockhost("check -q " + quoted(dll_path("faulty_trap.dll")));
  EXPECT_EQ(trap.status, 1u);
  EXPECT_EQ(lines_with(trap.out, "FAIL"),
            (std::vector<std::string>{
                "FAIL  Calculate    returns without an exception (0x027F, 0x037F, 0x1332): raised "
                "x87 invalid operation (0xC0000090), expected no exception (under 0x1332)"}))
      << trap.out;
  char folder[MAX_PATH];
  GetTempPathA(MAX_PATH, folder);
  const std::string missing = std::string(folder) + "missing.dll";
  for (const char* command : {"check ", "check --json ", "info ", "fuzz "}) {
    SCOPED_TRACE(command);
    const Outcome outcome = blockhost(command + quoted(missing));
    EXPECT_EQ(outcome.status, 2u);
    EXPECT_EQ(outcome.out, "");
    EXPECT_EQ(outcome.err, "blockhost: cannot load " + missing + ": not found\n");
  }
}

// A block that never returns from its entry routine at load or at unload, or from an
// export: every command that makes that call names it and ends with exit status 1 soon
// after the limit, instead of hanging. info makes only the load, the pin queries and the
// unload.
TEST(Blockhost, ACallThatNeverReturnsEndsEveryCommandAtTheTimeout) {
  struct Case {
    const char* dll;
    const char* hung;                                           // what did not return
    std::vector<std::pair<const char*, const char*>> commands;  // command, where it hung
  };
  const char* const load = "the library's entry routine";
  const Case cases[] = {
      {"faulty_hang_at_load.dll",
       load,
       {{"info", "loading the library"},
        {"check", "loading the library"},
        {"run", "loading the library"},
        {"fuzz", "loading the library"}}},
      {"faulty_hang_at_unload.dll",
       load,
       {{"info", "unloading the library"},
        {"check", "unloading the library"},
        {"run", "unloading the library"},
        {"fuzz", "unloading the library"}}},
      {"faulty_hang_in_numinputs.dll",
       "NumInputs",
       {{"info", "reading the pins"},
        {"check", "reading the pins"},
        {"run", "reading the pins"},
        {"fuzz", "reading the pins"}}},
      {"faulty_hang_in_simstart.dll",
       "SimStart",
       {{"check", "check under 0x027F"}, {"run", "run 1"}, {"fuzz", "fuzz call "}}},
      {"faulty_hang.dll",
       "Calculate",
       {{"check", "check under 0x027F"}, {"run", "run 1, cycle 1"}, {"fuzz", "fuzz call "}}},
      {"faulty_hang_in_simstop.dll",
       "SimStop",
       {{"check", "check under 0x027F"}, {"run", "run 1"}, {"fuzz", "fuzz call "}}},
      {"faulty_hang_in_configure.dll",
       "Configure",
       {{"check", "check under 0x027F"}, {"run", "run 1"}, {"fuzz", "fuzz call "}}},
  };
  for (const Case& c : cases) {
    for (const auto& [command, where] : c.commands) {
      SCOPED_TRACE(::testing::Message() << command << " " << c.dll);
      const std::string run_input = std::string(command) == "run" ? " -" : "";
      const ULONGLONG start = GetTickCount64();
      const Outcome outcome =
          blockhost(std::string(command) + " --timeout 1 " + quoted(dll_path(c.dll)) + run_input,
                    "[setup]\nconfigure = yes\n[steps]\n3 in=1\n");
      const ULONGLONG elapsed = GetTickCount64() - start;
      EXPECT_EQ(outcome.status, 1u);
      const std::vector<std::string> reported = lines_with(outcome.err, "did not return");
      ASSERT_EQ(reported.size(), 1u) << outcome.err;
      EXPECT_EQ(
          reported[0].rfind(
              "blockhost: " + std::string(c.hung) + " did not return within 1 s (" + where, 0),
          0u)
          << reported[0];
      EXPECT_LT(elapsed, 8000u);  // below the default limit of 10 s, with room for a busy host
    }
  }
  const Outcome check = blockhost("check --timeout 1 " + quoted(dll_path("faulty_hang.dll")));
  EXPECT_TRUE(has_line(check.out,
                       "FAIL  timeout      every export call returns within the time limit: "
                       "Calculate did not return within 1 s (check under 0x027F), expected a "
                       "return"))
      << check.out;
}

// The same seed gives the same calls: temrix and kelvaro come through without a finding.
TEST(Blockhost, FuzzFindsNothingInTheBlocksAndRepeatsItself) {
  for (const char* dll : {"temrix.dll", "kelvaro.dll"}) {
    SCOPED_TRACE(dll);
    const std::string command = "fuzz --seed 42 --calls 2000 " + quoted(dll_path(dll));
    const Outcome first = blockhost(command);
    EXPECT_EQ(first.status, 0u) << first.out << first.err;
    EXPECT_EQ(
        first.out,
        dll_path(dll) + ": 6000 calls under 0x027F, 0x037F and 0x1332 (seed 42), 0 findings\n");
    EXPECT_EQ(blockhost(command).out, first.out);
  }
  // kelvaro's stores went to a temporary folder that is gone, none beside the DLL.
  char temp[MAX_PATH];
  GetTempPathA(MAX_PATH, temp);
  WIN32_FIND_DATAA found;
  const HANDLE left = FindFirstFileA((std::string(temp) + "blockhost-fuzz-*").c_str(), &found);
  EXPECT_EQ(left, INVALID_HANDLE_VALUE) << found.cFileName;
  if (left != INVALID_HANDLE_VALUE) FindClose(left);
  const std::string beside = dll_path("kelvaro.dll");
  EXPECT_EQ(GetFileAttributesA((beside.substr(0, beside.find_last_of('\\') + 1) + "Data").c_str()),
            INVALID_FILE_ATTRIBUTES);
}

// Each planted fault is found, with a call number that --reproduce turns into the same
// finding.
TEST(Blockhost, FuzzFindsEachPlantedFaultAndReproducesIt) {
  struct Case {
    const char* dll;
    const char* finding;
  };
  const Case cases[] = {
      {"faulty_past_the_outputs.dll", "wrote byte 0 after the end of the outputs"},
      {"faulty_part_write.dll", "wrote only bytes 0 1 2 3 of output slot 1"},
      {"faulty_nan_access_violation.dll", "raised access violation (0xC0000005)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.dll);
    const std::string dll = quoted(dll_path(c.dll));
    const Outcome fuzz = blockhost("fuzz --seed 3 --calls 300 " + dll);
    EXPECT_EQ(fuzz.status, 1u);
    const std::vector<std::string> found = lines_with(fuzz.out, "finding at call ");
    ASSERT_FALSE(found.empty()) << fuzz.out;
    const std::string& line = found[0];
    EXPECT_EQ(line.substr(line.size() - std::string(c.finding).size()), c.finding) << line;
    const std::string call = line.substr(16, line.find(' ', 16) - 16);
    const Outcome replay = blockhost("fuzz --seed 3 --calls 300 --reproduce " + call + " " + dll);
    EXPECT_EQ(replay.status, 1u);
    EXPECT_EQ(lines_with(replay.out, "finding: "),
              (std::vector<std::string>{std::string("finding: ") + c.finding}))
        << replay.out;
    EXPECT_EQ(replay.out.compare(0, 5 + call.size(), "call " + call), 0) << replay.out;
  }
}

// The committed reference trace is the whole expected trace of the example; a changed
// reference fails with its row and column named.
TEST(Blockhost, TheTemrixExampleMatchesItsReferenceTrace) {
  const std::string reference = source_file("examples/temrix-hours.trace.csv");
  const std::string scenario = quoted(source_file("examples/temrix-hours.scenario"));
  const Outcome run = blockhost("run --compare " + quoted(reference) + " " +
                                quoted(dll_path("temrix.dll")) + " " + scenario);
  EXPECT_EQ(run.status, 0u) << run.out << run.err;
  EXPECT_EQ(run.out, reference + ": the trace matches (9 rows)\n");

  // Cycle 4 converts 0.7 h into 42 minutes.
  const std::string changed = replaced(read_file(reference), "0.7,0,42,0", "0.7,0,41,0");
  char folder[MAX_PATH];
  GetTempPathA(MAX_PATH, folder);
  const std::string changed_path = std::string(folder) + "temrix-changed.trace.csv";
  write_file(changed_path, changed);
  const Outcome differs = blockhost("run --compare " + quoted(changed_path) + " " +
                                    quoted(dll_path("temrix.dll")) + " " + scenario);
  EXPECT_EQ(differs.status, 1u);
  EXPECT_EQ(differs.out,
            changed_path + ": row 4 (run 1, cycle 4), column m: expected 41, got 42\n");

  // A reference a little off matches within a tolerance, and only then.
  write_file(changed_path, replaced(read_file(reference), ",25.5083333,", ",25.50833330001,"));
  for (const char* tolerance : {"", "--tolerance 1e-12 "}) {
    SCOPED_TRACE(tolerance);
    const Outcome within =
        blockhost("run " + std::string(tolerance) + "--compare " + quoted(changed_path) + " " +
                  quoted(dll_path("temrix.dll")) + " " + scenario);
    EXPECT_EQ(within.status, *tolerance ? 0u : 1u) << within.out;
  }
  DeleteFileA(changed_path.c_str());

  // Every 4th cycle, and the last one whatever --every says.
  const Outcome every =
      blockhost("run --csv --every 4 " + quoted(dll_path("temrix.dll")) + " " + scenario);
  std::vector<std::string> cycles;
  for (const auto& row : csv_rows(every.out)) cycles.push_back(row.at("cycle"));
  EXPECT_EQ(cycles, (std::vector<std::string>{"4", "8", "9"}));
}

class BlockhostKelvaro : public KelvaroDll {};

// Twice in a row with --fresh-store: the store starts empty each time, so both runs give
// the committed trace; the second run of each loads in its third cycle what the first saved.
TEST_F(BlockhostKelvaro, TheCounterExampleMatchesItsReferenceTraceOnEveryRerun) {
  const std::string store_dir = temp("store");
  const std::string reference = source_file("examples/kelvaro-counter.trace.csv");
  for (int attempt = 1; attempt <= 2; ++attempt) {
    SCOPED_TRACE(attempt);
    const Outcome run =
        blockhost("run --fresh-store --store-dir " + quoted(store_dir) + " --compare " +
                  quoted(reference) + " " + quoted(dll_path("kelvaro.dll")) + " " +
                  quoted(source_file("examples/kelvaro-counter.scenario")));
    EXPECT_EQ(run.status, 0u) << run.out << run.err;
    EXPECT_EQ(run.out, reference + ": the trace matches (56 rows)\n");
    // Events on stderr, with the store's path relative to the store folder.
    EXPECT_EQ(run.err,
              "run 1: SimStart at 2026-12-21T23:58:00\n"
              "run 1: Configure shows \"(Anzeige nach 1.x Starten):  Pfad\\Dateiname=  "
              "Data\\BetriebsStdP1.ini\" titled \"blockhost\"\n"
              "run 2: SimStart at 2026-12-22T00:00:18\n"
              "run 2: Configure shows \"(Anzeige nach 1.x Starten):  Pfad\\Dateiname=  "
              "Data\\BetriebsStdP1.ini\" titled \"blockhost\"\n");
    const std::string expected_store =
        "[BetriebsStd]\r\nhGesamt=" + with_locale_separator("0.07527838") +
        "\r\nhAbschn=" + with_locale_separator("0.00472226") + "\r\nENAbschn_old=5\r\n";
    EXPECT_EQ(read_file(store_dir + "\\Data\\BetriebsStdP1.ini"), expected_store);
  }
}

// With --log-calls the events show what the block did through its imports: the load in
// cycle 3, a save (copy, three keys, rename) at midnight, at the write request and at
// SimStop, and nothing written by a run that stops in its first two cycles.
TEST_F(BlockhostKelvaro, LogCallsShowsTheStoreLoadAndEverySave) {
  const std::string store_dir = temp("store");
  const std::string events = temp("events.txt"), trace = temp("trace.txt");
  const Outcome run =
      blockhost("run --log-calls --store-dir " + quoted(store_dir) + " --events " + quoted(events) +
                " -o " + quoted(trace) + " " + quoted(dll_path("kelvaro.dll")) + " " +
                quoted(source_file("examples/kelvaro-counter.scenario")));
  EXPECT_EQ(run.status, 0u) << run.err;
  EXPECT_EQ(run.out, "");
  EXPECT_EQ(run.err, "");
  EXPECT_EQ(read_file(trace).compare(0, 10, "run  cycle"), 0) << read_file(trace);  // a table
  const std::string log = without_carriage_returns(read_file(events));
  EXPECT_TRUE(has_line(log, "run 1, cycle 1: CalculateEx, 2 clock readings")) << log;
  EXPECT_TRUE(has_line(log,
                       "run 1, cycle 3:   GetPrivateProfileStringA(\"BetriebsStd\", \"hGesamt\", "
                       "\"\", 2048, \"Data\\BetriebsStdP1.ini\") = 0 \"\""))
      << log;
  EXPECT_TRUE(has_line(log,
                       "run 2, cycle 3:   GetPrivateProfileStringA(\"BetriebsStd\", \"hGesamt\", "
                       "\"\", 2048, \"Data\\BetriebsStdP1.ini\") = 9 \"" +
                           with_locale_separator("0.0375003") + "\""))
      << log;
  // Where the store is replaced: midnight (cycle 120), the write request (127), SimStop.
  std::vector<std::string> saves;
  for (const std::string& line : lines_with(log, "MoveFileExA("))
    saves.push_back(line.substr(0, line.find(':')));
  EXPECT_EQ(saves, (std::vector<std::string>{"run 1, cycle 120", "run 1, cycle 127", "run 1",
                                             "run 2, cycle 127", "run 2"}));
  EXPECT_TRUE(has_line(log, "run 1:   WritePrivateProfileStringA(\"BetriebsStd\", \"hGesamt\", \"" +
                                with_locale_separator("0.0375003") +
                                "\", \"Data\\BetriebsStdP1.ini~\") = 1"))
      << log;
  EXPECT_EQ(lines_with(log, "MessageBoxA(").size(), 2u);

  const std::string short_run = temp("short.scenario");
  write_file(short_run, "[setup]\ninstance = 7\n[steps]\n2 IN0=5 $PfadDatei=P2\n");
  const Outcome stopped = blockhost("run --log-calls --store-dir " + quoted(store_dir) + " " +
                                    quoted(dll_path("kelvaro.dll")) + " " + quoted(short_run));
  EXPECT_EQ(stopped.status, 0u) << stopped.err;
  EXPECT_EQ(stopped.err,
            "run 1: SimStart at 2026-12-21T08:00:00\n"
            "run 1: SimStart, 2 clock readings\n"
            "run 1, cycle 1: CalculateEx, 2 clock readings\n"
            "run 1, cycle 2: CalculateEx, 2 clock readings\n"
            "run 1: SimStop\n");
  EXPECT_EQ(GetFileAttributesA((store_dir + "\\Data\\BetriebsStdP2.ini").c_str()),
            INVALID_FILE_ATTRIBUTES);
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
  EXPECT_EQ(lines_with(run.err, "blockhost: "),
            (std::vector<std::string>{
                "blockhost: contract broken: SimStart removed 12 bytes from the stack, not 0, "
                "first in run 1, 2 times",
                "blockhost: contract broken: Calculate left the x87 control word at 0x0C7F, not "
                "0x037F, first in run 1, cycle 1, 6 times"}))
      << run.err;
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

// An invalid instance number fails the load in cycle 3 and every cycle after it: the rows
// of failed cycles say so, the report names the first failure and counts the rest.
TEST_F(BlockhostKelvaro, FailedCyclesAreMarkedAndReportedOncePerStreak) {
  for (const char* policy : {"continue", "stop"}) {
    SCOPED_TRACE(policy);
    const std::string scenario = temp(std::string(policy) + ".scenario");
    write_file(scenario, std::string("[setup]\ninstance = 51\non-failure = ") + policy +
                             "\nprint-every = 1000\n[steps]\n10000 IN0=5\n");
    const Outcome run =
        blockhost("run --csv " + quoted(dll_path("kelvaro.dll")) + " " + quoted(scenario));
    EXPECT_EQ(run.status, 1u);
    const std::string failure = "CalculateEx failed: Fehler bei Bereichsprüfung";
    const std::vector<std::string> reported = lines_with(run.err, "blockhost: ");
    const bool stop = std::string(policy) == "stop";
    ASSERT_EQ(reported.size(), stop ? 1u : 3u) << run.err;
    EXPECT_EQ(reported[0].compare(0, 32 + failure.size(), "blockhost: run 1, cycle 3: " + failure),
              0)
        << reported[0];
    if (!stop) {
      EXPECT_EQ(reported[1],
                "blockhost: the same failure 9997 more times, the last in run 1, cycle 10000");
      EXPECT_EQ(reported[2].compare(0, 28, "blockhost: run 1: SimStop fa"), 0) << reported[2];
    }
    // Every 1000th cycle, and the first failed one (and the last cycle, which is 10000).
    const auto rows = csv_rows(run.out);
    std::vector<std::string> cycles, statuses;
    for (const auto& row : rows) {
      cycles.push_back(row.at("cycle"));
      statuses.push_back(row.at("status").substr(0, 28));
    }
    const std::vector<std::string> expected_cycles =
        stop ? std::vector<std::string>{"3"}
             : std::vector<std::string>{"3",    "1000", "2000", "3000", "4000", "5000",
                                        "6000", "7000", "8000", "9000", "10000"};
    EXPECT_EQ(cycles, expected_cycles) << run.out;
    for (const std::string& status : statuses) EXPECT_EQ(status, "failed: Fehler bei Bereichsp");
  }
}

// A trapping control word turns an infinite input's invalid operation into an exception,
// named in the row and the report; the 53-bit word runs clean.
TEST(Blockhost, ControlWordOfTheScenarioAndNamedExceptions) {
  char folder[MAX_PATH];
  GetTempPathA(MAX_PATH, folder);
  const std::string scenario = std::string(folder) + "trapping.scenario";
  // An infinity has no whole part: the conversion's invalid operation.
  for (const char* word : {"0x1332", "0x027F"}) {
    SCOPED_TRACE(word);
    write_file(scenario, std::string("[setup]\ncontrol-word = ") + word +
                             "\n[steps]\n1 hDez=inf\n1 hDez=2.5\n");
    const Outcome run =
        blockhost("run --csv " + quoted(dll_path("temrix.dll")) + " " + quoted(scenario));
    const auto rows = csv_rows(run.out);
    ASSERT_EQ(rows.size(), 2u) << run.out;
    EXPECT_EQ(rows[1].at("m"), "30");
    if (std::string(word) == "0x1332") {
      EXPECT_EQ(run.status, 1u);
      EXPECT_EQ(rows[0].at("status"), "raised x87 invalid operation (0xC0000090)");
      EXPECT_EQ(lines_with(run.err, "blockhost: "),
                (std::vector<std::string>{"blockhost: run 1, cycle 1: Calculate raised x87 "
                                          "invalid operation (0xC0000090)"}));
    } else {
      EXPECT_EQ(run.status, 0u) << run.err;
      EXPECT_EQ(rows[0].at("status"), "ok");
    }
  }
  DeleteFileA(scenario.c_str());
}

// A scenario typed by hand: a byte order mark, blanks around "=", a period in minutes,
// repeated steps, hex floats, read from stdin. The shortest decimals tell the extended and
// the double value nearest 0.7 apart; so do the results.
TEST(Blockhost, ReadsAHandWrittenScenarioFromStdin) {
  const Outcome run = blockhost("run --csv " + quoted(dll_path("temrix.dll")) + " -",
                                "\xEF\xBB\xBF[setup]\r\nperiod = 90min\r\n[steps]\r\n"
                                "repeat 2\r\n"
                                "  1 hDez = 0x1.6666666666666666p-1\r\n"
                                "  1 hDez= 0x1.6666666666666p-1\r\n"
                                "end\r\n");
  EXPECT_EQ(run.status, 0u) << run.err;
  EXPECT_EQ(run.out,
            "run,cycle,time,hDez,h,m,s,status\n"
            "1,1,2026-12-21T09:30:00,0.7,0,42,0,ok\n"
            "1,2,2026-12-21T11:00:00,0.6999999999999999556,0,41,59,ok\n"
            "1,3,2026-12-21T12:30:00,0.7,0,42,0,ok\n"
            "1,4,2026-12-21T14:00:00,0.6999999999999999556,0,41,59,ok\n");
}

// --exact prints the 10 bytes of each value: 2^63 stays 2^63 and -0 keeps its sign.
TEST(Blockhost, ExactValuesReadBackToTheBytesTheBlockWrote) {
  const Outcome run = blockhost("run --csv --exact " + quoted(dll_path("temrix.dll")) + " -",
                                "[setup]\n[steps]\n1 hDez=9223372036854775808\n1 hDez=-0.01\n");
  EXPECT_EQ(run.status, 0u) << run.err;
  const auto rows = csv_rows(run.out);
  ASSERT_EQ(rows.size(), 2u) << run.out;
  EXPECT_EQ(rows[0].at("h"), "00000000000000803E40");  // 2^63
  EXPECT_EQ(rows[1].at("h"), "00000000000000000080");  // -0
  EXPECT_EQ(rows[1].at("s"), "000000000000008C04C0");  // -35
}

// Long runs report progress on stderr once a second (with --verbose when not on a console).
TEST(Blockhost, ReportsProgressOfALongRun) {
  const Outcome run =
      blockhost("run --verbose --clock wall " + quoted(dll_path("temrix.dll")) + " -",
                "[setup]\nperiod = 600ms\n[steps]\n6 hDez=1\n");
  EXPECT_EQ(run.status, 0u) << run.err;
  const std::vector<std::string> progress = lines_with(run.err, " of 6 cycles, ");
  ASSERT_FALSE(progress.empty()) << run.err;
  EXPECT_EQ(progress[0].compare(0, 17, "blockhost: run 1:"), 0) << progress[0];
}

// The loader's reason in words, and a hint when the arguments come the wrong way round.
TEST(Blockhost, LoadErrorsSayWhy) {
  char folder[MAX_PATH];
  GetTempPathA(MAX_PATH, folder);
  const std::string scenario = std::string(folder) + "plain.scenario";
  write_file(scenario, "[setup]\n[steps]\n1\n");
  const std::string missing = std::string(folder) + "missing.dll";
  const Outcome not_found = blockhost("run " + quoted(missing) + " " + quoted(scenario));
  EXPECT_EQ(not_found.status, 2u);
  EXPECT_EQ(not_found.err, "blockhost: cannot load " + missing + ": not found\n");
  const Outcome not_a_dll = blockhost("run " + quoted(scenario) + " " + quoted(scenario));
  EXPECT_EQ(not_a_dll.err, "blockhost: cannot load " + scenario + ": not a 32-bit Windows DLL\n");
  const Outcome swapped =
      blockhost("run " + quoted(scenario) + " " + quoted(dll_path("temrix.dll")));
  EXPECT_EQ(swapped.status, 2u);
  EXPECT_NE(swapped.err.find("the arguments look swapped"), std::string::npos) << swapped.err;
  DeleteFileA(scenario.c_str());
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
                        {"run --clock sundial a b", 2, false},
                        {"run --frobnicate a b", 2, false},
                        {"run --fresh-store a b", 2, false},
                        {"check --frobnicate x.dll", 2, false},
                        {"fuzz --seed x y.dll", 2, false},
                        {"help fuzz", 0, true},
                        {"help run", 0, true},
                        {"help check", 0, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.arguments);
    const Outcome outcome = blockhost(c.arguments);
    if (c.arguments == "help run") {
      EXPECT_EQ(outcome.out, blockhost("run --help").out);
      EXPECT_NE(outcome.out.find("repeat 400"), std::string::npos);  // the scenario format
    }
    EXPECT_EQ(outcome.status, c.status);
    if (c.help_on_stdout) {
      EXPECT_EQ(outcome.out.compare(0, 6, "usage:"), 0) << outcome.out;
      EXPECT_EQ(outcome.err, "");
    } else {
      // An error names what is wrong before any usage text.
      EXPECT_EQ(outcome.err.compare(0, 11, "blockhost: "), 0) << outcome.err;
      EXPECT_EQ(outcome.out, "");
      EXPECT_NE(outcome.err, "");
    }
  }
}

}  // namespace
}  // namespace test
