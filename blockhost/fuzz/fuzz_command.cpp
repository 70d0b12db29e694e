// blockhost fuzz BLOCK.dll ...: its options, and the one report of several libraries; the
// fuzzing itself is in fuzzer.h.
#include <algorithm>
#include <cstdio>
#include <exception>
#include <string>
#include <vector>

#include "check_selection.h"
#include "command_line.h"
#include "commands.h"
#include "console_text.h"
#include "fuzzer.h"

namespace blockhost {
namespace {

constexpr const char* kFuzzHelp =
    "usage: blockhost fuzz [options] BLOCK.dll [BLOCK.dll ...]\n"
    "\n"
    "Drives the block through random lifecycles (SimStart, cycles, SimStop, and Configure\n"
    "where it is exported) under each of the x87 control words 0x027F, 0x037F and 0x1332,\n"
    "with hostile inputs: NaNs, infinities, denormals, unnormals and other invalid\n"
    "encodings, zeros of both signs, 2^63 and beyond, the largest values, on every numeric\n"
    "input and in state slot 100 (the instance number the host writes); texts null, empty\n"
    "and 1 to 5000 bytes long. Every call is checked: the register contract, no write\n"
    "outside the output slots, the state array and the text buffers (guard bytes around\n"
    "each) and none into the inputs or input texts, no exception but the block failure\n"
    "(and, under 0x1332, the x87 exceptions), no output slot part-written, and no thread\n"
    "of the block left running after the call or the library's unload. A finding names\n"
    "the seed and the call number, which --reproduce replays. The same seed gives the\n"
    "same calls.\n"
    "\n"
    "What it explores: runs of up to 400 cycles, most of them with each input held over\n"
    "runs of 1 to 100 cycles, \"/\" (active-low) inputs mostly at their inactive level 5,\n"
    "numeric inputs mostly plain values (0 to 100) and values inside the range the block\n"
    "has accepted so far; a run that brought a state slot or an output to a class of value\n"
    "(zero, small, large, negative, denormal, not finite) no run reached before is kept\n"
    "and replayed mutated (holds longer or shorter, doubled, left out, a pin changed); a\n"
    "fifth of the runs are short and wild: every input drawn anew each cycle, half of the\n"
    "values hostile. So it gets past a reset or an enable input and reaches paths after\n"
    "many cycles of ordinary input. What it cannot: it does not see inside the block, so\n"
    "a path that needs one exact value, or a sequence longer than the runs it keeps, is\n"
    "found only by chance: give such a sequence with --seed-scenario. 0 findings is no\n"
    "proof that a block is safe.\n"
    "\n"
    "options:\n"
    "  --seed N            the seed (default 1)\n"
    "  --calls N           export calls per control word (default 1000)\n"
    "  --reproduce N       replay up to call N and describe it in full\n"
    "  --scenario FILE     with --reproduce: write call N's run as a scenario for blockhost\n"
    "                      run (its state at SimStart, every input of each cycle since,\n"
    "                      in the exact form), a ready regression test of the finding\n"
    "  --json              the findings as one JSON object on stdout (the last line on\n"
    "                      stderr)\n"
    "  --junit FILE        the findings as JUnit XML, a testcase per control word\n"
    "  --seed-scenario FILE  a scenario whose steps (repeats played out) runs start from,\n"
    "                      mutated; several may be given (its [setup] is not used)\n"
    "  --uniform           every input drawn anew each cycle, half of the values hostile,\n"
    "                      nothing kept: the fuzz of blockhost before the exploring one\n"
    "  --timeout SECONDS   the limit for each load, unload and export call (default 10)\n"
    "  --only KIND,...     count only these kinds of finding; --skip KIND,... leaves them\n"
    "                      out (the kinds of check: exception, stack, registers,\n"
    "                      direction, pending, x87-stack, control-word, buffers,\n"
    "                      inputs, threads, memory)\n"
    "  --allow-growth      a block whose process keeps growing from call to call is no\n"
    "                      finding (one that caches on purpose)\n"
    "  --store-dir DIR     the folder for files the block writes (its DIR\\Data is emptied\n"
    "                      first); by default a temporary folder, removed afterwards\n"
    "  --in-process        fuzz in blockhost's own process (for a debugger); by default\n"
    "                      each library is fuzzed in a process of its own, a new one after\n"
    "                      a block that crashes, corrupts memory, ends its process or\n"
    "                      hangs, which is a finding at its call, and the next word is\n"
    "                      fuzzed still\n"
    "\n"
    "Exit status: 0 without findings, 1 with one, 2 for bad usage, a library that cannot\n"
    "be loaded or a report file that cannot be written.\n"
    "\n"
    "Several libraries make one report: each one's findings and last lines in turn, then\n"
    "\"K libraries: N calls, M findings\"; --json gives one object with a \"libraries\"\n"
    "list, --junit a test suite per library. The exit status is the worst of theirs.\n";

Parsed parse_fuzz_options(const std::vector<std::string>& args, FuzzOptions* options) {
  std::vector<std::string> positional;
  std::string& only = options->only;
  std::string& skip = options->skip;
  long long seed = static_cast<long long>(options->seed);
  const Parsed parsed = parse_options(
      "fuzz", kFuzzHelp,
      {whole_option({"--seed"}, "a whole number", 0, &seed),
       whole_option({"--calls"}, "a whole number of 1 or more", 1, &options->calls),
       whole_option({"--reproduce"}, "a whole number of 1 or more", 1, &options->reproduce),
       timeout_option(&options->timeout),
       text_option({"--store-dir"}, "a folder", &options->store_dir),
       text_option({"--scenario"}, "a file", &options->scenario), flag({"--json"}, &options->json),
       text_option({"--junit"}, "a file", &options->junit),
       text_option({"--only"}, "finding kinds", &only),
       text_option({"--skip"}, "finding kinds", &skip),
       flag({"--in-process"}, &options->in_process), flag({"--uniform"}, &options->uniform),
       flag({"--allow-growth"}, &options->allow_growth),
       list_option({"--seed-scenario"}, "a scenario file", &options->seed_scenarios)},
      args, &positional);
  if (!parsed.go_on) return parsed;
  const std::string error = options->selection.read(only, skip, "finding", kFuzzKinds);
  if (!error.empty()) {
    report_error(error);
    return kBadUsage;
  }
  if (!options->scenario.empty() && options->reproduce == 0) {
    report_error("--scenario needs --reproduce N: it writes call N's run");
    return kBadUsage;
  }
  options->seed = static_cast<uint64_t>(seed);
  if (options->reproduce && positional.size() > 1) {
    report_error("--reproduce replays a call of one library, not of " +
                 std::to_string(positional.size()));
    return kBadUsage;
  }
  if (!take_libraries("fuzz", positional, kFuzzHelp, &options->dlls)) return kBadUsage;
  options->dll = options->dlls[0];
  return kGoOn;
}

// Several libraries: the report, printed once, and its last line; false when the JUnit
// file cannot be written.
bool finish_several(const FuzzOptions& options, const LibraryReports& several) {
  const Json& all = several.totals();
  // After a call that never returned, the libraries after it were never fuzzed.
  const std::size_t unfuzzed = options.dlls.size() - several.size();
  return several.finish(options.dlls.size(),
                        std::to_string(all.value("calls", 0LL)) + " calls, " +
                            std::to_string(all.value("findings", 0LL)) + " findings",
                        unfuzzed ? ", " + std::to_string(unfuzzed) + " not fuzzed" : "");
}

}  // namespace

ExitStatus fuzz_command(const std::vector<std::string>& args) {
  FuzzOptions options;
  const Parsed parsed = parse_fuzz_options(args, &options);
  if (!parsed.go_on) return parsed.status;
  if (options.dlls.size() == 1) return fuzz_library(options, nullptr, nullptr);
  // Several libraries: one report and one exit status, the worst of theirs. A call that
  // never returns ends fuzz as it does for one, with the report of what was fuzzed. A
  // library that cannot be fuzzed (not loaded, no cycle function) is in the report as what
  // it is, and the others are still fuzzed.
  LibraryReports several("fuzz", "fuzz", options.json, options.junit);
  const ExitStatus status = several.run(options.dlls, [&](const std::string& dll) {
    FuzzOptions one = options;
    one.dll = dll;
    return fuzz_library(one, &several, [&] { finish_several(options, several); });
  });
  return finish_several(options, several) ? status : ExitStatus::kUsage;
}

}  // namespace blockhost
