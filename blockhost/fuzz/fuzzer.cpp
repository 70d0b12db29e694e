#include "fuzzer.h"

#include <windows.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <exception>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "block_exports.h"
#include "block_face.h"
#include "block_instance.h"
#include "call_judge.h"
#include "call_verdict.h"
#include "call_watchdog.h"
#include "check_selection.h"
#include "child_process.h"
#include "command_line.h"
#include "console_text.h"
#include "finding_scenario.h"
#include "fuzz_report.h"
#include "fuzz_store_folder.h"
#include "fuzz_values.h"
#include "guarded_buffer.h"
#include "input_explorer.h"
#include "junit_file.h"
#include "markup.h"
#include "memory_watch.h"
#include "run_position.h"
#include "scenario.h"
#include "seed_scenario.h"
#include "shared_channel.h"
#include "store_folder.h"
#include "watched_call.h"

namespace blockhost {
namespace {

// The seed of one control word's calls: the fuzz's seed mixed with the word's place.
uint64_t word_seed(uint64_t seed, int word) {
  FuzzRandom mix(seed ^ (0xD1B54A32D192ED03ull * static_cast<uint64_t>(word + 1)));
  return mix.next();
}

constexpr unsigned kStateSlots = block::kHostStateSlots;

class Fuzzer {
 public:
  Fuzzer(const FuzzOptions& options, std::string store_folder, FindingSink& sink)
      : options_(options),
        store_folder_(std::move(store_folder)),
        random_(options.seed),
        sink_(sink) {}

  // Fuzzes under the control words of kCheckedWords from index `first` to `last`: the calls
  // under the words before `first` are drawn but not made (a child process that takes up
  // the fuzz there draws the same calls). Stops once the call to reproduce is done.
  FuzzTally fuzz(int first, int last) {
    for (int i = first; i <= last; ++i) {
      word_ = block::kCheckedWords[i];
      // Each word's calls from a generator of their own: a child process that takes up the
      // fuzz at a word makes the same calls as one process that makes them all.
      random_ = FuzzRandom(word_seed(options_.seed, i));
      call_ = i * options_.calls;
      const auto started = std::chrono::steady_clock::now();
      const bool go_on = fuzz_under_word();
      sink_.timed(
          word_, std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count());
      if (!go_on) break;
    }
    unload();
    if (options_.reproduce && !reproduced_ && last == 2)
      std::printf("call %lld: no such call\n", options_.reproduce);
    return tally();
  }

  FuzzTally tally() const {
    return {call_, findings_, reproduced_, static_cast<long long>(reproduced_findings_),
            unwritten_};
  }

  // Where each call is, for blockhost to read when the block's process dies or hangs.
  void share_position(SessionPosition* position) { position_ = position; }

 private:
  // One library load: a random lifecycle of `calls` calls. False once the call to
  // reproduce is done.
  bool fuzz_under_word() {
    unload();
    StandIns stand_ins;
    stand_ins.program_path = store_host_program(store_folder_);  // the run's store folder
    instance_ = std::make_unique<BlockInstance>(options_.dll, stand_ins);
    if (face().cycle_export.empty()) {
      throw std::runtime_error(shown_path(options_.dll) + " has no cycle function");
    }
    for (const BlockFace::NameBufferBreak& broken : face().name_buffer_breaks) {
      if (options_.reproduce || !options_.selection.wants("buffers")) break;
      ++findings_;
      sink_.found(0, word_, "reading the pins", broken.export_name + " " + broken.text, "load");
    }
    instance_->allocate(kStateSlots);
    instance_->set_clock(CivilTime{2026, 12, 21, 23, 58, 0});
    started_ = false;
    run_ = 0;
    cycle_ = 0;
    explorer_.reset();
    if (!options_.uniform) {
      std::vector<ExplorerPin> pins;
      for (const Pin& pin : face().inputs) pins.push_back({pin.text(), pin.active_low()});
      explorer_ = std::make_unique<InputExplorer>(std::move(pins), instance_->state.size(),
                                                  instance_->outputs.size());
      for (const std::string& seed : options_.seed_scenarios)
        explorer_->add_seed(seed_steps(seed, face()));
      held_ = HeldInputs{};
    }
    MemoryWatch memory("call");
    memory.start(call_);
    const bool watch_memory =
        !options_.allow_growth && !options_.reproduce && options_.selection.wants("memory");
    for (long long i = 0; i < options_.calls; ++i) {
      ++call_;
      one_call();
      if (options_.reproduce && call_ == options_.reproduce) return false;
      if (!watch_memory) continue;
      const std::string grown = memory.after(i + 1, i + 1 == options_.calls);
      if (grown.empty()) continue;
      ++findings_;
      sink_.found(call_, word_, where(), "the library " + grown, "memory");
    }
    if (explorer_) explorer_->end_run();
    return true;
  }

