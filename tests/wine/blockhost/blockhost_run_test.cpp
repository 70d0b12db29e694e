// blockhost run: scenarios, traces and their reference comparison, call logs, failures and
// contract breaks, on the shipped blocks and on broken ones.
#include <map>
#include <sstream>
#include <thread>
#include <tuple>

#include "blockhost_support.h"

namespace test {
namespace {

// The committed reference trace is the whole expected trace of the example; a changed
// reference fails with its row and column named.
TEST_F(Blockhost, TheTemrixExampleMatchesItsReferenceTrace) {
  const std::string reference = source_file("examples/temrix-hours.trace.csv");
  const std::string scenario = quoted(source_file("examples/temrix-hours.scenario"));
  const Outcome run = blockhost("run --compare " + quoted(reference) + " " +
                                quoted(dll_path("temrix.dll")) + " " + scenario);
  EXPECT_EQ(run.status, 0u) << run.out << run.err;
  EXPECT_EQ(run.out, reference + ": the trace matches (9 rows)\n");

  // Cycle 4 converts 0.7 h into 42 minutes.
  const std::string changed = replaced(read_file(reference), "0.7,0,42,0", "0.7,0,41,0");
  const std::string changed_path = temp("temrix-changed.trace.csv");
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

  // Every 4th cycle, and whatever --every says the first and the last one and each cycle
  // whose input changed: the example changes its input every cycle.
  for (const auto& [steps, printed] :
       {std::pair<std::string, std::vector<std::string>>{"9 hDez=1.5", {"1", "4", "8", "9"}},
        {"5 hDez=1.5\n4 hDez=2", {"1", "4", "6", "8", "9"}}}) {
    SCOPED_TRACE(steps);
    const Outcome every = blockhost("run --csv --every 4 " + quoted(dll_path("temrix.dll")) + " -",
                                    "[steps]\n" + steps + "\n");
    std::vector<std::string> cycles;
    for (const auto& row : csv_rows(every.out)) cycles.push_back(row.at("cycle"));
    EXPECT_EQ(cycles, printed);
  }
  const Outcome all =
      blockhost("run --csv --every 4 " + quoted(dll_path("temrix.dll")) + " " + scenario);
  EXPECT_EQ(csv_rows(all.out).size(), 9u) << all.out;
}

// Twice in a row with --fresh-store: the store starts empty each time, so both runs give
// the committed trace; the second run of each loads in its third cycle what the first saved.
TEST_F(Blockhost, TheCounterExampleMatchesItsReferenceTraceOnEveryRerun) {
  const std::string store_dir = temp("store");
  const std::string reference = source_file("examples/kelvaro-counter.trace.csv");
  for (int attempt = 1; attempt <= 2; ++attempt) {
    SCOPED_TRACE(attempt);
    const Outcome run =
        blockhost("run --fresh-store --store-dir " + quoted(store_dir) + " --compare " +
                  quoted(reference) + " " + quoted(dll_path("kelvaro.dll")) + " " +
                  quoted(source_file("examples/kelvaro-counter.scenario")));
    EXPECT_EQ(run.status, 0u) << run.out << run.err;
    EXPECT_EQ(run.out, reference + ": the trace matches (70 rows)\n");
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

// --columns chooses the trace's columns after run and cycle, in its order, for the table,
// the CSV and a comparison alike; a name the trace lacks is a usage error naming the rest.
TEST_F(Blockhost, ColumnsChooseWhatTheTraceShows) {
  const std::string dll = quoted(dll_path("temrix.dll"));
  const std::string scenario = quoted(source_file("examples/temrix-hours.scenario"));
  const std::string reference = temp("chosen.trace.csv");
  const Outcome made =
      blockhost("run --csv --columns h,hDez -o " + quoted(reference) + " " + dll + " " + scenario);
  EXPECT_EQ(made.status, 0u) << made.err;
  const std::string csv = read_file(reference);
  EXPECT_EQ(csv.substr(0, csv.find("\r\n")), "run,cycle,h,hDez");
  EXPECT_EQ(csv_rows(csv).at(2).at("h"), "25");
  const Outcome compared =
      blockhost("run --columns h,hDez --compare " + quoted(reference) + " " + dll + " " + scenario);
  EXPECT_EQ(compared.status, 0u) << compared.out;
  const Outcome other =
      blockhost("run --compare " + quoted(reference) + " " + dll + " " + scenario);
  EXPECT_EQ(other.status, 1u);
  const Outcome unknown = blockhost("run --columns h,minutes " + dll + " " + scenario);
  EXPECT_EQ(unknown.status, 2u);
  EXPECT_TRUE(has_line(unknown.err,
                       "blockhost: --columns: the trace has no column \"minutes\" (it has time, "
                       "hDez, h, m, s, status)"))
      << unknown.err;
}

// print-every drops no event: the reference holds the cycles in which the reset pulse and
// the write request's falling edge happen, so a trace without them fails the comparison.
TEST_F(Blockhost, SubSamplingKeepsTheCyclesInWhichInputsChange) {
  const std::string reference = read_file(source_file("examples/kelvaro-counter.trace.csv"));
  std::string without;
  int events = 0;
  std::istringstream lines(reference);
  for (std::string line; std::getline(lines, line);) {
    const bool event = line.rfind("1,121,", 0) == 0 || line.rfind("1,127,", 0) == 0;
    events += event;
    if (!event) without += line + "\n";
  }
  ASSERT_EQ(events, 2) << reference;
  std::map<std::string, std::map<std::string, std::string>> by_cycle;
  for (const auto& row : csv_rows(reference)) by_cycle[row.at("run") + "," + row.at("cycle")] = row;
  EXPECT_EQ(by_cycle["1,121"].at("/0/1-RST"), "2");              // the reset pulse
  EXPECT_EQ(by_cycle["1,127"].at("/WR"), "0");                   // the write request
  EXPECT_EQ(by_cycle.count("1,1") + by_cycle.count("2,1"), 2u);  // each run's first cycle
  const std::string path = temp("without-events.trace.csv");
  write_file(path, without);
  const Outcome run =
      blockhost("run --fresh-store --store-dir " + quoted(temp("store")) + " --compare " +
                quoted(path) + " " + quoted(dll_path("kelvaro.dll")) + " " +
                quoted(source_file("examples/kelvaro-counter.scenario")));
  EXPECT_EQ(run.status, 1u) << run.out;
  EXPECT_NE(run.out.find("row 28 (run 1, cycle 121)"), std::string::npos) << run.out;
}

// With --log-calls the events show what the block did through its imports: the load in
// cycle 3, a save (copy, three keys, rename) at midnight, at the write request and at
// SimStop, and nothing written by a run that stops in its first two cycles.
TEST_F(Blockhost, LogCallsShowsTheStoreLoadAndEverySave) {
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
  // The load reads a snapshot of the store (none in the first run), in the temporary folder:
  // made new, then the store read into it.
  const std::string snapshot = "\"[^\"]*\\\\kelvaro-[0-9a-f]{8}\\.ini\"";
  for (const auto& [run_cycle, opened, read] :
       {std::tuple<const char*, const char*, std::string>{
            "run 1, cycle 3", "INVALID_HANDLE_VALUE, error 2", "0 \"\""},
        {"run 2, cycle 3", "handle", "9 \"" + with_locale_separator("0.0375003") + "\""}}) {
    EXPECT_TRUE(has_line_matching(log, std::string(run_cycle) + ":   CreateFileA\\(" + snapshot +
                                           ", 0xC0000000, 0x7, 1, 0x80\\) = handle"))
        << log;
    EXPECT_TRUE(has_line_matching(log, std::string(run_cycle) +
                                           ":   CreateFileA\\(\"Data\\\\BetriebsStdP1\\.ini\", "
                                           "0x80000000, 0x7, 3, 0x0\\) = " +
                                           opened))
        << log;
    EXPECT_TRUE(has_line_matching(
        log, std::string(run_cycle) +
                 ":   GetPrivateProfileStringA\\(\"BetriebsStd\", \"hGesamt\", \"\", 2048, " +
                 snapshot + "\\) = " + read))
        << log;
  }
  // Where the store is replaced: midnight (cycle 120), the write request (127), SimStop.
  std::vector<std::string> saves;
  for (const std::string& line : lines_with(log, "MoveFileExA("))
    saves.push_back(line.substr(0, line.find(':')));
  EXPECT_EQ(saves, (std::vector<std::string>{"run 1, cycle 120", "run 1, cycle 127", "run 1",
                                             "run 2, cycle 127", "run 2"}));
  // Each save writes a copy of its own beside the store.
  EXPECT_TRUE(has_line_matching(
      log, "run 1:   WritePrivateProfileStringA\\(\"BetriebsStd\", \"hGesamt\", \"" +
               with_locale_separator("0\\.0375003") +
               "\", \"Data\\\\BetriebsStdP1\\.ini~[0-9a-f]{8}\"\\) = 1"))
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
TEST_F(Blockhost, RunNamesEveryContractBreakOfABrokenBlock) {
  const std::string scenario = temp("broken.scenario");
  write_file(scenario, "[setup]\nruns = 2\n[steps]\n3 in=1\n");
  const Outcome run =
      blockhost("run --csv " + quoted(dll_path("broken_block.dll")) + " " + quoted(scenario));
  EXPECT_EQ(run.status, 1u);
  EXPECT_EQ(lines_with(run.err, "blockhost: "),
            (std::vector<std::string>{
                "blockhost: contract broken: SimStart removed 12 bytes from the stack, not 0 "
                "(declared stdcall without regparm(3) in C, or stdcall instead of register in "
                "Pascal? the contract passes the first three "
                "arguments in EAX, EDX and ECX), first in run 1, 2 times",
                "blockhost: contract broken: Calculate left the x87 control word at 0x0C7F, not "
                "0x037F, first in run 1, cycle 1, 6 times"}))
      << run.err;
  // Each row's status names the break of its own cycle.
  const auto rows = csv_rows(run.out);
  ASSERT_EQ(rows.size(), 6u) << run.out;
  for (const auto& row : rows)
    EXPECT_EQ(row.at("status"), "left the x87 control word at 0x0C7F, not 0x037F") << run.out;
}

// Without --store-dir, kelvaro's default store lies beside blockhost.exe, whose Data folder
// does not exist: the write failure says so and names --store-dir.
TEST_F(Blockhost, AWriteFailureIntoAMissingFolderNamesStoreDir) {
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
TEST_F(Blockhost, FailedCyclesAreMarkedAndReportedOncePerStreak) {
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
    // The first cycle, then every failed one whatever print-every says.
    const auto rows = csv_rows(run.out);
    std::vector<std::string> cycles, statuses;
    for (const auto& row : rows) {
      cycles.push_back(row.at("cycle"));
      statuses.push_back(row.at("status").substr(0, 28));
    }
    std::vector<std::string> expected_cycles = {"1"};
    for (int cycle = 3; cycle <= (stop ? 3 : 10000); ++cycle)
      expected_cycles.push_back(std::to_string(cycle));
    EXPECT_EQ(cycles, expected_cycles);
    ASSERT_FALSE(statuses.empty());
    EXPECT_EQ(statuses[0], "ok");
    for (std::size_t i = 1; i < statuses.size(); ++i)
      EXPECT_EQ(statuses[i], "failed: Fehler bei Bereichsp") << cycles[i];
  }
}

// A trapping control word turns an infinite input's invalid operation into an exception,
// named in the row and the report; the 53-bit word runs clean.
TEST_F(Blockhost, ControlWordOfTheScenarioAndNamedExceptions) {
  const std::string scenario = temp("trapping.scenario");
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
TEST_F(Blockhost, ReadsAHandWrittenScenarioFromStdin) {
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
TEST_F(Blockhost, ExactValuesReadBackToTheBytesTheBlockWrote) {
  const Outcome run = blockhost("run --csv --exact " + quoted(dll_path("temrix.dll")) + " -",
                                "[setup]\n[steps]\n1 hDez=9223372036854775808\n1 hDez=-0.01\n");
  EXPECT_EQ(run.status, 0u) << run.err;
  const auto rows = csv_rows(run.out);
  ASSERT_EQ(rows.size(), 2u) << run.out;
  EXPECT_EQ(rows[0].at("h"), "00000000000000803E40");  // 2^63
  EXPECT_EQ(rows[1].at("h"), "00000000000000000080");  // -0
  EXPECT_EQ(rows[1].at("s"), "000000000000008C04C0");  // -35
}

// A trace reads back as a scenario: the exact form of each input reaches the block as those
// bytes (an unnormal and a signalling NaN, which no decimal gives), the trace's ISO time
// is a start time, and [setup] may be left out.
TEST_F(Blockhost, ATracesExactValuesAndTimesReadBackAsAScenario) {
  const Outcome run =
      blockhost("run --csv --exact " + quoted(dll_path("temrix.dll")) + " -",
                "[steps]\n1 hDez=0000000000000000FF3F\n1 hDez=0100000000000080FF7F\n");
  EXPECT_EQ(run.status, 0u) << run.err;
  const auto rows = csv_rows(run.out);
  ASSERT_EQ(rows.size(), 2u) << run.out;
  EXPECT_EQ(rows[0].at("hDez"), "0000000000000000FF3F");
  EXPECT_EQ(rows[1].at("hDez"), "0100000000000080FF7F");
  const Outcome iso = blockhost("run --csv " + quoted(dll_path("temrix.dll")) + " -",
                                "[setup]\nstart = " + rows[1].at("time") + "\n[steps]\n1\n");
  EXPECT_EQ(iso.status, 0u) << iso.err;
  EXPECT_EQ(csv_rows(iso.out).at(0).at("time"), "2026-12-21T08:00:03");
}

// A step's own time sets the simulated clock for its first cycle, the cycles after it go on
// by the period, a repeated step sets it again each time; the wall clock cannot be set.
TEST_F(Blockhost, AStepsOwnTimeSetsTheSimulatedClock) {
  const std::string temrix = quoted(dll_path("temrix.dll"));
  const std::string scenario =
      "[setup]\nstart = 2026-12-21T23:59:50\nperiod = 2s\n[steps]\n2 hDez=1\n"
      "2 @2026-12-22T00:00:05.250 hDez=2\nrepeat 2\n1 @2026-12-31T23:59:59\nend\n1\n";
  const Outcome run = blockhost("run --csv " + temrix + " -", scenario);
  EXPECT_EQ(run.status, 0u) << run.err;
  std::vector<std::string> times;
  for (const auto& row : csv_rows(run.out)) times.push_back(row.at("time"));
  EXPECT_EQ(times, (std::vector<std::string>{"2026-12-21T23:59:52.000", "2026-12-21T23:59:54.000",
                                             "2026-12-22T00:00:05.250", "2026-12-22T00:00:07.250",
                                             "2026-12-31T23:59:59.000", "2026-12-31T23:59:59.000",
                                             "2027-01-01T00:00:01.000"}));
  const Outcome wall = blockhost("run --clock wall " + temrix + " -", scenario);
  EXPECT_EQ(wall.status, 2u);
  EXPECT_EQ(wall.err,
            "blockhost: -: line 6: a step's @time needs the simulated clock, not the wall clock\n");
  EXPECT_EQ(wall.out, "");
}

// A long trace (several of the 64 KiB blocks it is written in) as a table and as CSV:
// every line ends in CR LF, the line ends of a Windows text file, and no other CR or LF is
// in it; its rows are those of the run.
TEST_F(Blockhost, ALongTraceHasWindowsLineEndsAndEveryRow) {
  const std::string trace = temp("long.trace");
  for (const char* format : {"", "--csv "}) {
    SCOPED_TRACE(format);
    const Outcome run = blockhost(std::string("run ") + format + "-o " + quoted(trace) + " " +
                                      quoted(dll_path("temrix.dll")) + " -",
                                  "[setup]\n[steps]\n5000 hDez=1.5\n");
    ASSERT_EQ(run.status, 0u) << run.err;
    const std::string bytes = read_file(trace);
    ASSERT_GT(bytes.size(), 3u << 16);
    std::size_t lines = 0;
    for (std::size_t at = 0; at < bytes.size(); ++at) {
      if (bytes[at] == '\r') {
        ASSERT_TRUE(at + 1 < bytes.size() && bytes[at + 1] == '\n') << "a CR alone at " << at;
        ++lines;
        ++at;
      } else {
        ASSERT_NE(bytes[at], '\n') << "an LF without its CR at " << at;
      }
    }
    EXPECT_EQ(bytes.size() - bytes.rfind("\r\n"), 2u) << "the last line ends";
    EXPECT_EQ(lines, 5001u) << "the header and every cycle";
  }
}

// Long runs report progress on stderr once a second (with --verbose when not on a console).
TEST_F(Blockhost, ReportsProgressOfALongRun) {
  const Outcome run =
      blockhost("run --verbose --clock wall " + quoted(dll_path("temrix.dll")) + " -",
                "[setup]\nperiod = 600ms\n[steps]\n6 hDez=1\n");
  EXPECT_EQ(run.status, 0u) << run.err;
  const std::vector<std::string> progress = lines_with(run.err, " of 6 cycles, ");
  ASSERT_FALSE(progress.empty()) << run.err;
  EXPECT_EQ(progress[0].compare(0, 17, "blockhost: run 1:"), 0) << progress[0];
}

// Hostile input: a scenario larger than blockhost reads is refused before it fills memory,
// naming the limit.
TEST_F(Blockhost, RefusesAScenarioBeyondTheLimit) {
  const std::string scenario = temp("huge.scenario");
  std::string text = "[setup]\n[steps]\n";
  while (text.size() < (100u << 20)) text += "1 hDez=1.5 # a comment to fill the line\n";
  write_file(scenario, text);
  const Outcome run = blockhost("run " + quoted(dll_path("temrix.dll")) + " " + quoted(scenario));
  EXPECT_EQ(run.status, 2u);
  EXPECT_EQ(run.err,
            "blockhost: " + scenario + " holds more than 16 MiB, the most a scenario may hold\n");
}

// A second blockhost writing the trace, events or plot file of one that runs is refused,
// naming the file, and the first one's file holds its rows alone.
TEST_F(Blockhost, ASecondWriterOfAnOutputFileIsRefused) {
  const std::string scenario = temp("slow.scenario");
  // Three seconds on the wall clock: long enough for the second writer to start meanwhile.
  write_file(scenario, "[setup]\nclock = wall\nperiod = 100ms\n[steps]\n30 hDez=1.5\n");
  for (const char* option : {"-o", "--events", "--plot"}) {
    SCOPED_TRACE(option);
    const std::string file = temp(std::string("out") + option);
    const std::string run = std::string("run --csv ") + option + " " + quoted(file) + " " +
                            quoted(dll_path("temrix.dll")) + " " + quoted(scenario);
    // The second starts a second after the first, which runs for three.
    Outcome first;
    std::thread first_writer([&] { first = blockhost(run); });
    Sleep(1000);
    const Outcome second = blockhost(run);
    first_writer.join();
    EXPECT_EQ(first.status, 0u) << first.err;
    EXPECT_EQ(second.status, 2u);
    EXPECT_EQ(second.err, "blockhost: " + file + " is being written by another process\n");
    if (std::string(option) == "-o") {
      EXPECT_EQ(csv_rows(read_file(file)).size(), 30u);
    }
  }
}

TEST_F(Blockhost, RejectsABadScenarioWithItsLine) {
  const std::string scenario = temp("bad.scenario");
  write_file(scenario, "[setup]\n[steps]\n1 IN0=5\n2 IN9=1\n");
  const Outcome run = blockhost("run " + quoted(dll_path("kelvaro.dll")) + " " + quoted(scenario));
  EXPECT_EQ(run.status, 2u);
  EXPECT_EQ(run.err, "blockhost: " + scenario +
                         ": line 4: unknown input pin \"IN9\" (the block has IN0, $PfadDatei, "
                         "EN_Abschn, /WR, /0/1-RST)\n");
  EXPECT_EQ(run.out, "");
}

// run guards its arrays as fuzz does: a write one slot past the outputs, and the state
// slots kelvaro keeps in an array of one slot, are contract breaks naming the array and
// the slot (kelvaro's first write past the one slot faults at the page behind it), and the
// run exits 1.
TEST_F(Blockhost, RunNamesAWritePastItsArrays) {
  struct Case {
    const char* dll;
    std::string scenario, broken;
  };
  const Case cases[] = {
      {"faulty_past_the_outputs.dll", "[setup]\n[steps]\n3 in=1\n",
       "blockhost: contract broken: Calculate wrote byte 0 after the end of the outputs (slot "
       "2), first in run 1, cycle 1, 3 times"},
      {"kelvaro.dll", "[setup]\nstate-slots = 1\n[steps]\n5 IN0=5\n",
       "blockhost: contract broken: SimStart wrote byte 60 after the end of the state array "
       "(slot 7), first in run 1, 1 time"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.dll);
    const Outcome run = blockhost("run " + quoted(dll_path(c.dll)) + " -", c.scenario);
    EXPECT_EQ(run.status, 1u);
    EXPECT_TRUE(has_line(run.err, c.broken)) << run.err;
  }
}

// Scenario texts are UTF-8 and reach the block in the ANSI code page, as a host passes them:
// "ü" arrives as the byte 0xFC, so kelvaro's store is named with it. A character the code
// page has no byte for is an error of its line.
TEST_F(Blockhost, ScenarioTextsReachTheBlockInTheAnsiCodePage) {
  // The call log shows the block's own bytes (shown in UTF-8): the file its load reads. A
  // prefix whose Unix locale is missing cannot create such a file, so only the name counts.
  const std::string events = temp("events.txt");
  blockhost("run --log-calls --store-dir " + quoted(temp("store")) + " --events " + quoted(events) +
                " " + quoted(dll_path("kelvaro.dll")) + " -",
            "[setup]\n[steps]\n3 IN0=5 $PfadDatei=Pr\xC3\xBC"
            "fstand\n");
  EXPECT_NE(read_file(events).find("CreateFileA(\"Data\\BetriebsStdPr\xC3\xBC"
                                   "fstand.ini\", 0x80000000, "),
            std::string::npos)
      << read_file(events);
  const Outcome omega = blockhost("run " + quoted(dll_path("kelvaro.dll")) + " -",
                                  "[setup]\n[steps]\n3 IN0=5 $PfadDatei=\xCE\xA9mega\n");
  EXPECT_EQ(omega.status, 2u);
  EXPECT_NE(omega.err.find("-: line 3: the text for $PfadDatei holds a character the ANSI code "
                           "page ("),
            std::string::npos)
      << omega.err;
}

// A reference that holds the block's intended failures passes --compare when the run fails
// the same way: failures in cycles are rows of the trace. A failed SimStop is in no row: the
// run fails although the trace matches.
TEST_F(Blockhost, CompareAcceptsAReferenceThatHoldsTheFailures) {
  struct Case {
    const char* dll;
    const char* scenario;
    DWORD status;
  };
  const Case cases[] = {
      // An infinity under 0x1332: the cycle's invalid operation traps.
      {"temrix.dll", "[setup]\ncontrol-word = 0x1332\n[steps]\n1 hDez=inf\n1 hDez=2.5\n", 0},
      // No instance 51: the load and every cycle after it fail, and so does SimStop.
      {"kelvaro.dll", "[setup]\ninstance = 51\n[steps]\n4 IN0=5\n", 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.dll);
    const std::string scenario = temp("failing.scenario");
    write_file(scenario, c.scenario);
    const std::string reference = temp("failing.trace.csv");
    const std::string dll = quoted(dll_path(c.dll));
    const Outcome made =
        blockhost("run --csv -o " + quoted(reference) + " " + dll + " " + quoted(scenario));
    EXPECT_EQ(made.status, 1u);
    const std::string trace = read_file(reference);
    ASSERT_TRUE(trace.find(",raised ") != std::string::npos ||
                trace.find(",failed: ") != std::string::npos)
        << trace;
    const Outcome compared =
        blockhost("run --compare " + quoted(reference) + " " + dll + " " + quoted(scenario));
    EXPECT_EQ(compared.status, c.status) << compared.out << compared.err;
    EXPECT_EQ(compared.out.rfind(reference + ": the trace matches", 0), 0u) << compared.out;
  }
}

// References that are no trace of the run, or no CSV at all, from a file and from stdin:
// each ends with the differences or the reference's fault and its line, every line of
// output readable and short, never a crash or the memory of a whole bad file.
TEST_F(Blockhost, HostileReferenceTracesEndWithTheirFault) {
  const std::string reference = read_file(source_file("examples/temrix-hours.trace.csv"));
  const std::string header = reference.substr(0, reference.find('\n') + 1);
  const std::string first_row =
      reference.substr(header.size(), reference.find('\n', header.size()) + 1 - header.size());
  struct Case {
    const char* name;
    std::string text;
    DWORD status;
    std::string says;  // a line of stdout or stderr holds this
  };
  const Case cases[] = {
      {"empty", "", 1, "the columns differ: expected a header"},
      {"a header only", header, 1, "the reference has 0 rows, the run 9"},
      {"twice the rows", reference + reference.substr(header.size()), 1,
       "the reference has 18 rows, the run 9"},
      {"a row short of fields", header + "1,1,2026-12-21T08:00:01,0\n", 1,
       "row 1 (run 1, cycle 1): the reference row has 4 fields, not 8"},
      {"an unclosed quote", header + first_row + "\"1,2\n3\n", 2,
       ": line 3: a quote is never closed"},
      {"binary junk", header + std::string("\x01\x02,\0\xFF\x7F,\x1B[2J,a,b,c,d,e\n", 22), 1,
       "expected \\x01\\x02, got 1"},
      {"a 1 MB cell", header + replaced(first_row, ",1.5,", "," + std::string(1 << 20, '9') + ","),
       1, " (cut, 1048576 bytes in all), got 1.5"},
      {"a 17 MiB line", header + std::string(17 << 20, 'x'), 2,
       ": line 2: a record of more than 16 MiB"},
  };
  const std::string dll = quoted(dll_path("temrix.dll"));
  const std::string scenario = quoted(source_file("examples/temrix-hours.scenario"));
  const std::string path = temp("hostile.trace.csv");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    write_file(path, c.text);
    for (const bool from_stdin : {false, true}) {
      SCOPED_TRACE(from_stdin);
      const Outcome compared =
          from_stdin ? blockhost("run --compare - " + dll + " " + scenario, c.text)
                     : blockhost("run --compare " + quoted(path) + " " + dll + " " + scenario);
      EXPECT_EQ(compared.status, c.status) << compared.out << compared.err;
      const std::string output = compared.out + compared.err;
      EXPECT_FALSE(lines_with(output, c.says).empty()) << output;
      for (const std::string& line : lines_with(output, "")) {
        EXPECT_LT(line.size(), 400u);
        for (const char ch : line) EXPECT_TRUE(ch >= ' ' && ch != 0x7F) << line;
      }
    }
  }
  DeleteFileA(path.c_str());
}

}  // namespace
}  // namespace test
