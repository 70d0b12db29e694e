// blockhost fuzz: hostile inputs, every call checked, on the shipped and the faulty blocks.
#include "blockhost_support.h"

namespace test {
namespace {

// The same seed gives the same calls: temrix and kelvaro come through without a finding.
TEST_F(Blockhost, FuzzFindsNothingInTheBlocksAndRepeatsItself) {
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
// finding; with --scenario that run becomes a scenario that fails `run` the same way (a
// part-written slot is a finding of fuzz alone).
TEST_F(Blockhost, FuzzFindsEachPlantedFaultAndReproducesIt) {
  struct Case {
    const char* dll;
    const char* finding;
    const char* run_says;  // on stderr of the scenario's run; null: run does not look
  };
  const Case cases[] = {
      {"faulty_past_the_outputs.dll", "wrote byte 0 after the end of the outputs (slot 2)",
       "contract broken: Calculate wrote byte 0 after the end of the outputs (slot 2)"},
      {"faulty_part_write.dll", "wrote only bytes 0 1 2 3 of output slot 1", nullptr},
      {"faulty_nan_access_violation.dll",
       "raised access violation (0xC0000005) writing 0x00000000, in no host buffer",
       "Calculate raised access violation (0xC0000005) writing 0x00000000, in no host buffer"},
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
    if (!c.run_says) continue;
    const std::string scenario = temp("finding.scenario");
    const Outcome written = blockhost("fuzz --seed 3 --calls 300 --reproduce " + call +
                                      " --scenario " + quoted(scenario) + " " + dll);
    EXPECT_EQ(written.status, 1u);
    EXPECT_TRUE(has_line(written.out, "scenario of call " + call + ": " + scenario)) << written.out;
    const Outcome run = blockhost("run --csv " + dll + " " + quoted(scenario));
    EXPECT_EQ(run.status, 1u) << read_file(scenario);
    EXPECT_NE(run.err.find(c.run_says), std::string::npos) << run.err << read_file(scenario);
    // Its last cycle reads the clock the fuzz call read.
    const std::vector<std::string> clock = lines_with(replay.out, "  clock: ");
    ASSERT_EQ(clock.size(), 1u) << replay.out;
    const auto rows = csv_rows(run.out);
    ASSERT_FALSE(rows.empty()) << run.out;
    EXPECT_EQ("  clock: " + rows.back().at("time"), clock[0]);
  }
}

// Several libraries in one call: one report and one exit status, the worst of theirs; one
// that cannot be loaded is counted and the others still fuzzed; a call that never returns
// is a finding under each control word, and the libraries after it are fuzzed still.
TEST_F(Blockhost, FuzzOfSeveralLibrariesMakesOneReport) {
  const std::string temrix = dll_path("temrix.dll"), kelvaro = dll_path("kelvaro.dll");
  const std::string faulty = dll_path("faulty_nan_access_violation.dll");
  const std::string hang = dll_path("faulty_hang.dll"), missing = temp("missing.dll");
  struct Case {
    std::vector<std::string> dlls;
    DWORD status;
    const char* last_line;
  };
  const Case cases[] = {
      {{temrix, kelvaro}, 0, "2 libraries: 600 calls, 0 findings"},
      {{temrix, faulty}, 1, "2 libraries: 600 calls, 41 findings"},
      {{missing, temrix}, 2, "2 libraries: 300 calls, 0 findings, 1 not loaded"},
      {{temrix, hang, kelvaro}, 1, "3 libraries: 802 calls, 3 findings"},
  };
  for (const Case& c : cases) {
    std::string arguments;
    for (const std::string& dll : c.dlls) arguments += " " + quoted(dll);
    SCOPED_TRACE(arguments);
    const Outcome fuzz = blockhost("fuzz --timeout 1 --calls 100" + arguments);
    EXPECT_EQ(fuzz.status, c.status) << fuzz.out << fuzz.err;
    EXPECT_EQ(fuzz.out.substr(fuzz.out.rfind('\n', fuzz.out.size() - 2) + 1),
              std::string(c.last_line) + "\n");
    // Each fuzzed library's own summary, in the order given.
    std::size_t at = 0;
    for (const std::string& dll : c.dlls) {
      if (dll == missing) continue;
      const std::size_t found = fuzz.out.find(dll + ": ", at);
      EXPECT_NE(found, std::string::npos) << dll << "\n" << fuzz.out;
      at = found == std::string::npos ? at : found;
    }
  }
  const Outcome replay = blockhost("fuzz --reproduce 3 " + quoted(temrix) + " " + quoted(kelvaro));
  EXPECT_EQ(replay.status, 2u);
  EXPECT_EQ(replay.err, "blockhost: --reproduce replays a call of one library, not of 2\n");
}

}  // namespace
}  // namespace test