  std::string where() const { return run_ ? export_ + " in " + where_text(run_, cycle_) : export_; }

  void one_call() {
    // The lifecycle: SimStart, cycles, SimStop; Configure between calls now and then.
    // Exploring, the explorer says how long a run lasts (paths behind a reset or after
    // many cycles need long ones), and Configure interrupts it less often.
    const bool configure = face().has("Configure") && random_.percent(explorer_ ? 1 : 3);
    if (configure) {
      export_ = "Configure";
    } else if (!started_) {
      export_ = "SimStart";
      ++run_;
      cycle_ = 0;
      // The instance number the host writes: mostly a valid one, sometimes not.
      const ValueBytes instance = random_.percent(80)
                                      ? bytes_of(static_cast<long double>(1 + random_.below(50)))
                                      : hostile_value(random_);
      std::memcpy(instance_->state.data() + block::kInstanceSlot * BLOCK_VALUE_SIZE,
                  instance.data(), BLOCK_VALUE_SIZE);
      if (explorer_) explorer_->begin_run(random_);
    } else if (explorer_ ? explorer_->run_over() : random_.percent(5)) {
      export_ = "SimStop";
      if (explorer_) explorer_->end_run();
    } else {
      export_ = face().cycle_export;
      ++cycle_;
      if (explorer_) explorer_->count_cycle();
      if (explorer_ && !explorer_->wild()) {
        explore_inputs();
      } else {
        choose_inputs();
      }
    }
    // The clock: a second or so per call, now and then a jump to just before midnight.
    if (random_.percent(2)) {
      CivilTime late = instance_->clock();
      late.hour = 23;
      late.minute = 59;
      late.second = 58;
      instance_->set_clock(late);
    } else {
      instance_->advance_clock_ms(static_cast<long long>(random_.below(2500)));
    }
    if (position_) {
      position_->fuzz_call = call_;
      std::snprintf(position_->fuzz_where, sizeof position_->fuzz_where, "%s", where().c_str());
    }
    const bool reproducing = options_.reproduce == call_;
    if (reproducing) describe_call();
    if (!options_.scenario.empty()) record_call();
    std::vector<CallBreak> findings = call_and_check();
    findings.erase(std::remove_if(findings.begin(), findings.end(),
                                  [this](const CallBreak& f) {
                                    return !options_.selection.wants(kind_name(f.kind));
                                  }),
                   findings.end());
    if (export_ == "SimStart") started_ = true;
    if (export_ == "SimStop") started_ = false;
    if (reproducing) {
      reproduced_ = true;
      reproduced_findings_ = findings.size();
      for (const CallBreak& f : findings) std::printf("finding: %s\n", f.text.c_str());
      if (findings.empty()) std::printf("call %lld: no finding\n", call_);
      if (!options_.scenario.empty()) write_scenario(findings);
      return;
    }
    if (options_.reproduce) return;
    for (const CallBreak& f : findings) {
      ++findings_;
      // The first of each kind per export is described; the rest are counted.
      sink_.found(call_, word_, where(), f.text, export_ + "\n" + break_key(f));
    }
  }

  // The explorer's inputs, written into the instance when they changed.
  void explore_inputs() {
    if (!explorer_->next_cycle(random_, &held_)) return;
    for (std::size_t i = 0; i < face().inputs.size(); ++i) {
      const Pin& pin = face().inputs[i];
      if (pin.text()) {
        instance_->input_texts[pin.index] = held_.texts[i];
        instance_->input_text_null[pin.index] = held_.null_texts[i];
      } else {
        std::memcpy(instance_->inputs.data() + pin.index * BLOCK_VALUE_SIZE,
                    held_.numbers[i].data(), BLOCK_VALUE_SIZE);
      }
    }
  }

  void choose_inputs() {
    for (const Pin& pin : face().inputs) {
      if (pin.text()) {
        if (random_.percent(10)) {
          instance_->input_text_null[pin.index] = random_.percent(10);
          instance_->input_texts[pin.index] =
              random_.percent(50) ? std::to_string(random_.below(20)) : hostile_text(random_);
        }
        continue;
      }
      // Ordinary values keep a block's logic going (a counter counts, edges happen).
      const ValueBytes value =
          random_.percent(50) ? ordinary_value(random_) : hostile_value(random_);
      std::memcpy(instance_->inputs.data() + pin.index * BLOCK_VALUE_SIZE, value.data(),
                  BLOCK_VALUE_SIZE);
    }
  }

