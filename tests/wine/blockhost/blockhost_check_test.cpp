// blockhost check: the contract checker, on the shipped blocks and on broken ones.
#include "blockhost_support.h"

namespace test {
namespace {

TEST_F(Blockhost, CheckPassesOnBothBlocks) {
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

TEST_F(Blockhost, CheckNamesEveryFaultOfABrokenBlock) {
  const Outcome check = blockhost("check " + quoted(dll_path("broken_block.dll")));
  EXPECT_EQ(check.status, 1u);
  const std::string expected_failures[] = {
      "FAIL  SimStart     ESP after return (0x027F, 0x037F, 0x1332): 12 bytes removed (declared "
      "stdcall without regparm(3) in C, or stdcall instead of register in Pascal? the contract "
      "passes the first three arguments in EAX, EDX "
      "and ECX), expected 0 (under 0x027F)",
      "FAIL  Calculate    control word unchanged (0x027F, 0x037F, 0x1332): 0x0C7F after the call, "
      "expected 0x027F (under 0x027F)",
      "FAIL  InputName    names written as length + 1 bytes: 4 bytes written, length byte 2, "
      "expected 3 bytes written (index 0)",
      "FAIL  working path ESP after return (0x027F, 0x037F, 0x1332): 12 bytes removed (declared "
      "stdcall without regparm(3) in C, or stdcall instead of register in Pascal? the contract "
      "passes the first three arguments in EAX, EDX "
      "and ECX), expected 0 (under 0x027F, in SimStart)",
      "FAIL  working path control word unchanged (0x027F, 0x037F, 0x1332): 0x0C7F after the "
      "call, expected 0x027F (under 0x027F, Calculate in cycle 1)",
  };
  for (const std::string& line : expected_failures)
    EXPECT_TRUE(has_line(check.out, line)) << line << "\n" << check.out;
  EXPECT_TRUE(has_line(check.out, "PASS  OutputName   names written as length + 1 bytes"));
  // The name one byte too long is the same with the upper bits of EAX set: only its own
  // item fails.
  EXPECT_TRUE(has_line(check.out, "PASS  InputName    upper bits of EAX ignored"));
  EXPECT_TRUE(has_line(check.out, "PASS  SimStop      ESP after return (0x027F, 0x037F, 0x1332)"));
  // Only the failures, and the verdict as the last line.
  const Outcome quiet = blockhost("check -q " + quoted(dll_path("broken_block.dll")));
  EXPECT_EQ(quiet.status, 1u);
  EXPECT_EQ(lines_with(quiet.out, "PASS").size(), 0u) << quiet.out;
  EXPECT_EQ(lines_with(quiet.out, "FAIL").size(), 5u) << quiet.out;
  EXPECT_EQ(quiet.out.substr(quiet.out.rfind('\n', quiet.out.size() - 2) + 1),
            dll_path("broken_block.dll") + ": 100 checks, 5 failed\n");
}

// An ordinary input must not trap under 0x1332: a Calculate whose 0/0 is masked under the
// other words fails there. A library that cannot be loaded is an error, not "0 checks".
TEST_F(Blockhost, CheckRunsUnderTheTrappingWordAndRefusesWhatDoesNotLoad) {
  const Outcome trap = blockhost("check -q " + quoted(dll_path("faulty_trap.dll")));
  EXPECT_EQ(trap.status, 1u);
  EXPECT_EQ(lines_with(trap.out, "FAIL"),
            (std::vector<std::string>{
                "FAIL  Calculate    returns without an exception (0x027F, 0x037F, 0x1332): raised "
                "x87 invalid operation (0xC0000090), expected no exception (under 0x1332)"}))
      << trap.out;
  const std::string missing = temp("missing.dll");
  for (const char* command : {"check ", "check --json ", "info ", "fuzz "}) {
    SCOPED_TRACE(command);
    const Outcome outcome = blockhost(command + quoted(missing));
    EXPECT_EQ(outcome.status, 2u);
    EXPECT_EQ(outcome.out, "");
    EXPECT_EQ(outcome.err, "blockhost: cannot load " + missing + ": not found\n");
  }
}

// A JUnit file that cannot be written (its path names a folder) is no report: exit status 2
// with the file named, whatever the checks found.
TEST_F(Blockhost, CheckFailsWhenItsJunitFileCannotBeWritten) {
  const std::string folder = temp("junit");
  CreateDirectoryA(folder.c_str(), nullptr);
  const Outcome outcome =
      blockhost("check -q --junit " + quoted(folder) + " " + quoted(dll_path("temrix.dll")));
  EXPECT_EQ(outcome.status, 2u);
  EXPECT_EQ(lines_with(outcome.err, "cannot write"),
            std::vector<std::string>{"blockhost: cannot write " + folder});
}

// A required export that the block has only under its decorated name (a DLL linked without
// a .def file) is a failed check with a hint at the .def file, in the text, the JSON and
// the JUnit report alike, and the counts agree with the exit status.
TEST_F(Blockhost, CheckFailsADecoratedExportWithAHint) {
  const std::string dll = quoted(dll_path("faulty_decorated.dll"));
  const std::string failure =
      "missing NumInputs (exported as NumInputs@0: a .def file line \"NumInputs = "
      "NumInputs@0\" gives the undecorated name)";
  const Outcome text = blockhost("check -q " + dll);
  EXPECT_EQ(text.status, 1u);
  EXPECT_EQ(lines_with(text.out, "FAIL"),
            std::vector<std::string>{"FAIL  exports      interface exports present: " + failure +
                                     ", expected all present"});
  // The input names cannot be checked without their count.
  EXPECT_EQ(
      lines_with(text.out, "SKIP"),
      (std::vector<std::string>{"SKIP  InputName    names written as length + 1 bytes: not run",
                                "SKIP  InputName    nothing written beyond the pin count: not run",
                                "SKIP  InputName    upper bits of EAX ignored: not run"}));
  EXPECT_NE(text.out.find(" checks, 1 failed, 3 skipped\n"), std::string::npos) << text.out;
  EXPECT_EQ(text.err, "");
  const std::string junit = temp("report.xml");
  const Outcome json = blockhost("check --json --junit " + quoted(junit) + " " + dll);
  EXPECT_EQ(json.status, 1u);
  EXPECT_NE(json.out.find("missing NumInputs (exported as NumInputs@0"), std::string::npos)
      << json.out;
  EXPECT_NE(json.err.find(" checks, 1 failed, 3 skipped"), std::string::npos) << json.err;
  EXPECT_NE(json.out.find("\"skipped\": 3}"), std::string::npos) << json.out;
  const std::string xml = read_file(junit);
  EXPECT_NE(xml.find(" failures=\"1\" skipped=\"3\""), std::string::npos) << xml;
}

// A name written without its length byte, or a write far past the name buffer, is told as
// it is: no fill byte shown as a length, the fault placed against the buffer; the same with
// the upper bits of EAX set, so that item passes.
TEST_F(Blockhost, CheckTellsHowANameWasWrittenWrong) {
  const Outcome text = blockhost("check -q " + quoted(dll_path("faulty_names.dll")));
  EXPECT_EQ(text.status, 1u);
  EXPECT_EQ(lines_with(text.out, "FAIL"),
            (std::vector<std::string>{
                "FAIL  InputName    names written as length + 1 bytes: 3 bytes written, no "
                "length byte, expected a length byte and as many bytes of name (index 0)",
                "FAIL  OutputName   names written as length + 1 bytes: raised access violation "
                "(0xC0000005) writing byte 7936 after the end of the 256-byte name buffer, "
                "expected a length byte and as many bytes of name (index 1)"}))
      << text.out;
}

// A library without any cycle function is told the .def line with the decorated name a
// compiler gives the first of them.
TEST_F(Blockhost, CheckGivesAMissingCycleFunctionItsDefLine) {
  const Outcome text = blockhost("check -q " + quoted(dll_path("faulty_without_a_cycle.dll")));
  EXPECT_EQ(text.status, 1u);
  EXPECT_EQ(lines_with(text.out, "FAIL"),
            std::vector<std::string>{
                "FAIL  exports      interface exports present: missing Calculate or CalculateEx "
                "(without a .def file a compiler exports CalculateEx as CalculateEx@16: a .def "
                "file line "
                "\"CalculateEx = CalculateEx@16\" gives the undecorated name), expected all "
                "present"})
      << text.out;
}

// A block that imports a DLL other than the system's (as one linked without -static imports
// the compiler's run time) fails check, naming the DLL with the hint to link statically;
// info lists every import and marks that one. The shipped blocks import system DLLs only.
TEST_F(Blockhost, CheckFailsABlockThatImportsANonSystemDll) {
  const std::string dll = quoted(dll_path("faulty_non_system_import.dll"));
  const Outcome check = blockhost("check -q " + dll);
  EXPECT_EQ(check.status, 1u);
  EXPECT_EQ(lines_with(check.out, "FAIL"),
            std::vector<std::string>{
                "FAIL  imports      only system DLLs imported: imports beside_dependency.dll "
                "(link the run time statically, with -static -static-libgcc, or ship it beside "
                "the block), expected system DLLs only"});
  const Outcome info = blockhost("info --json " + dll);
  EXPECT_EQ(info.status, 0u);
  EXPECT_NE(info.out.find("{\"name\": \"beside_dependency.dll\", \"system\": false}"),
            std::string::npos)
      << info.out;
  for (const char* shipped : {"temrix.dll", "kelvaro.dll"}) {
    const Outcome listed = blockhost("info " + quoted(dll_path(shipped)));
    EXPECT_TRUE(has_line(listed.out, "  KERNEL32.dll")) << listed.out;
    EXPECT_EQ(lines_with(listed.out, "not a system DLL"), std::vector<std::string>{});
  }
}

// --only and --skip choose the kinds of check that check reports and of finding that fuzz
// counts, by the same names; an unknown name is a usage error listing them.
TEST_F(Blockhost, OnlyAndSkipChooseTheKindsOfCheck) {
  const std::string broken = quoted(dll_path("broken_block.dll"));
  const Outcome only = blockhost("check --only stack " + broken);
  EXPECT_EQ(only.status, 1u);
  EXPECT_EQ(lines_with(only.out, "ESP after return").size(), 8u) << only.out;
  EXPECT_NE(only.out.find(": 8 checks, 2 failed\n"), std::string::npos) << only.out;
  const Outcome skip = blockhost("check --skip stack,control-word,names " + broken);
  EXPECT_EQ(skip.status, 0u) << skip.out;
  EXPECT_EQ(lines_with(skip.out, "ESP after return"), std::vector<std::string>{});
  const Outcome fuzz_skip = blockhost("fuzz --calls 100 --skip exception " +
                                      quoted(dll_path("faulty_nan_access_violation.dll")));
  EXPECT_EQ(fuzz_skip.status, 0u) << fuzz_skip.out;
  const Outcome fuzz_only = blockhost("fuzz --calls 100 --only exception " +
                                      quoted(dll_path("faulty_past_the_outputs.dll")));
  EXPECT_EQ(fuzz_only.status, 0u) << fuzz_only.out;
  // A name that is no kind of the command's: fuzz has no findings of the kinds check
  // looks at once (loading, exports, imports, names).
  struct Unknown {
    const char* arguments;
    const char* error;
  };
  for (const Unknown& u : {
           Unknown{"check --only stak ",
                   " kind \"stak\" (kinds: load, exports, imports, exception, "},
           Unknown{"fuzz --only stak ", " kind \"stak\" (kinds: exception, stack, registers, "},
           Unknown{"fuzz --skip load ", "no finding kind \"load\" (kinds: exception, "},
           Unknown{"fuzz --only buffers,names ", "no finding kind \"names\" (kinds: exception, "},
       }) {
    const Outcome unknown = blockhost(u.arguments + broken);
    EXPECT_EQ(unknown.status, 2u) << u.arguments;
    EXPECT_NE(unknown.err.find(u.error), std::string::npos) << u.arguments << unknown.err;
  }
}

// Each part of the checks runs in a process of its own: a Calculate that ends its process
// (after printing lines that read like a check process's records) or never returns fails
// (or leaves unrun) its own checks, and every other export and the pin names are still
// checked. --in-process runs them all in blockhost, where the first
// such call ends everything.
TEST_F(Blockhost, ACallThatEndsOrHangsItsCheckProcessLeavesTheOtherChecksRunning) {
  struct Case {
    const char* dll;
    std::string failure;
    const char* verdict;
  };
  const Case cases[] = {
      {"faulty_end_process.dll",
       "FAIL  Calculate    returns without an exception (0x027F, 0x037F, 0x1332): the check "
       "process ended in the call: exit status 3, expected a return (under 0x027F)",
       ": 111 checks, 1 failed, 22 skipped\n"},
      {"faulty_hang.dll",
       "FAIL  timeout      every export call returns within the time limit: Calculate did not "
       "return within 1 s (check under 0x027F), expected a return",
       ": 112 checks, 1 failed, 23 skipped\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.dll);
    const std::string dll = dll_path(c.dll);
    const Outcome check = blockhost("check --timeout 1 " + quoted(dll));
    EXPECT_EQ(check.status, 1u) << check.err;
    EXPECT_TRUE(has_line(check.out, c.failure)) << check.out;
    for (const char* passed : {"PASS  SimStop      ESP after return (0x027F, 0x037F, 0x1332)",
                               "PASS  Configure    control word unchanged (0x027F, 0x037F, 0x1332)",
                               "PASS  InputName    upper bits of EAX ignored",
                               "PASS  OutputName   nothing written beyond the pin count"}) {
      EXPECT_TRUE(has_line(check.out, passed)) << passed << "\n" << check.out;
    }
    EXPECT_NE(check.out.find(dll + c.verdict), std::string::npos) << check.out;
    // What the block prints is shown on stderr and counts for nothing.
    if (std::string(c.dll) == "faulty_end_process.dll") {
      EXPECT_TRUE(has_line(without_carriage_returns(check.err), "done")) << check.err;
    }
    const Outcome json = blockhost("check --timeout 1 --json " + quoted(dll));
    EXPECT_NE(json.out.find("\"checks_run\": "), std::string::npos) << json.out;
  }
  // In one process the call that ends it takes the report with it; a hang leaves the
  // checks after it unrun.
  const Outcome ended =
      blockhost("check --in-process " + quoted(dll_path("faulty_end_process.dll")));
  EXPECT_EQ(ended.status, 3u);
  EXPECT_EQ(ended.out.find("checks"), std::string::npos) << ended.out;
  const Outcome hung =
      blockhost("check --in-process --timeout 1 " + quoted(dll_path("faulty_hang.dll")));
  EXPECT_EQ(hung.status, 1u);
  EXPECT_NE(hung.out.find(": 112 checks, 1 failed, 40 skipped\n"), std::string::npos) << hung.out;
}

// Several libraries in one call: one report, their lines in turn, and one exit status, the
// worst of theirs; a library that cannot be loaded is counted and the others still checked.
TEST_F(Blockhost, SeveralLibrariesMakeOneReportAndOneStatus) {
  const std::string temrix = dll_path("temrix.dll"), kelvaro = dll_path("kelvaro.dll");
  const std::string broken = dll_path("broken_block.dll"), missing = temp("missing.dll");
  struct Case {
    std::vector<std::string> dlls;
    DWORD status;
    std::string last_line;
  };
  const Case cases[] = {
      {{temrix, kelvaro}, 0, "2 libraries: 211 checks, 0 failed"},
      {{temrix, broken}, 1, "2 libraries: 200 checks, 5 failed"},
      {{missing, broken, temrix}, 2, "3 libraries: 200 checks, 5 failed, 1 not loaded"},
  };
  for (const Case& c : cases) {
    std::string arguments;
    for (const std::string& dll : c.dlls) arguments += " " + quoted(dll);
    SCOPED_TRACE(arguments);
    const Outcome check = blockhost("check -q" + arguments);
    EXPECT_EQ(check.status, c.status) << check.out << check.err;
    EXPECT_EQ(check.out.substr(check.out.rfind('\n', check.out.size() - 2) + 1),
              c.last_line + "\n");
    // Each loaded library's own last line, in the order given.
    std::size_t at = 0;
    for (const std::string& dll : c.dlls) {
      if (dll == missing) continue;
      const std::size_t found = check.out.find(dll + ": ", at);
      EXPECT_NE(found, std::string::npos) << dll << "\n" << check.out;
      at = found == std::string::npos ? at : found;
    }
    EXPECT_EQ(lines_with(check.out, "FAIL").size(), c.status == 0 ? 0u : 5u) << check.out;
  }
  const Outcome missing_one = blockhost("check " + quoted(missing) + " " + quoted(temrix));
  EXPECT_EQ(missing_one.err, "blockhost: cannot load " + missing + ": not found\n");
}

}  // namespace
}  // namespace test
