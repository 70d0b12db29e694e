// blockhost's verdict against blocks that crash, corrupt memory, end their process or hang:
// run and fuzz host the block in a process of their own, so each such block is a failed
// cycle or a finding that names what and where, with the trace up to it, never a crash of
// blockhost and never exit status 0; and a write past any host buffer is caught in the
// cycle that made it.
#include <algorithm>
#include <cstdio>
#include <regex>
#include <string>
#include <vector>

#include "blockhost_support.h"

namespace test {
namespace {

// Three sound cycles, the fourth faults (late_*.dll count their cycles), two more.
const std::string kLateScenario = "[setup]\n[steps]\n3 in=1 $in=ab\n1 in=2\n2 in=3\n";

std::vector<std::string> cycles_of(const std::string& csv) {
  std::vector<std::string> cycles;
  for (const auto& row : csv_rows(csv)) cycles.push_back(row.at("cycle") + " " + row.at("status"));
  return cycles;
}

// Each faulty block through run (its trace, its comparison as text, JSON and JUnit) and
// fuzz (text, JSON and JUnit): exit status 1 and what happened, where.
TEST_F(Blockhost, AFaultyBlockIsAFailedCycleOrAFindingWithTheTraceUpToIt) {
  struct Case {
    const char* dll;
    std::string what;    // in run's report of cycle 4 and in fuzz's finding
    bool process_ended;  // the block's process died: the trace stops before cycle 4
  };
  const Case cases[] = {
      {"late_wrong_text_entry.dll", "wrote into the text of input \"$in\"", false},
      {"late_far_past_the_state.dll", "byte 1024 after the end of the state array (slot 358)",
       false},
      {"late_free_host_pointer.dll",
       "CalculateEx ended the block's process: access violation (0xC0000005)", true},
      {"late_end_process.dll", "CalculateEx ended the block's process: exit status 3", true},
      {"late_hang.dll", "CalculateEx did not return within 1 s", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.dll);
    const std::string dll = quoted(dll_path(c.dll));
    const std::string trace = temp("trace.csv"), scenario = temp("late.scenario");
    write_file(scenario, kLateScenario);
    const Outcome run =
        blockhost("run --csv --timeout 1 -o " + quoted(trace) + " " + dll + " " + quoted(scenario));
    EXPECT_EQ(run.status, 1u) << run.err;
    const std::vector<std::string> reported = lines_with(run.err, c.what);
    ASSERT_FALSE(reported.empty()) << run.err;
    EXPECT_NE(reported[0].find("run 1, cycle 4"), std::string::npos) << reported[0];
    // The trace up to the fault, written whole.
    const std::vector<std::string> cycles = cycles_of(read_file(trace));
    ASSERT_GE(cycles.size(), 3u) << read_file(trace);
    EXPECT_EQ(std::vector<std::string>(cycles.begin(), cycles.begin() + 3),
              (std::vector<std::string>{"1 ok", "2 ok", "3 ok"}));
    if (c.process_ended) {
      EXPECT_EQ(cycles.size(), 3u) << read_file(trace);
    } else {
      EXPECT_NE(cycles.at(3).find(c.what), std::string::npos) << cycles.at(3);
    }
    // Compared with its own trace up to the fault, it still fails, and every report says why.
    const std::string junit = temp("run.xml");
    const Outcome compared =
        blockhost("run --timeout 1 --json --junit " + quoted(junit) + " --compare " +
                  quoted(trace) + " " + dll + " " + quoted(scenario));
    EXPECT_EQ(compared.status, 1u) << compared.out << compared.err;
    EXPECT_NE(compared.out.find("\"verdict\": \"fail\""), std::string::npos) << compared.out;
    const std::string run_xml = read_file(junit);
    EXPECT_NE(run_xml.find("<failure"), std::string::npos) << run_xml;

    const std::string fuzz_junit = temp("fuzz.xml");
    const Outcome fuzz = blockhost("fuzz --calls 20 --timeout 1 " + dll);
    EXPECT_EQ(fuzz.status, 1u) << fuzz.out << fuzz.err;
    const std::vector<std::string> found = lines_with(fuzz.out, "finding at call ");
    ASSERT_FALSE(found.empty()) << fuzz.out << fuzz.err;
    EXPECT_NE(found[0].find("CalculateEx in run 1, cycle 4): "), std::string::npos) << found[0];
    EXPECT_NE(fuzz.out.find(c.what.substr(c.what.find(' ') + 1)), std::string::npos) << fuzz.out;
    const Outcome fuzz_json =
        blockhost("fuzz --calls 20 --timeout 1 --json --junit " + quoted(fuzz_junit) + " " + dll);
    EXPECT_EQ(fuzz_json.status, 1u);
    EXPECT_NE(fuzz_json.out.find("\"verdict\": \"fail\""), std::string::npos) << fuzz_json.out;
    EXPECT_NE(read_file(fuzz_junit).find("<failure"), std::string::npos);
    // The call of the finding replays to the same end.
    const std::string call = found[0].substr(16, found[0].find(' ', 16) - 16);
    const Outcome replay = blockhost("fuzz --calls 20 --timeout 1 --reproduce " + call + " " + dll);
    EXPECT_EQ(replay.status, 1u) << replay.out << replay.err;
    EXPECT_NE(replay.out.find("finding: "), std::string::npos) << replay.out;
  }
}

// --in-process hosts the block in blockhost's own process, for a debugger: a fault the
// call catches is reported as ever, but a block that ends its process ends blockhost with
// it, with the block's exit status and no verdict.
TEST_F(Blockhost, InProcessABlockThatEndsItsProcessEndsBlockhost) {
  const Outcome ended = blockhost(
      "run --in-process " + quoted(dll_path("late_end_process.dll")) + " -", kLateScenario);
  EXPECT_EQ(ended.status, 3u);
  EXPECT_EQ(lines_with(ended.err, "blockhost: "), std::vector<std::string>{}) << ended.err;
  const Outcome caught = blockhost(
      "run --in-process " + quoted(dll_path("late_far_past_the_state.dll")) + " -", kLateScenario);
  EXPECT_EQ(caught.status, 1u);
  EXPECT_FALSE(lines_with(caught.err, "byte 1024 after the end of the state array").empty())
      << caught.err;
}

// One byte written 1, 8, 100 and 1024 bytes past the end of each kind of host buffer, in
// cycle 4: reported as a break of that cycle, with the buffer, the slot or entry and the
// offset. The near ones land in the guard bytes, the far ones fault at the instruction.
TEST_F(Blockhost, AWritePastEachBufferIsNamedInTheCycleItHappened) {
  struct Buffer {
    int code;
    std::string name;
    int end;   // the buffer's size
    int unit;  // of its slots or entries; 0 for a text
    const char* unit_name;
  };
  const Buffer buffers[] = {
      {1, "the outputs", 30, 10, "slot"},
      {2, "the state array", 2560, 10, "slot"},
      {3, "text buffer 2", 256, 0, ""},
      {4, "the text of input \"$in\"", 4, 0, ""},  // "abc" and its NUL
      {5, "the text table", 12, 4, "entry"},
  };
  std::vector<std::vector<Invocation>> calls;
  std::vector<std::string> expected;
  for (const Buffer& buffer : buffers) {
    calls.emplace_back();
    for (const int past : {1, 8, 100, 1024}) {
      const int offset = buffer.end + past - 1;
      std::string name = buffer.name;
      if (buffer.unit)
        name +=
            " (" + std::string(buffer.unit_name) + " " + std::to_string(offset / buffer.unit) + ")";
      expected.push_back("blockhost: contract broken: CalculateEx wrote byte " +
                         std::to_string(past - 1) + " after the end of " + name +
                         ", first in run 1, cycle 4, 1 time");
      calls.back().push_back({"run " + quoted(dll_path("late_writes_past.dll")) + " -",
                              "[setup]\n[steps]\n3 in=0 $in=abc\n1 in=" +
                                  std::to_string(buffer.code * 10000 + past) + "\n2 in=0\n"});
    }
  }
  const std::vector<std::vector<Outcome>> outcomes = blockhost_side_by_side(calls);
  std::size_t i = 0;
  for (const auto& list : outcomes) {
    for (const Outcome& run : list) {
      SCOPED_TRACE(expected[i]);
      EXPECT_EQ(run.status, 1u);
      EXPECT_TRUE(has_line(run.err, expected[i])) << run.err;
      ++i;
    }
  }
}

// A state preset at the first slot past state-slots is the scenario's fault, not a write
// of the block's.
TEST_F(Blockhost, AStatePresetPastTheStateSlotsIsAScenarioError) {
  const Outcome run = blockhost("run " + quoted(dll_path("temrix.dll")) + " -",
                                "[setup]\nstate-slots = 256\nstate.256 = 1\n[steps]\n1\n");
  EXPECT_EQ(run.status, 2u);
  EXPECT_EQ(run.err, "blockhost: -: line 3: state slot 256 lies beyond state-slots = 256\n");
}

// A block whose cycle starts a thread of its own: a failed cycle of run, a failed item of
// check and a finding of fuzz, naming where the thread starts in the block. One that waits
// for ever outlives the unload too, and that is reported; one that spins in the block's code
// faults once the library is gone, and the block's process ends in the unload.
TEST_F(Blockhost, AThreadTheBlockLeavesRunningIsNamedByEveryCommand) {
  struct Case {
    const char* dll;
    bool faults_at_unload;
  };
  for (const Case& c :
       {Case{"late_thread_left.dll", false}, Case{"late_thread_spinning.dll", true}}) {
    SCOPED_TRACE(c.dll);
    const std::string dll = quoted(dll_path(c.dll));
    const std::string started = std::string("started at ") + c.dll + "+0x";
    const std::string trace = temp("trace.csv");
    const Outcome run =
        blockhost("run --csv -o " + quoted(trace) + " " + dll + " -", kLateScenario);
    EXPECT_EQ(run.status, 1u) << run.err;
    const std::vector<std::string> cycles = cycles_of(read_file(trace));
    ASSERT_EQ(cycles.size(), 6u) << read_file(trace);
    EXPECT_EQ(cycles[3].rfind("4 left a thread running, " + started, 0), 0u) << cycles[3];
    EXPECT_EQ(cycles[4], "5 ok");
    EXPECT_FALSE(
        lines_with(run.err, "contract broken: CalculateEx left a thread running, " + started)
            .empty())
        << run.err;
    const std::string after_unload = c.faults_at_unload
                                         ? "unloading the library: the library's entry routine "
                                           "ended the block's process: access violation"
                                         : "contract broken: the library left a thread running "
                                           "after it was unloaded, " +
                                               started;
    EXPECT_FALSE(lines_with(run.err, after_unload).empty()) << run.err;

    const Outcome check = blockhost("check " + dll);
    EXPECT_EQ(check.status, 1u);
    EXPECT_FALSE(lines_with(check.out,
                            "FAIL  working path leaves no thread of its own running "
                            "(0x027F, 0x037F, 0x1332): a thread " +
                                started)
                     .empty())
        << check.out;
    EXPECT_FALSE(lines_with(check.out, c.faults_at_unload
                                           ? "FAIL  host         the checks run to their end: "
                                             "the check process of the working path ended: "
                                             "access violation"
                                           : "FAIL  unload       no thread of the block runs "
                                             "after it is unloaded: a thread " +
                                                 started)
                     .empty())
        << check.out;

    const Outcome fuzz = blockhost("fuzz --calls 50 " + dll);
    EXPECT_EQ(fuzz.status, 1u);
    EXPECT_FALSE(
        lines_with(fuzz.out, "CalculateEx in run 1, cycle 4): left a thread running, " + started)
            .empty())
        << fuzz.out;
    EXPECT_FALSE(lines_with(fuzz.out,
                            "finding at the unload (seed 1, under 0x027F, unloading "
                            "the library")
                     .empty())
        << fuzz.out;
  }
  // In blockhost's own process the thread that waits is named the same way.
  const Outcome in_process = blockhost(
      "run --in-process " + quoted(dll_path("late_thread_left.dll")) + " -", kLateScenario);
  EXPECT_EQ(in_process.status, 1u);
  EXPECT_FALSE(lines_with(in_process.err,
                          "the library left a thread running after it was "
                          "unloaded")
                   .empty())
      << in_process.err;
}

// Every test block that leaves blockhost's own process standing (no hang, no end of the
// process, no fault after it is unloaded), sound or faulty, through run, check and fuzz: in
// a process of its own and with --in-process the same exit status, the same trace, items and
// findings, and the same lines on stderr. The block is hosted and its calls judged one way.
TEST_F(Blockhost, EachBlockIsJudgedAlikeInItsOwnProcessAndInBlockhosts) {
  const char* const blocks[] = {"temrix.dll",
                                "kelvaro.dll",
                                "text_block.dll",
                                "broken_block.dll",
                                "faulty_trap.dll",
                                "faulty_nan_access_violation.dll",
                                "faulty_part_write.dll",
                                "faulty_past_the_outputs.dll",
                                "faulty_past_the_state.dll",
                                "faulty_past_a_text_buffer.dll",
                                "faulty_numeric_text_entry.dll",
                                "faulty_past_the_name_buffer.dll",
                                "faulty_names.dll",
                                "faulty_bad_message.dll",
                                "faulty_huge_message.dll",
                                "faulty_change_ebx.dll",
                                "faulty_change_ebp.dll",
                                "faulty_direction_flag.dll",
                                "faulty_stack_overflow.dll",
                                "faulty_pending_exception.dll",
                                "late_wrong_text_entry.dll",
                                "late_far_past_the_state.dll",
                                "late_writes_past.dll",
                                "late_thread_left.dll",
                                "state_ring_past_the_state.dll",
                                "state_nan_after_50.dll"};
  // Six cycles with every input at 0, past the fourth, where the late blocks fault.
  const std::string scenario = temp("six.scenario");
  write_file(scenario, "[setup]\n[steps]\n6\n");
  const char* const commands[] = {"check", "run", "fuzz --calls 60"};
  std::vector<std::vector<Invocation>> lists;
  for (const char* block : blocks) {
    std::vector<Invocation> list;
    for (const char* command : commands) {
      for (const char* where : {"", "--in-process "}) {
        std::string arguments = std::string(command) + " " + where + quoted(dll_path(block));
        if (std::string(command) == "run") arguments += " " + quoted(scenario);
        // The store a block writes is a folder of the call's own.
        list.push_back({arguments, ""});
      }
    }
    lists.push_back(list);
  }
  // The addresses a fault names differ from process to process.
  const std::regex address("0x[0-9A-F]{8}");
  const auto first_difference = [&](const std::string& a, const std::string& b) {
    const std::vector<std::string> lines_a = lines_with(std::regex_replace(a, address, "0x*"), "");
    const std::vector<std::string> lines_b = lines_with(std::regex_replace(b, address, "0x*"), "");
    for (std::size_t i = 0; i < std::max(lines_a.size(), lines_b.size()); ++i) {
      const std::string line_a = i < lines_a.size() ? lines_a[i] : "(no line)";
      const std::string line_b = i < lines_b.size() ? lines_b[i] : "(no line)";
      if (line_a != line_b)
        return "line " + std::to_string(i + 1) + ":\n  " + line_a + "\n  " + line_b;
    }
    return std::string();
  };
  const std::vector<std::vector<Outcome>> outcomes = blockhost_side_by_side(lists);
  for (std::size_t b = 0; b < lists.size(); ++b) {
    for (std::size_t c = 0; c < lists[b].size(); c += 2) {
      const Outcome& own = outcomes[b][c];
      const Outcome& here = outcomes[b][c + 1];
      SCOPED_TRACE(lists[b][c].arguments);
      EXPECT_EQ(own.status, here.status);
      EXPECT_EQ(first_difference(own.out, here.out), "") << "on stdout";
      EXPECT_EQ(first_difference(own.err, here.err), "") << "on stderr";
      EXPECT_NE(own.status, 2u) << own.err;  // a verdict, not a usage error
    }
  }
}

}  // namespace
}  // namespace test