  // The run so far, for --scenario: its SimStart and each cycle's inputs.
  void record_call() {
    const CivilTime now = instance_->clock();
    if (export_ == "SimStart") {
      recorded_ = RecordedRun{};
      recorded_.control_word = word_;
      recorded_.started = now;
      recorded_.state.assign(instance_->state.data(),
                             instance_->state.data() + instance_->state.size());
    } else if (export_ == face().cycle_export) {
      RecordedRun::Cycle cycle;
      cycle.time = now;
      cycle.inputs.assign(instance_->inputs.data(),
                          instance_->inputs.data() + instance_->inputs.size());
      cycle.texts = instance_->input_texts;
      for (std::size_t i = 0; i < cycle.texts.size(); ++i) {
        if (instance_->input_text_null[i]) cycle.texts[i].clear();  // null reads as empty
      }
      recorded_.cycles.push_back(std::move(cycle));
    }
  }

  void write_scenario(const std::vector<CallBreak>& findings) {
    std::vector<std::string> comment = {
        "blockhost fuzz " + console_text(options_.dll) + " --seed " +
            std::to_string(options_.seed) + " --calls " + std::to_string(options_.calls) +
            " --reproduce " + std::to_string(call_),
        "call " + std::to_string(call_) + " under " + control_word_text(word_) + ": " + where()};
    for (const CallBreak& f : findings) comment.push_back("finding: " + f.text);
    comment.push_back("run it with --store-dir DIR when the block keeps files");
    const std::string text = finding_scenario(recorded_, face(), comment, export_ == "Configure");
    std::FILE* file = std::fopen(options_.scenario.c_str(), "wb");
    const bool written = file && std::fwrite(text.data(), 1, text.size(), file) == text.size();
    if (file && std::fclose(file) != 0) unwritten_ = true;
    if (!written) unwritten_ = true;
    if (unwritten_) {
      report_error("cannot write " + shown_path(options_.scenario));
    } else {
      std::printf("scenario of call %lld: %s\n", call_, shown_path(options_.scenario).c_str());
    }
  }

  void describe_call() {
    std::printf("call %lld (seed %llu, under %s): %s\n", call_,
                static_cast<unsigned long long>(options_.seed), control_word_text(word_).c_str(),
                where().c_str());
    if (export_ != face().cycle_export) return;
    std::printf("  clock: %s\n", instance_->clock().iso_text(true).c_str());
    for (const Pin& pin : face().inputs) {
      if (pin.text()) {
        const std::string& text = instance_->input_texts[pin.index];
        std::printf("  %s: %s\n", console_text(pin.name).c_str(),
                    instance_->input_text_null[pin.index]
                        ? "null"
                        : (std::to_string(text.size()) + " bytes").c_str());
        continue;
      }
      ValueBytes bytes;
      std::memcpy(bytes.data(), instance_->inputs.data() + pin.index * BLOCK_VALUE_SIZE,
                  bytes.size());
      std::printf("  %s: %s (%s)\n", console_text(pin.name).c_str(), exact_text(bytes).c_str(),
                  format_number(bytes).c_str());
    }
  }

  importer::CallResult call() {
    const importer::ExportArguments arguments = instance_->arguments();
    context_ = "fuzz call " + std::to_string(call_);
    return watched_call(instance_->library(), export_.c_str(), arguments, word_, context_.c_str());
  }

  // Unloads the word's library: a thread of the block that outlives it is a finding.
  void unload() {
    if (!instance_) return;
    const std::vector<std::string> left = instance_->unload();
    instance_.reset();
    if (options_.reproduce || !options_.selection.wants("threads")) return;
    for (const std::string& thread : left) {
      ++findings_;
      sink_.found(0, word_, "unloading the library",
                  "a thread of the block still runs after the library was unloaded, " + thread,
                  "unload\nthreads");
    }
  }

  // The call through the probe of the output slots, judged: its findings.
  std::vector<CallBreak> call_and_check() {
    const std::vector<uint8_t> state_before(instance_->state.data(),
                                            instance_->state.data() + instance_->state.size());
    const JudgedCall judged = probed_call(
        *instance_, *block::find_export(export_), word_, [this] { return call(); },
        [&](const JudgedCall& first) {
          if (!explorer_) return;
          // What the call left steers the runs to come; a cycle that went through is a set
          // of values the block accepts.
          explorer_->observe(state_before.data(), instance_->state.data(),
                             instance_->outputs.data());
          if (export_ == face().cycle_export && !explorer_->wild() && !first.result.raised &&
              first.verdict.breaks.empty())
            explorer_->accepted(held_);
        });
    std::vector<CallBreak> findings = judged.verdict.breaks;
    if (judged.verdict.raise == Raise::kForbidden)
      findings.insert(findings.begin(), judged.verdict.raise_break());
    return findings;
  }

