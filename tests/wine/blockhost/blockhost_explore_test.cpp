// blockhost fuzz on faults that lie on a block's working path: behind a reset or an enable
// input, or after many cycles of ordinary input (the state_*.dll blocks).
#include <cstdio>

#include "blockhost_support.h"

namespace test {
namespace {

// The call number of a fuzz's first finding, 0 without one.
long long first_finding(const Outcome& fuzz) {
  const std::vector<std::string> found = lines_with(fuzz.out, "finding at call ");
  return found.empty() ? 0 : std::stoll(found[0].substr(16));
}

// Each planted fault is found with the default calls; the fuzz that draws every input anew
// each cycle finds none of them.
TEST_F(Blockhost, FuzzFindsTheFaultsOnAWorkingPath) {
  struct Case {
    const char* dll;
    const char* finding;  // the end of the first finding's line
    const char* word;     // the control word it is found under; null: any
  };
  const Case cases[] = {
      {"state_ring_past_the_state.dll", "after the end of the state array (slot 256)", nullptr},
      {"state_nan_after_50.dll", "left an x87 exception pending (overflow)", "0x1332"},
      {"state_text_past_its_buffer.dll", "after the end of text buffer 1", nullptr},
      {"state_control_word_on_second_reset.dll", "left the x87 control word at 0x0C7F, not ",
       nullptr},
  };
  std::vector<std::vector<Invocation>> lists;
  for (const Case& c : cases) {
    lists.push_back({{"fuzz --seed 1 " + quoted(dll_path(c.dll)), ""},
                     {"fuzz --uniform --seed 1 " + quoted(dll_path(c.dll)), ""}});
  }
  const auto outcomes = blockhost_side_by_side(lists);
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    const Case& c = cases[i];
    SCOPED_TRACE(c.dll);
    const Outcome& explored = outcomes[i][0];
    EXPECT_EQ(explored.status, 1u) << explored.out << explored.err;
    const std::vector<std::string> found = lines_with(explored.out, "finding at call ");
    ASSERT_FALSE(found.empty()) << explored.out;
    EXPECT_NE(found[0].find(c.finding), std::string::npos) << found[0];
    if (c.word) {
      EXPECT_NE(found[0].find(std::string("under ") + c.word), std::string::npos) << found[0];
    }
    const Outcome& uniform = outcomes[i][1];
    EXPECT_EQ(uniform.status, 0u) << uniform.out;
    EXPECT_EQ(first_finding(uniform), 0) << uniform.out;
    std::printf("%s: first finding at call %lld (exploring), none in 3000 calls (--uniform)\n",
                c.dll, first_finding(explored));
  }
}

// A finding only the trapping word shows: --reproduce --scenario writes a run that `run`
// replays to the same finding under that word, and to none under a masked one.
TEST_F(Blockhost, AFindingUnderTheTrappingWordReplaysAsAScenario) {
  const std::string dll = quoted(dll_path("state_nan_after_50.dll"));
  const Outcome fuzz = blockhost("fuzz --seed 1 " + dll);
  const long long call = first_finding(fuzz);
  ASSERT_GT(call, 2000) << fuzz.out;  // under 0x1332, the third word
  const std::string scenario = temp("overflow.scenario");
  const Outcome written = blockhost("fuzz --seed 1 --reproduce " + std::to_string(call) +
                                    " --scenario " + quoted(scenario) + " " + dll);
  EXPECT_EQ(written.status, 1u) << written.out;
  const std::string text = read_file(scenario);
  EXPECT_NE(text.find("control-word = 0x1332"), std::string::npos) << text;
  const Outcome run = blockhost("run --every 1000 " + dll + " " + quoted(scenario));
  EXPECT_EQ(run.status, 1u) << run.out << run.err;
  EXPECT_NE(run.err.find("contract broken: CalculateEx left an x87 exception pending (overflow)"),
            std::string::npos)
      << run.err;
  const std::string masked = temp("masked.scenario");
  write_file(masked, replaced(text, "control-word = 0x1332", "control-word = 0x037F"));
  const Outcome calm = blockhost("run --every 1000 " + dll + " " + quoted(masked));
  EXPECT_EQ(calm.status, 0u) << calm.out << calm.err;
}

// A sequence no random run is likely to play (x at 7 for three cycles, then at 3 for two):
// a seed scenario near it leads the fuzz there; a seed scenario that cannot be used is
// named.
TEST_F(Blockhost, ASeedScenarioShortensTheWayToAFinding) {
  const std::string dll = quoted(dll_path("state_lock.dll"));
  const std::string seed = temp("near.scenario");
  write_file(seed, "[steps]\n1 x=0 k=0.5 en=0 /RST=5\n3 x=7\n1 x=3\n4 x=0\n");
  const Outcome seeded = blockhost("fuzz --seed 1 --seed-scenario " + quoted(seed) + " " + dll);
  const Outcome unseeded = blockhost("fuzz --seed 1 " + dll);
  EXPECT_EQ(seeded.status, 1u) << seeded.out;
  const long long with = first_finding(seeded), without = first_finding(unseeded);
  EXPECT_GT(with, 0) << seeded.out;
  EXPECT_TRUE(without == 0 || with < without) << with << " " << without;
  EXPECT_NE(seeded.out.find("wrote byte 0 after the end of the outputs (slot 2)"),
            std::string::npos)
      << seeded.out;
  std::printf("state_lock.dll: first finding at call %lld with a seed scenario, %s without\n", with,
              without ? std::to_string(without).c_str() : "none in 3000 calls");

  const std::string wrong = temp("wrong.scenario");
  write_file(wrong, "[steps]\n1 nope=1\n");
  const Outcome refused = blockhost("fuzz --seed-scenario " + quoted(wrong) + " " + dll);
  EXPECT_EQ(refused.status, 2u) << refused.out << refused.err;
  EXPECT_NE(refused.err.find("wrong.scenario"), std::string::npos) << refused.err;
  EXPECT_NE(refused.err.find("nope"), std::string::npos) << refused.err;

  // A seed scenario is read within the limit of any scenario, never whole.
  const std::string huge = temp("huge.scenario");
  write_file(huge, std::string(17 << 20, '#') + "\n[steps]\n1 x=0\n");
  const Outcome too_large =
      blockhost("fuzz --calls 10 --seed-scenario " + quoted(huge) + " " + dll);
  EXPECT_EQ(too_large.status, 2u) << too_large.out << too_large.err;
  EXPECT_NE(too_large.err.find("holds more than 16 MiB"), std::string::npos) << too_large.err;
}

// check's working path (SimStart, then cycles with "/RST" high and ordinary numbers) reaches
// the faults a few working cycles show; a block failure on it (k out of 0..1 in some
// cycles) is the block's answer, no break; a fault behind two resets or 52 working cycles
// is the fuzz's to find.
TEST_F(Blockhost, CheckFindsTheFaultsItsWorkingPathReaches) {
  struct Case {
    const char* dll;
    std::vector<std::string> failures;  // the FAIL lines' starts, in the report's order
  };
  const std::string path = "FAIL  working path ";
  const Case cases[] = {
      {"state_ring_past_the_state.dll",
       {path + "returns without an exception (0x027F, 0x037F, 0x1332): raised access "
               "violation (0xC0000005) writing ",
        path + "writes only inside its arrays and buffers (0x027F, 0x037F, 0x1332): wrote "
               "byte 0 after the end of the state array (slot 256), expected nothing outside "
               "(under 0x027F, CalculateEx in cycle 7)"}},
      {"state_text_past_its_buffer.dll",
       {path + "returns without an exception (0x027F, 0x037F, 0x1332): raised access "
               "violation (0xC0000005) writing ",
        path + "writes only inside its arrays and buffers (0x027F, 0x037F, 0x1332): wrote "
               "byte 40 after the end of text buffer 1"}},
      {"faulty_pending_exception.dll",
       {"FAIL  Calculate    no x87 exception pending", "FAIL  Calculate    x87 stack empty",
        path + "no x87 exception pending (0x027F, 0x037F, 0x1332): an x87 exception pending "
               "(zero divide), expected none (under 0x1332, Calculate in cycle 1)",
        path + "x87 stack empty (0x027F, 0x037F, 0x1332): "}},
      {"state_nan_after_50.dll", {}},
      {"state_control_word_on_second_reset.dll", {}},
      {"state_lock.dll", {}},
  };
  std::vector<std::vector<Invocation>> lists;
  for (const Case& c : cases) lists.push_back({{"check -q " + quoted(dll_path(c.dll)), ""}});
  const auto outcomes = blockhost_side_by_side(lists);
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    const Case& c = cases[i];
    SCOPED_TRACE(c.dll);
    const Outcome& check = outcomes[i][0];
    EXPECT_EQ(check.status, c.failures.empty() ? 0u : 1u) << check.out;
    const std::vector<std::string> failed = lines_with(check.out, "FAIL");
    ASSERT_EQ(failed.size(), c.failures.size()) << check.out;
    for (std::size_t k = 0; k < failed.size(); ++k)
      EXPECT_EQ(failed[k].rfind(c.failures[k], 0), 0u) << failed[k];
    EXPECT_NE(check.out.find(" checks, " + std::to_string(c.failures.size()) + " failed\n"),
              std::string::npos)
        << check.out;
  }
}

}  // namespace
}  // namespace test
