// What every blockhost command shares: the version, usage errors and help, load errors,
// and the time limit on every load, unload and export call.
#include <cstdio>
#include <iterator>

#include "blockhost_support.h"

namespace test {
namespace {

// Every shipped binary carries the project version in its version resource, read back as
// Windows reads it; blockhost prints it and shows a block's.
TEST_F(Blockhost, TheBinariesCarryTheProjectVersion) {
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

// A block that never returns from its entry routine at load or at unload, or from an
// export: every command that makes that call names it and ends with exit status 1 soon
// after the limit, instead of hanging. info makes only the load, the pin queries and the
// unload. fuzz names an export's hang under each control word, and stops at a load's.
TEST_F(Blockhost, ACallThatNeverReturnsEndsEveryCommandAtTheTimeout) {
  struct Case {
    const char* dll;
    const char* hung;                                           // what did not return
    std::vector<std::pair<const char*, const char*>> commands;  // command, where it hung
    std::size_t fuzz_reports = 1;  // one per control word when it hangs in a call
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
       {{"check", "check under 0x027F"}, {"run", "run 1"}, {"fuzz", "fuzz call "}},
       3},
      {"faulty_hang.dll",
       "Calculate",
       {{"check", "check under 0x027F"}, {"run", "run 1, cycle 1"}, {"fuzz", "fuzz call "}},
       3},
      {"faulty_hang_in_simstop.dll",
       "SimStop",
       {{"check", "check under 0x027F"}, {"run", "run 1"}, {"fuzz", "fuzz call "}},
       3},
      {"faulty_hang_in_configure.dll",
       "Configure",
       {{"check", "check under 0x027F"}, {"run", "run 1"}, {"fuzz", "fuzz call "}},
       3},
  };
  // Each block's commands run on a thread of their own, side by side with the other blocks'.
  std::vector<std::vector<Invocation>> calls;
  for (const Case& c : cases) {
    calls.emplace_back();
    for (const auto& [command, where] : c.commands) {
      const std::string run_input = std::string(command) == "run" ? " -" : "";
      calls.back().push_back(
          {std::string(command) + " --timeout 1 " + quoted(dll_path(c.dll)) + run_input,
           "[setup]\nconfigure = yes\n[steps]\n3 in=1\n"});
    }
  }
  const std::vector<std::vector<Outcome>> outcomes = blockhost_side_by_side(calls);
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    const Case& c = cases[i];
    for (std::size_t j = 0; j < c.commands.size(); ++j) {
      const auto& [command, where] = c.commands[j];
      SCOPED_TRACE(::testing::Message() << command << " " << c.dll);
      const Outcome& outcome = outcomes[i][j];
      EXPECT_EQ(outcome.status, 1u);
      const std::vector<std::string> reported = lines_with(outcome.err, "did not return");
      ASSERT_EQ(reported.size(), std::string(command) == "fuzz" ? c.fuzz_reports : 1u)
          << outcome.err;
      EXPECT_EQ(
          reported[0].rfind(
              "blockhost: " + std::string(c.hung) + " did not return within 1 s (" + where, 0),
          0u)
          << reported[0];
      // Below the default limit of 10 s, which one hang alone would take had the command
      // not applied --timeout 1 (a busy host makes the processes' starts slow).
      EXPECT_LT(outcome.elapsed_ms, 10000u);
    }
  }
  const Outcome check = blockhost("check --timeout 1 " + quoted(dll_path("faulty_hang.dll")));
  EXPECT_TRUE(has_line(check.out,
                       "FAIL  timeout      every export call returns within the time limit: "
                       "Calculate did not return within 1 s (check under 0x027F), expected a "
                       "return"))
      << check.out;
}

// The loader's reason in words (naming a DLL it imports that is not found), and a hint when
// the arguments come the wrong way round.
TEST_F(Blockhost, LoadErrorsSayWhy) {
  const std::string scenario = temp("plain.scenario");
  write_file(scenario, "[setup]\n[steps]\n1\n");
  const std::string missing = temp("missing.dll");
  const Outcome not_found = blockhost("run " + quoted(missing) + " " + quoted(scenario));
  EXPECT_EQ(not_found.status, 2u);
  EXPECT_EQ(not_found.err, "blockhost: cannot load " + missing + ": not found\n");
  const Outcome not_a_dll = blockhost("run " + quoted(scenario) + " " + quoted(scenario));
  EXPECT_EQ(not_a_dll.err, "blockhost: cannot load " + scenario + ": not a 32-bit Windows DLL\n");
  const Outcome swapped =
      blockhost("run " + quoted(scenario) + " " + quoted(dll_path("temrix.dll")));
  EXPECT_EQ(swapped.status, 2u);
  EXPECT_NE(swapped.err.find("the arguments look swapped"), std::string::npos) << swapped.err;
  // A DLL it imports that the search path does not hold is named, for every command.
  const std::string needs = dll_path("faulty_missing_dependency.dll");
  for (const char* command : {"info ", "check ", "fuzz "}) {
    const Outcome missing_dependency = blockhost(command + quoted(needs));
    EXPECT_EQ(missing_dependency.status, 2u) << command;
    EXPECT_EQ(missing_dependency.err,
              "blockhost: cannot load " + needs +
                  ": a DLL it imports is not found: absent_dependency.dll\n")
        << command;
  }
  DeleteFileA(scenario.c_str());
}

TEST_F(Blockhost, UsageErrorsAndHelp) {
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

// A block failure whose record points at memory that cannot be read, or claims a length of
// nearly 2 GB, is reported as such with its pointer and length, by run and by check; it
// never takes blockhost down.
TEST_F(Blockhost, AFailureWithAnUnreadableOrAbsurdMessageIsReportedNotFollowed) {
  struct Case {
    const char* dll;
    std::string shown;  // the message as reported
  };
  const Case cases[] = {
      {"faulty_bad_message.dll", "(an unreadable failure message at 0x00000010, 12 bytes)"},
      {"faulty_huge_message.dll", "(a failure message too long at 0x"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.dll);
    const Outcome run =
        blockhost("run " + quoted(dll_path(c.dll)) + " -", "[setup]\n[steps]\n1 in=1\n");
    EXPECT_EQ(run.status, 1u);
    EXPECT_NE(run.err.find("Calculate failed: " + c.shown), std::string::npos) << run.err;
    const Outcome check = blockhost("check -q " + quoted(dll_path(c.dll)));
    EXPECT_EQ(check.status, 1u);
    EXPECT_NE(check.out.find("raised the block failure (0xE0424C4B) \"" + c.shown),
              std::string::npos)
        << check.out;
  }
}

// A Calculate that changes one of EBX, ESI, EDI and EBP, or returns with the direction flag
// set: check (text, JSON and JUnit), run and fuzz each name the register with the value the
// host put in and the value the call left, or the flag, and exit 1.
TEST_F(Blockhost, EachRegisterOfTheContractIsNamedWhenABlockChangesIt) {
  struct Case {
    const char* dll;
    std::string named;
  };
  const auto changed = [](int i) {
    char text[64];
    std::snprintf(text, sizeof text, "changed %s from 0x%08lX to 0x12345678",
                  importer::kCalleeSavedNames[i],
                  static_cast<unsigned long>(importer::kCalleeSavedSentinels[i]));
    return std::string(text);
  };
  const Case cases[] = {
      {"faulty_change_ebx.dll", changed(0)},          {"faulty_change_esi.dll", changed(1)},
      {"faulty_change_edi.dll", changed(2)},          {"faulty_change_ebp.dll", changed(3)},
      {"faulty_direction_flag.dll", "set on return"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.dll);
    const std::string dll = quoted(dll_path(c.dll));
    const std::string junit = temp("report.xml");
    const Outcome text = blockhost("check -q --junit " + quoted(junit) + " " + dll);
    EXPECT_EQ(text.status, 1u);
    // The export's own calls and the working path name it.
    const std::vector<std::string> failed = lines_with(text.out, "FAIL");
    ASSERT_EQ(failed.size(), 2u) << text.out;
    for (const std::string& line : failed)
      EXPECT_NE(line.find(c.named), std::string::npos) << text.out;
    EXPECT_EQ(failed[1].rfind("FAIL  working path ", 0), 0u) << text.out;
    EXPECT_NE(read_file(junit).find(c.named), std::string::npos);
    const Outcome json = blockhost("check --json " + dll);
    EXPECT_EQ(json.status, 1u);
    EXPECT_NE(json.out.find(c.named), std::string::npos) << json.out;
    const std::string broken =
        c.named == "set on return" ? "returned with the direction flag set" : c.named;
    const Outcome run = blockhost("run " + dll + " -", "[setup]\n[steps]\n2 in=1\n");
    EXPECT_EQ(run.status, 1u);
    EXPECT_NE(run.err.find("contract broken: Calculate " + broken), std::string::npos) << run.err;
    const Outcome fuzz = blockhost("fuzz --calls 20 " + dll);
    EXPECT_EQ(fuzz.status, 1u);
    EXPECT_NE(fuzz.out.find("Calculate in run 1, cycle 1): " + broken), std::string::npos)
        << fuzz.out;
  }
}

// A block that writes one byte past its outputs, its state array or its text buffer, a text
// through the entry of a numeric pin (which points at no buffer), or a pin name on past the
// 256-byte name buffer: check (text, JSON and JUnit), run and fuzz
// each name the export, the array and where, and exit 1; the host's memory stays whole.
TEST_F(Blockhost, EachWritePastABufferIsNamedInEveryCommand) {
  struct Case {
    const char* dll;
    std::string export_name, wrote;  // each command names both, on one line
  };
  const Case cases[] = {
      {"faulty_past_the_outputs.dll", "Calculate",
       "wrote byte 0 after the end of the outputs (slot 2)"},
      {"faulty_past_the_state.dll", "Calculate",
       "wrote byte 0 after the end of the state array (slot 256)"},
      {"faulty_past_a_text_buffer.dll", "CalculateEx",
       "wrote byte 0 after the end of text buffer 2"},
      {"faulty_past_the_name_buffer.dll", "InputName",
       "wrote byte 0 after the end of the name buffer"},
      {"faulty_numeric_text_entry.dll", "CalculateEx",
       "wrote byte 0 of text entry 0 (no text output)"},
  };
  const auto named = [](const std::string& text, const Case& c) {
    const std::vector<std::string> lines = lines_with(text, c.wrote);
    return !lines.empty() && lines[0].find(c.export_name) != std::string::npos;
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.dll);
    const std::string dll = quoted(dll_path(c.dll));
    const std::string junit = temp("report.xml");
    const Outcome text = blockhost("check -q --junit " + quoted(junit) + " " + dll);
    EXPECT_EQ(text.status, 1u);
    const std::string item = c.export_name + std::string(13 - c.export_name.size(), ' ') +
                             "writes only inside its arrays and buffers";
    const std::vector<std::string> failed = lines_with(text.out, "FAIL  " + item);
    ASSERT_EQ(failed.size(), 1u) << text.out;
    EXPECT_NE(failed[0].find(": " + c.wrote), std::string::npos) << failed[0];
    EXPECT_NE(read_file(junit).find("message=\"" + c.wrote), std::string::npos);
    const Outcome json = blockhost("check --json " + dll);
    EXPECT_EQ(json.status, 1u);
    EXPECT_NE(json.out.find("\"observed\": \"" + c.wrote), std::string::npos) << json.out;
    const Outcome run = blockhost("run --csv " + dll + " -", "[setup]\n[steps]\n2 in=1\n");
    EXPECT_EQ(run.status, 1u);
    EXPECT_NE(run.err.find("contract broken: " + c.export_name + " " + c.wrote), std::string::npos)
        << run.err;
    // A text without its NUL inside the buffer is shown up to the buffer's end.
    for (const auto& row : csv_rows(run.out)) {
      if (row.count("$text") && std::string(c.dll) == "faulty_past_a_text_buffer.dll") {
        EXPECT_EQ(row.at("$text"), std::string(256, 'x'));
      }
    }
    const Outcome fuzz = blockhost("fuzz --calls 20 " + dll);
    EXPECT_EQ(fuzz.status, 1u);
    EXPECT_TRUE(named(fuzz.out, c)) << fuzz.out;
  }
  const Outcome info = blockhost("info " + quoted(dll_path("faulty_past_the_name_buffer.dll")));
  EXPECT_EQ(info.status, 1u);
  EXPECT_TRUE(has_line(info.err,
                       "blockhost: contract broken: InputName wrote byte 0 after the end of the "
                       "name buffer (index 0)"))
      << info.err;
}

// A stack overflow uses up the stack's guard page: every overflow after the first must still
// be reported as one (not as a call that never returns), in run and in fuzz.
TEST_F(Blockhost, EveryStackOverflowIsReportedAsOne) {
  const std::string dll = quoted(dll_path("faulty_stack_overflow.dll"));
  const Outcome run = blockhost("run --timeout 5 " + dll + " -", "[setup]\n[steps]\n3 in=1\n");
  EXPECT_EQ(run.status, 1u);
  EXPECT_TRUE(has_line(run.err,
                       "blockhost: run 1, cycle 1: Calculate raised stack overflow "
                       "(0xC00000FD)"))
      << run.err;
  EXPECT_TRUE(has_line(run.err,
                       "blockhost: the same failure 2 more times, the last in run 1, "
                       "cycle 3"))
      << run.err;
  EXPECT_EQ(lines_with(run.err, "did not return"), std::vector<std::string>{});
  const Outcome fuzz = blockhost("fuzz --timeout 5 --calls 20 " + dll);
  EXPECT_EQ(fuzz.status, 1u);
  EXPECT_NE(fuzz.out.find("raised stack overflow (0xC00000FD)"), std::string::npos) << fuzz.out;
  EXPECT_EQ(lines_with(fuzz.err, "did not return"), std::vector<std::string>{});
}

// A call that returns with an unmasked x87 exception pending (its last instruction divided
// by zero under 0x1332) is named by check, by run (in the row's status too) and by fuzz.
TEST_F(Blockhost, AnExceptionLeftPendingIsNamed) {
  const std::string dll = quoted(dll_path("faulty_pending_exception.dll"));
  const std::string pending = "an x87 exception pending (zero divide)";
  const Outcome check = blockhost("check -q " + dll);
  EXPECT_EQ(check.status, 1u);
  EXPECT_TRUE(has_line(check.out,
                       "FAIL  Calculate    no x87 exception pending (0x027F, 0x037F, "
                       "0x1332): " +
                           pending + ", expected none (under 0x1332)"))
      << check.out;
  const Outcome run =
      blockhost("run --csv " + dll + " -", "[setup]\ncontrol-word = 0x1332\n[steps]\n1 in=1\n");
  EXPECT_EQ(run.status, 1u);
  const auto rows = csv_rows(run.out);
  ASSERT_EQ(rows.size(), 1u) << run.out;
  // The faulting block leaves its quotient on the register stack too: both are named.
  EXPECT_EQ(rows[0].at("status"), "left " + pending + "; left values on the x87 register stack");
  EXPECT_NE(run.err.find("contract broken: Calculate left " + pending), std::string::npos)
      << run.err;
  const Outcome fuzz = blockhost("fuzz --calls 20 " + dll);
  EXPECT_EQ(fuzz.status, 1u);
  EXPECT_NE(fuzz.out.find("under 0x1332, Calculate in run 1, cycle 1): left " + pending),
            std::string::npos)
      << fuzz.out;
}

}  // namespace
}  // namespace test