  const BlockFace& face() const { return instance_->face(); }

  const FuzzOptions& options_;
  const std::string store_folder_;  // the block's host program sits in it
  FuzzRandom random_;
  std::unique_ptr<BlockInstance> instance_;
  uint16_t word_ = 0;
  bool started_ = false;
  int run_ = 0;
  long long cycle_ = 0, call_ = 0, findings_ = 0;
  std::string export_, context_;
  FindingSink& sink_;
  std::unique_ptr<InputExplorer> explorer_;  // null: every input drawn anew each cycle
  HeldInputs held_;                          // the explorer's inputs of this cycle
  SessionPosition* position_ = nullptr;
  bool reproduced_ = false;
  RecordedRun recorded_;
  bool unwritten_ = false;  // the --scenario file could not be written
  std::size_t reproduced_findings_ = 0;
};

}  // namespace

ExitStatus end_of_fuzz(const FuzzOptions& options, const FuzzReport& report, const FuzzTally& tally,
                       LibraryReports* several) {
  if (options.reproduce) {
    if (tally.unwritten) return ExitStatus::kUsage;
    return passed_if(tally.reproduced_findings == 0);
  }
  if (several) {
    report.print_end(tally.calls, tally.findings);
    several->add(report.json(tally.calls, tally.findings), report.junit_suite(),
                 {{"calls", tally.calls}, {"findings", tally.findings}});
    return passed_if(tally.findings == 0);
  }
  // A report file that cannot be written is no report.
  if (!report.finish(tally.calls, tally.findings)) return ExitStatus::kUsage;
  return passed_if(tally.findings == 0);
}

namespace {

// What the calls of one fuzz job found, as results of the session.
class ResultFindingSink : public FindingSink {
 public:
  explicit ResultFindingSink(ResultWriter& results) : results_(results) {}
  void found(long long call, uint16_t word, const std::string& where, const std::string& text,
             const std::string& key) override {
    MessageOut message(MessageKind::kFinding);
    message.number(call).number(word).text(where).text(text).text(key);
    results_.send(message);
  }
  void timed(uint16_t word, double seconds) override {
    MessageOut message(MessageKind::kTimed);
    message.number(word).raw(&seconds, sizeof seconds);
    results_.send(message);
  }

 private:
  ResultWriter& results_;
};

}  // namespace

MessageOut fuzz_job(const FuzzOptions& options, const std::string& store_folder, int word) {
  MessageOut job(MessageKind::kFuzzJob);
  job.text(options.dll)
      .text(store_folder)
      .number(static_cast<int64_t>(options.seed))
      .number(options.calls)
      .number(options.reproduce)
      .text(options.scenario)
      .number(options.uniform)
      .number(options.allow_growth)
      .text(options.only)
      .text(options.skip)
      .number(static_cast<int64_t>(options.seed_scenarios.size()));
  for (const std::string& seed : options.seed_scenarios) job.text(seed);
  job.number(word);
  return job;
}

void play_fuzz_job(MessageIn& request, ResultWriter& results) {
  FuzzOptions options;
  options.dll = request.text();
  const std::string store_folder = request.text();
  options.seed = static_cast<uint64_t>(request.number());
  options.calls = request.number();
  options.reproduce = request.number();
  options.scenario = request.text();
  options.uniform = request.number() != 0;
  options.allow_growth = request.number() != 0;
  options.only = request.text();
  options.skip = request.text();
  options.seed_scenarios.resize(static_cast<std::size_t>(request.number()));
  for (std::string& seed : options.seed_scenarios) seed = request.text();
  const int word = static_cast<int>(request.number());
  options.selection.read(options.only, options.skip, "finding", kFuzzKinds);
  // What is printed of a reproduced call must be out when the process dies.
  std::fflush(stdout);
  ResultFindingSink sink(results);
  Fuzzer fuzzer(options, store_folder, sink);
  fuzzer.share_position(&results.position());
  const FuzzTally tally = fuzzer.fuzz(word, word);
  std::fflush(stdout);
  MessageOut end(MessageKind::kFuzzEnd);
  end.number(tally.calls)
      .number(tally.findings)
      .number(tally.reproduced)
      .number(tally.reproduced_findings)
      .number(tally.unwritten);
  results.send(end);
}

FuzzTally read_fuzz_end(MessageIn& message) {
  FuzzTally tally;
  tally.calls = message.number();
  tally.findings = message.number();
  tally.reproduced = message.number() != 0;
  tally.reproduced_findings = message.number();
  tally.unwritten = message.number() != 0;
  return tally;
}

}  // namespace blockhost
