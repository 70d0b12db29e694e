// The scenario format of blockhost run and the simulated clock's date arithmetic.
#include "scenario.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <string_view>

#include "civil_time.h"

namespace {

using blockhost::bytes_of;
using blockhost::CivilTime;
using blockhost::parse_scenario;
using blockhost::ScenarioError;
using Numbers = std::vector<std::pair<std::string, blockhost::ValueBytes>>;

// One scenario sets most settings away from their defaults, so a setting that was parsed but
// dropped shows up: runs is 3 where the default is 1, and clock is wall where the default is
// simulated.
TEST(Scenario, ParsesEverySettingAndStepsWithTextsAndQuotes) {
  const blockhost::Scenario s = parse_scenario(
      "# a comment\n"
      "[setup]\n"
      "instance = 2.5\n"
      "state.13 = 5\n"
      "period = 250ms\n"
      "runs = 3\n"
      "clock = wall\n"
      "start = 2024-02-28 23:59:59\n"
      "print-every = 10\n"
      "on-failure = stop\n"
      "configure = yes\n"
      "restart = yes\n"
      "\n"
      "[steps]\n"
      "  3 IN0=5 $PfadDatei=\"C:\\My Folder\\x.ini\"   \r\n"
      "1 EN_Abschn=-1e3 $PfadDatei=\"\"\n");
  // A fatal check, because the lines after it index presets. The instance setting and state.N land
  // in the same list, in the order written here: instance first, under kInstanceSlot, then slot
  // 13.
  ASSERT_EQ(s.presets.size(), 2u);
  EXPECT_EQ(s.presets[0].slot, blockhost::kInstanceSlot);
  EXPECT_EQ(s.presets[0].value, bytes_of(2.5L));
  EXPECT_EQ(s.presets[1].slot, 13u);
  EXPECT_EQ(s.period_ms, 250);
  EXPECT_EQ(s.runs, 3);
  EXPECT_EQ(s.clock, blockhost::ClockKind::kWall);
  // The weekday is not in the input; text() derives it from the date.
  EXPECT_EQ(s.start.text(), "Wed 2024-02-28 23:59:59");
  EXPECT_EQ(s.print_every, 10);
  EXPECT_TRUE(s.stop_on_failure && s.configure && s.restart);
  ASSERT_EQ(s.steps.tree().size(), 2u);
  EXPECT_EQ(s.steps.tree()[0].line, 15);
  EXPECT_EQ(s.steps.tree()[0].cycles, 3);
  EXPECT_EQ(s.steps.tree()[0].numbers, (Numbers{{"IN0", bytes_of(5)}}));
  // The scenario text itself holds single backslashes, which are kept as they are and do not start
  // an escape. The blank inside the quotes is kept too, while the blanks and the carriage return
  // after the closing quote are dropped.
  EXPECT_EQ(s.steps.tree()[0].texts[0].second, "C:\\My Folder\\x.ini");
  EXPECT_EQ(s.steps.tree()[1].numbers[0].second, bytes_of(-1000));
  // An empty quoted text is still a change of its pin: the entry exists and holds an empty string.
  EXPECT_EQ(s.steps.tree()[1].texts[0].second, "");
}

// The example of blockhost's README, as printed there (comments after the values), reads
// as the settings and steps it describes.
TEST(Scenario, TheReadmeExampleReadsAsPrinted) {
  std::ifstream file(std::string(BLOCKS_SOURCE_DIR) + "/blockhost/README.md");
  ASSERT_TRUE(file) << "blockhost/README.md";
  std::string example, line;
  bool in_example = false;
  // Collects the indented block that starts at the [setup] line. Blank lines inside it are kept,
  // and the first line that is neither blank nor indented by four blanks ends it.
  while (std::getline(file, line)) {
    if (line == "    [setup]") in_example = true;
    if (!in_example) continue;
    if (!line.empty() && line.compare(0, 4, "    ") != 0) break;
    // The four blanks of the README's indentation come off, so deeper indentation inside the
    // example stays as a user would copy it.
    example += (line.empty() ? line : line.substr(4)) + "\n";
  }
  // Without this check, a README that lost its example would fail in the parser with a message
  // about a missing section, which points to the wrong place.
  ASSERT_FALSE(example.empty()) << "no scenario example in blockhost/README.md";
  const blockhost::Scenario s = parse_scenario(example);
  ASSERT_EQ(s.presets.size(), 2u);
  EXPECT_EQ(s.presets[0].value, bytes_of(7));
  EXPECT_EQ(s.presets[1].slot, 13u);
  EXPECT_EQ(s.state_slots, 256u);
  EXPECT_EQ(s.period_ms, 1000);
  EXPECT_EQ(s.control_word, 0x037F);
  EXPECT_EQ(s.runs, 2);
  EXPECT_EQ(s.print_every, 5);
  EXPECT_TRUE(s.configure);
  EXPECT_FALSE(s.restart || s.stop_on_failure);
  ASSERT_EQ(s.steps.tree().size(), 4u);
  EXPECT_EQ(s.steps.tree()[0].texts[0].second, "P1");
  // A repeat takes one place in the tree, whatever its count. The fourth entry therefore stands
  // for 400 rounds of the two entries in its group.
  EXPECT_EQ(s.steps.tree()[3].repeat, 400);
  EXPECT_EQ(s.steps.tree()[3].group.size(), 2u);
}

// A "#" starts a comment at the start of a line or after a blank, never inside quotes or a
// value.
TEST(Scenario, CommentsAfterValuesAndInsideQuotes) {
  const blockhost::Scenario s = parse_scenario(
      "[setup]   # the settings\n"
      "runs = 2 # two\n"
      "[steps]\n"
      "1 $PfadDatei=\"a #b\"  # a text with a hash\n"
      "1 $PfadDatei=x#y\n");
  EXPECT_EQ(s.runs, 2);
  ASSERT_EQ(s.steps.tree().size(), 2u);
  // The hash inside the quotes has a blank before it and is still text, while the one after the
  // closing quote ends the line's content.
  EXPECT_EQ(s.steps.tree()[0].texts[0].second, "a #b");
  // No blank comes before this hash, so it belongs to the unquoted value.
  EXPECT_EQ(s.steps.tree()[1].texts[0].second, "x#y");
}

// What blockhost prints reads back: the exact form of a value (any 10 bytes, a signalling
// NaN too), ISO 8601 times with and without milliseconds, and a scenario with no [setup].
TEST(Scenario, ReadsWhatBlockhostPrints) {
  const blockhost::Scenario s = parse_scenario(
      "[setup]\nstart = 2026-12-21T08:00:00.250\nstate.3 = 0100000000000080FF7F\n"
      "[steps]\n1 IN0=0000000000000080FF3F IN1=1.5\n");
  EXPECT_EQ(s.start.iso_text(true), "2026-12-21T08:00:00.250");
  // The bytes run from the lowest to the highest, as an x87 extended value lies in memory: eight
  // of mantissa, then sign and exponent. The exponent is all ones, and the quiet bit below the
  // leading mantissa bit is clear, which makes it a signalling NaN.
  const blockhost::ValueBytes signalling = {0x01, 0, 0, 0, 0, 0, 0, 0x80, 0xFF, 0x7F};
  // Compared as bytes because a NaN is unequal to itself as a number, and because loading it as a
  // floating-point value could turn it into a quiet one. back() is state.3, since the default
  // instance preset comes before it.
  EXPECT_EQ(s.presets.back().value, signalling);
  // The 20 hex digits and a plain decimal may stand side by side in one step; the first spells out
  // the ten bytes of 1.
  EXPECT_EQ(s.steps.tree()[0].numbers, (Numbers{{"IN0", bytes_of(1)}, {"IN1", bytes_of(1.5L)}}));
  const blockhost::Scenario iso =
      parse_scenario("[setup]\nstart = 2026-12-21T23:59:50\n[steps]\n1\n");
  EXPECT_EQ(iso.start.text(), "Mon 2026-12-21 23:59:50");
  // Without [setup], every setting has its default.
  const blockhost::Scenario plain = parse_scenario("[steps]\n3 IN0=5\n");
  EXPECT_EQ(plain.period_ms, 1000);
  EXPECT_EQ(plain.runs, 1);
  EXPECT_EQ(plain.steps.cycles(), 3);
}

// A step's own time, as fuzz --scenario writes it, with or without milliseconds and in a
// repeat; first_timed_line finds the first by its line.
TEST(Scenario, StepsCarryATimeOfTheirOwn) {
  const blockhost::Scenario s = parse_scenario(
      "[steps]\n2 IN0=1\n1 @2026-12-21T23:59:58.500 IN0=5\nrepeat 2\n1 @2026-12-22T00:00:00\n"
      "end\n");
  // The timed flag tells whether time holds anything the scenario gave, so it is checked before
  // time is read.
  EXPECT_FALSE(s.steps.tree()[0].timed);
  ASSERT_TRUE(s.steps.tree()[1].timed);
  EXPECT_EQ(s.steps.tree()[1].time.iso_text(true), "2026-12-21T23:59:58.500");
  EXPECT_EQ(s.steps.tree()[1].numbers, (Numbers{{"IN0", bytes_of(5)}}));
  EXPECT_EQ(s.steps.tree()[2].group[0].time.iso_text(false), "2026-12-22T00:00:00");
  EXPECT_EQ(s.steps.first_timed_line(), 3);
  // The search goes into repeat groups and reports the line of the timed step, 3, not that of the
  // repeat around it, 2.
  EXPECT_EQ(
      parse_scenario("[steps]\nrepeat 2\n1 @2026-12-22T00:00:00\nend\n").steps.first_timed_line(),
      3);
  // Lines count from 1, so 0 is free to mean that no step has a time.
  EXPECT_EQ(parse_scenario("[steps]\n3 IN0=5\n").steps.first_timed_line(), 0);
}

TEST(Scenario, PeriodsInSecondsAndDefaults) {
  const blockhost::Scenario s = parse_scenario("[setup]\nperiod = 2s\n[steps]\n1\n");
  EXPECT_EQ(s.period_ms, 2000);
  EXPECT_EQ(s.runs, 1);
  EXPECT_EQ(s.clock, blockhost::ClockKind::kSimulated);
  EXPECT_FALSE(s.stop_on_failure);
  ASSERT_EQ(s.presets.size(), 1u);  // no instance given: slot 100 holds 1
  EXPECT_EQ(s.presets[0].slot, blockhost::kInstanceSlot);
  // The preset is there even when the scenario leaves instance out, so code that reads presets
  // must expect this entry first.
  EXPECT_EQ(s.presets[0].value, bytes_of(1));
}

TEST(Scenario, RejectsBadInputWithItsLineAndAClearMessage) {
  struct Case {
    const char* text;
    // The whole message, with its line number, so a change of wording in the parser has to be made
    // here too.
    const char* error;
  };
  const Case cases[] = {
      {"", "line 1: missing section [steps]"},
      {"[setup]\n", "line 2: missing section [steps]"},
      {"[setup]\n[steps]\n", "line 3: section [steps] has no steps"},
      {"runs = 2\n[setup]\n", "line 1: text before the first section: \"runs = 2\""},
      {"[setup]\n[stpes]\n", "line 2: unknown section [stpes] (expected [setup] or [steps])"},
      {"[setup]\n[setup]\n", "line 2: section [setup] appears twice"},
      {"[setup]\nspeed = 3\n[steps]\n1\n", "line 2: unknown setting \"speed\""},
      {"[setup]\nruns\n", "line 2: expected SETTING = VALUE, not \"runs\""},
      {"[setup]\ninstance = seven\n", "line 2: bad number \"seven\""},
      {"[setup]\nruns = 0\n", "line 2: runs needs a whole number of 1 or more, not \"0\""},
      {"[setup]\nruns = -1\n", "line 2: runs needs a whole number of 1 or more, not \"-1\""},
      // Numbers beyond what their setting holds are refused, never narrowed.
      {"[setup]\nruns = 4294967296\n", "line 2: runs is at most 2147483647"},
      {"[setup]\nstate-slots = 4294967297\n", "line 2: state-slots is at most 4096"},
      {"[setup]\nperiod = fast\n",
       "line 2: period needs a duration such as 250ms, 2s, 5min or 1h, not \"fast\""},
      {"[setup]\nperiod = 0ms\n",
       "line 2: period needs a duration such as 250ms, 2s, 5min or 1h, not \"0ms\""},
      {"[setup]\nperiod = 100000000000h\n",
       "line 2: period needs a duration such as 250ms, 2s, 5min or 1h, not \"100000000000h\""},
      {"[setup]\ncontrol-word = 1332\n",
       "line 2: control-word needs a 16-bit hex word such as 0x027F, not \"1332\""},
      {"[setup]\ncontrol-word = 0x10000\n",
       "line 2: control-word needs a 16-bit hex word such as 0x027F, not \"0x10000\""},
      {"[setup]\n[steps]\nrepeat 3\n1 IN0=1\n", "line 3: this repeat has no \"end\""},
      {"[setup]\n[steps]\n1 IN0=1\nend\n", "line 4: \"end\" without a \"repeat\""},
      {"[setup]\n[steps]\nrepeat 2\nend\n", "line 4: a repeat with no steps"},
      {"[setup]\n[steps]\nrepeat many\n1\nend\n",
       "line 3: repeat needs a whole number of 1 or more, not \"many\""},
      {"[setup]\nclock = sundial\n", "line 2: clock is simulated or wall, not \"sundial\""},
      {"[setup]\nstart = 2026-02-29 10:00:00\n",
       "line 2: start needs a date and time as 2026-12-21 23:59:50 or 2026-12-21T23:59:50, not "
       "\"2026-02-29 10:00:00\""},
      {"[setup]\nstart = 2026-12-21\n",
       "line 2: start needs a date and time as 2026-12-21 23:59:50 or 2026-12-21T23:59:50, not "
       "\"2026-12-21\""},
      {"[setup]\nstart = 2026-12-21T08:00:00.5\n",
       "line 2: start needs a date and time as 2026-12-21 23:59:50 or 2026-12-21T23:59:50, not "
       "\"2026-12-21T08:00:00.5\""},
      {"[setup]\nstart = 2026-12-21X08:00:00\n",
       "line 2: start needs a date and time as 2026-12-21 23:59:50 or 2026-12-21T23:59:50, not "
       "\"2026-12-21X08:00:00\""},
      {"[setup]\n[steps]\n1 IN0=0000000000000080FF3\n",
       "line 3: bad number \"0000000000000080FF3\" for pin \"IN0\""},
      {"[setup]\non-failure = maybe\n", "line 2: on-failure is stop or continue, not \"maybe\""},
      {"[setup]\nconfigure = 1\n", "line 2: configure is yes or no, not \"1\""},
      {"[setup]\nstate.x = 1\n", "line 2: state slot \"x\" is not a slot number"},
      {"[setup]\nstate-slots = 50\ninstance = 7\n[steps]\n1\n",
       "line 3: state slot 100 lies beyond state-slots = 50"},
      {"[setup]\n[steps]\nten IN0=5\n",
       "line 3: a step needs a whole number of 1 or more, not \"ten\""},
      {"[setup]\n[steps]\n1 IN0\n", "line 3: expected PIN=VALUE, not \"IN0\""},
      {"[setup]\n[steps]\n1 =5\n", "line 3: expected PIN=VALUE, not \"=5\""},
      {"[setup]\n[steps]\n1 IN0=high\n", "line 3: bad number \"high\" for pin \"IN0\""},
      {"[setup]\n[steps]\n1 IN0=1e99999\n", "line 3: bad number \"1e99999\" for pin \"IN0\""},
      {"[setup]\n[steps]\n1 $PfadDatei=\"open\n", "line 3: a quoted text has no closing quote"},
      {"[steps]\n1 @2026-12-21\n",
       "line 2: bad time \"@2026-12-21\" (expected @YYYY-MM-DDTHH:MM:SS, with .mmm if needed)"},
      {"[steps]\n1 @2026-12-21T08:00:00 @2026-12-21T08:00:01\n",
       "line 2: a step has one time, not two"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    try {
      parse_scenario(c.text);
      // Reached when nothing was thrown, which would otherwise pass unnoticed. It does not end the
      // test, so the remaining cases still run.
      ADD_FAILURE() << "accepted";
    } catch (const ScenarioError& e) {
      // Compares the characters; EXPECT_EQ on two char pointers would compare their addresses.
      EXPECT_STREQ(e.what(), c.error);
    }
  }
}

// Hostile scenarios end with a message naming the line: nesting beyond the limit, binary
// junk and a megabyte value, shown escaped and cut.
TEST(Scenario, HostileInputEndsWithAReadableMessage) {
  std::string deep = "[setup]\n[steps]\n";
  for (int i = 0; i < 101; ++i) deep += "repeat 2\n";
  // The zero byte is appended as a character of its own, since building the string from one
  // literal would stop at it.
  const std::string junk = std::string("[setup]\nclock = \x01\x7F") + '\0' + "x\n";
  const std::string huge = "[setup]\nclock = " + std::string(1000000, 'a') + "\n";
  struct Case {
    // Strings rather than char pointers, so that the zero byte in junk does not cut the text
    // short.
    std::string text, error;
  };
  const Case cases[] = {
      {deep, "line 103: repeats nest at most 100 deep"},
      {junk, "line 2: clock is simulated or wall, not \"\\x01\\x7F\\x00x\""},
      {huge, "line 2: clock is simulated or wall, not \"" + std::string(60, 'a') +
                 "\" (cut, 1000000 bytes in all)"},
  };
  for (const Case& c : cases) {
    try {
      parse_scenario(c.text);
      // Names the case by its expected error, because the text may be a megabyte long.
      ADD_FAILURE() << "accepted: " << c.error;
    } catch (const ScenarioError& e) {
      EXPECT_EQ(std::string(e.what()), c.error);
    }
  }
}

// What a user types by hand: a byte order mark from a Windows editor, blanks around "=",
// periods in minutes and hours, a control word, and repeated groups of steps.
TEST(Scenario, AcceptsByteOrderMarkBlanksUnitsControlWordAndRepeats) {
  const blockhost::Scenario s = parse_scenario(
      "\xEF\xBB\xBF[setup]\n"
      "period = 5min\n"
      "control-word = 0x027f\n"
      "[steps]\n"
      "2 IN0 = 5  $PfadDatei= \"a = b\" EN_Abschn =-1\n"
      "repeat 400\n"
      "  86399 /0/1-RST=5\n"
      "  repeat 2\n"
      "    1 /0/1-RST = 2\n"
      "  end\n"
      "end\n"
      "3\n");
  EXPECT_EQ(s.period_ms, 300000);
  EXPECT_EQ(s.control_word, 0x027F);
  ASSERT_EQ(s.steps.tree().size(), 3u);
  // A step keeps numbers and texts in two lists, each in the order written. That the text stood
  // between the two numbers on the line is not kept.
  EXPECT_EQ(s.steps.tree()[0].numbers,
            (Numbers{{"IN0", bytes_of(5)}, {"EN_Abschn", bytes_of(-1)}}));
  EXPECT_EQ(s.steps.tree()[0].texts,
            (std::vector<std::pair<std::string, std::string>>{{"$PfadDatei", "a = b"}}));
  // A named copy, so that the reference taken from it on the next line stays valid to the end of
  // the test.
  const std::vector<blockhost::Step> tree = s.steps.tree();
  const blockhost::Step& days = tree[1];
  EXPECT_EQ(days.line, 6);
  EXPECT_EQ(days.repeat, 400);
  ASSERT_EQ(days.group.size(), 2u);
  EXPECT_EQ(days.group[1].repeat, 2);
  EXPECT_EQ(days.group[1].group.at(0).numbers[0].second, bytes_of(2));
  // The inner repeat gives 2 cycles, so one outer round has 86399 + 2 = 86401. The whole is 2 +
  // 400 * 86401 + 3 = 34560405.
  EXPECT_EQ(s.steps.cycles(), 2 + 400 * (86399 + 2) + 3);

  EXPECT_EQ(parse_scenario("[setup]\nperiod = 2h\n[steps]\n1\n").period_ms, 7200000);
  EXPECT_EQ(parse_scenario("[setup]\n[steps]\n1\n").control_word, 0x037F);
  // Repeats multiply quickly: the count saturates instead of overflowing.
  EXPECT_EQ(parse_scenario("[setup]\n[steps]\nrepeat 999999999999999\n"
                           "repeat 999999999999999\n1\nend\nend\n")
                .steps.cycles(),
            blockhost::kManyCycles);
  // Blanks before "=" join only a pin and its value, never the cycle count.
  EXPECT_THROW(parse_scenario("[setup]\n[steps]\n1 =5\n"), ScenarioError);
}

TEST(Scenario, UnknownPinsAreNamedWithTheirLine) {
  // Parsing accepts both pins, because it knows nothing of the block; only check_pins, given the
  // block's pin names, can refuse one.
  const blockhost::Scenario s = parse_scenario("[setup]\n[steps]\n1 IN0=5\n1 $Pfad=x\n");
  try {
    blockhost::check_pins(s, {"IN0", "$PfadDatei"});
    ADD_FAILURE() << "accepted";
  } catch (const ScenarioError& e) {
    // Names must match in full: $Pfad is refused although it is the beginning of $PfadDatei.
    EXPECT_STREQ(e.what(), "line 4: unknown input pin \"$Pfad\" (the block has IN0, $PfadDatei)");
  }
  EXPECT_NO_THROW(blockhost::check_pins(parse_scenario("[setup]\n[steps]\n1 IN0=1\n"), {"IN0"}));
  // Pins inside a repeat group are checked too.
  try {
    blockhost::check_pins(parse_scenario("[setup]\n[steps]\nrepeat 2\n1 IN9=1\nend\n"), {"IN0"});
    ADD_FAILURE() << "accepted";
  } catch (const ScenarioError& e) {
    EXPECT_STREQ(e.what(), "line 4: unknown input pin \"IN9\" (the block has IN0)");
  }
}

// The steps as bytes (what a block process is handed) play back as they were written: every
// step's line, cycles, time and changes, repeats played out, a value of the value table and
// one beyond it (every step a number of its own), texts and the setup around them.
TEST(Scenario, StepsReadBackFromTheirBytesAsWritten) {
  std::string text = "[setup]\nstate.7 = 3\ncontrol-word = 0x1332\n[steps]\n";
  for (int i = 0; i < 5000; ++i) text += "1 x=" + std::to_string(i) + ".5\n";
  text +=
      "repeat 3\n  2 @2026-12-21T10:00:00.250 $t=\"a b\" x=1\n  repeat 2\n    1 y=-0\n  end\nend\n";
  text += "4 x=inf\n";
  const blockhost::Scenario written = parse_scenario(text);
  std::string bytes;
  blockhost::append_scenario_bytes(written, &bytes);
  const blockhost::Scenario read = blockhost::scenario_over(bytes);
  EXPECT_EQ(read.control_word, 0x1332);
  ASSERT_EQ(read.presets.size(), 2u);  // the instance number and state.7
  EXPECT_EQ(read.presets[1].value, bytes_of(3));
  // Each of the three outer rounds has the 2 cycles of the timed step and 2 rounds of the
  // one-cycle step, so the total is 5000 + 12 + 4 = 5016.
  EXPECT_EQ(read.steps.cycles(), 5000 + 3 * (2 + 2) + 4);
  EXPECT_EQ(read.steps.first_timed_line(), 5006);
  // The .250 of the one timed step is enough to make this true.
  EXPECT_TRUE(read.steps.timed_milliseconds());
  // One step as it was played, with its changes as text, so that two programs can be compared
  // without looking at how they store values.
  struct Played {
    int line;
    long long cycles;
    std::string changes;
  };
  const auto played = [](const blockhost::StepProgram& program) {
    std::vector<Played> out;
    program.play([&](const blockhost::ProgramStep& step) {
      std::string changes = step.timed ? step.time.iso_text(true) : "";
      // Numbers and texts arrive through separate callbacks. Both give the pin as an index into
      // pins() of the same program, so an index must not be looked up in another one.
      program.for_each_change(
          step,
          [&](unsigned pin, const uint8_t* value) {
            blockhost::ValueBytes bytes;
            // The callback gets a bare pointer to the value's bytes, and the length comes from
            // ValueBytes.
            std::copy(value, value + bytes.size(), bytes.begin());
            changes += " " + program.pins()[pin] + "=" + blockhost::format_number(bytes);
          },
          [&](unsigned pin, std::string_view t) {
            changes += " " + program.pins()[pin] + "=" + std::string(t);
          });
      out.push_back({step.line, step.cycles, changes});
      return true;
    });
    return out;
  };
  const std::vector<Played> steps = played(read.steps);
  // Play yields an entry for each round, not one for each line: an outer round gives the timed
  // step and two of the inner step, so there are 5000 + 9 + 1 = 5010.
  ASSERT_EQ(steps.size(), 5000u + 3 * 3 + 1);
  EXPECT_EQ(steps[0].line, 5);
  EXPECT_EQ(steps[0].changes, " x=0.5");
  EXPECT_EQ(steps[4999].changes, " x=4999.5") << "beyond the value table";
  for (int pass = 0; pass < 3; ++pass) {
    // Each outer round takes three entries, so the timed step is at 5000, 5003 and 5006, with the
    // two inner steps right after it.
    const Played& timed = steps[5000 + pass * 3];
    EXPECT_EQ(timed.line, 5006);
    EXPECT_EQ(timed.cycles, 2);
    // The line has $t before x, but the numbers are handed out before the texts, so x comes first
    // here.
    EXPECT_EQ(timed.changes, "2026-12-21T10:00:00.250 x=1 $t=a b");
    EXPECT_EQ(steps[5001 + pass * 3].line, 5008);
    // The sign of a negative zero survives the way through the bytes; comparing numbers would not
    // show its loss, as -0 equals 0.
    EXPECT_EQ(steps[5002 + pass * 3].changes, " y=-0");
  }
  EXPECT_EQ(steps.back().line, 5011);
  EXPECT_EQ(steps.back().changes, " x=inf");
  // And the same as the program that was written.
  const std::vector<Played> original = played(written.steps);
  // Fatal, because the loop below uses the size of one list to index both.
  ASSERT_EQ(original.size(), steps.size());
  for (std::size_t i = 0; i < steps.size(); ++i) EXPECT_EQ(original[i].changes, steps[i].changes);
}

TEST(CivilTime, StepsAcrossMidnightMonthsLeapDaysAndBack) {
  struct Case {
    CivilTime from;
    long long ms;
    const char* text;
  };
  // The first case carries 500 ms through seconds, minutes and hours into the next day. 2024 has a
  // 29 February, while 2100 has none, being divisible by 100 but not by 400. The last adds 10000
  // hours, which is 416 days and 16 hours; in milliseconds that is beyond 32 bits, hence the LL on
  // the first factor.
  const Case cases[] = {
      {{2026, 12, 21, 23, 59, 59, 500}, 500, "Tue 2026-12-22 00:00:00"},
      {{2026, 12, 31, 23, 59, 59, 0}, 1000, "Fri 2027-01-01 00:00:00"},
      {{2024, 2, 28, 12, 0, 0, 0}, 86400000, "Thu 2024-02-29 12:00:00"},
      {{2100, 2, 28, 12, 0, 0, 0}, 86400000, "Mon 2100-03-01 12:00:00"},
      {{2026, 12, 21, 0, 0, 0, 0}, -1, "Sun 2026-12-20 23:59:59"},
      {{2026, 12, 21, 8, 0, 0, 0}, 10000LL * 3600 * 1000, "Fri 2028-02-11 00:00:00"},
  };
  // text() leaves out the milliseconds, so one millisecond before midnight reads as 23:59:59.
  for (const Case& c : cases) EXPECT_EQ(c.from.plus(c.ms).text(), c.text);
  // Days of the week count from Sunday as 0. The extra parentheses keep the macro from taking the
  // commas between the braces as separators of its own arguments.
  EXPECT_EQ((CivilTime{2026, 12, 21, 0, 0, 0, 0}.day_of_week()), 1);  // a Monday
  EXPECT_EQ((CivilTime{1970, 1, 1, 0, 0, 0, 0}.day_of_week()), 4);
  // This date lies before 1970, so the weekday has to come out right for days before that year as
  // well.
  EXPECT_EQ((CivilTime{1601, 1, 1, 0, 0, 0, 0}.day_of_week()), 1);
}

}  // namespace
