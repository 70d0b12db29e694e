// A block written as the kit says (kit_rule_*.dll: a moving average in state slots, a text
// input and a text output, an active-low reset), sound and with the mistakes authors make,
// one each: every command finds each mistake and names the pin, slot, buffer or cycle; the
// sound block passes them all.
#include <iterator>
#include <string>
#include <vector>

#include "blockhost_support.h"

namespace test {
namespace {

// Three cycles of x = 1, then three of x = 7, the reset inactive, a unit of six letters;
// the mistakes get 94 cycles more, over which a growing process shows.
const char* const kScenario = "[setup]\n[steps]\n3 x=1 /RST=5 $unit=meters\n3 x=7\n";
const char* const kLongScenario =
    "[setup]\nprint-every = 10\n[steps]\n3 x=1 /RST=5 $unit=meters\n3 x=7\n94 x=7\n";

struct Mistake {
  const char* dll;
  std::string check;  // a FAIL line of check holds it
  std::string run;    // a line of run's stderr holds it
  std::string fuzz;   // a finding of fuzz (seed 1) holds it
};

TEST_F(Blockhost, EachCommandFindsTheMistakesOfAKitBlock) {
  const Mistake mistakes[] = {
      {"kit_rule_writes_input.dll",
       "leaves its inputs and input texts as they are (0x027F, 0x037F, 0x1332): wrote into "
       "input \"x\" (slot 0)",
       "contract broken: CalculateEx wrote into input \"x\" (slot 0), first in run 1, cycle 4",
       "wrote into input \"x\" (slot 0)"},
      {"kit_rule_writes_input_text.dll",
       "leaves its inputs and input texts as they are (0x027F, 0x037F, 0x1332): wrote into "
       "the text of input \"$unit\"",
       "contract broken: CalculateEx wrote into the text of input \"$unit\", first in run 1, "
       "cycle 1",
       "wrote into the text of input \"$unit\""},
      {"kit_rule_past_last_output.dll",
       "writes only inside its arrays and buffers (0x027F, 0x037F, 0x1332): wrote byte 0 "
       "after the end of the outputs (slot 2)",
       "contract broken: CalculateEx wrote byte 0 after the end of the outputs (slot 2), first "
       "in run 1, cycle 1",
       "wrote byte 0 after the end of the outputs (slot 2)"},
      {"kit_rule_grows.dll",
       "its process does not grow from cycle to cycle (0x027F, 0x037F, 0x1332): the library "
       "grew its process by 16.",
       "contract broken: the library grew its process by 16.", "the library grew its process by"},
      {"kit_rule_unnamed_output.dll",
       "names written as length + 1 bytes: 1 byte written, length byte 0, expected a name of "
       "at least one character (index 1)",
       "contract broken: OutputName wrote an empty name (index 1)",
       "OutputName wrote an empty name (index 1)"},
  };
  const std::string scenario = temp("kit.scenario");
  write_file(scenario, kLongScenario);
  std::vector<std::vector<Invocation>> lists;
  for (const Mistake& m : mistakes) {
    const std::string dll = quoted(dll_path(m.dll));
    lists.push_back({{"check -q " + dll, ""},
                     {"run " + dll + " " + quoted(scenario), ""},
                     {"fuzz --seed 1 " + dll, ""}});
  }
  const std::vector<std::vector<Outcome>> outcomes = blockhost_side_by_side(lists);
  for (std::size_t i = 0; i < std::size(mistakes); ++i) {
    const Mistake& m = mistakes[i];
    SCOPED_TRACE(m.dll);
    const Outcome &check = outcomes[i][0], &run = outcomes[i][1], &fuzz = outcomes[i][2];
    EXPECT_EQ(check.status, 1u);
    const std::vector<std::string> failed = lines_with(check.out, m.check);
    EXPECT_TRUE(!failed.empty() && failed[0].rfind("FAIL  ", 0) == 0) << check.out;
    EXPECT_EQ(run.status, 1u);
    EXPECT_FALSE(lines_with(run.err, m.run).empty()) << run.err;
    EXPECT_EQ(fuzz.status, 1u);
    EXPECT_FALSE(lines_with(fuzz.out, m.fuzz).empty()) << fuzz.out;
  }
}

// The sound block passes check, run and fuzz, and its trace shows its average and label.
TEST_F(Blockhost, TheSoundKitBlockPassesEveryCommand) {
  const std::string dll = quoted(dll_path("kit_rule_sound.dll"));
  const std::string scenario = temp("kit.scenario");
  write_file(scenario, kScenario);
  const std::vector<std::vector<Outcome>> outcomes =
      blockhost_side_by_side({{{"check " + dll, ""}},
                              {{"run --csv " + dll + " " + quoted(scenario), ""}},
                              {{"fuzz --seed 1 --calls 10000 " + dll, ""}}});
  EXPECT_EQ(outcomes[0][0].status, 0u) << outcomes[0][0].out;
  const Outcome& run = outcomes[1][0];
  EXPECT_EQ(run.status, 0u) << run.err;
  const auto rows = csv_rows(run.out);
  ASSERT_EQ(rows.size(), 6u) << run.out;
  EXPECT_EQ(rows[5].at("avg"), "4");  // (3 x 1 + 3 x 7) / 6
  EXPECT_EQ(rows[5].at("$label"), "4 meters");
  EXPECT_EQ(rows[5].at("x"), "7") << "the host's input, as it gave it";
  EXPECT_EQ(outcomes[2][0].status, 0u) << outcomes[2][0].out;
}

// A block that grows on purpose (a cache) passes every command with --allow-growth.
TEST_F(Blockhost, AllowGrowthLetsAGrowingBlockPass) {
  const std::string dll = quoted(dll_path("kit_rule_grows.dll"));
  const std::string scenario = temp("kit.scenario");
  write_file(scenario, kLongScenario);
  const std::vector<std::vector<Outcome>> outcomes =
      blockhost_side_by_side({{{"check --allow-growth " + dll, ""}},
                              {{"run --allow-growth " + dll + " " + quoted(scenario), ""}},
                              {{"fuzz --allow-growth " + dll, ""}}});
  for (const auto& outcome : outcomes) {
    EXPECT_EQ(outcome[0].status, 0u) << outcome[0].out << outcome[0].err;
  }
}

}  // namespace
}  // namespace test
