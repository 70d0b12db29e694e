// blockhost run BLOCK.dll SCENARIO: drives one block instance through the runs of a
// scenario as the host simulator does, and prints a trace of the cycles.
#include <windows.h>

#include <cstdio>
#include <cstring>
#include <exception>
#include <fstream>
#include <iostream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "block_face.h"
#include "commands.h"
#include "scenario.h"
#include "stand_ins.h"
#include "trace_writer.h"
#include "value_array.h"

namespace blockhost {
namespace {

constexpr const char* kRunHelp =
    "usage: blockhost run [options] BLOCK.dll SCENARIO\n"
    "\n"
    "Runs the scenario file against one instance of the block: SimStart, the cycles of the\n"
    "[steps] section, SimStop and, if the scenario says so, Configure, for each run; then\n"
    "unloads the library. Prints one line per cycle (or per Nth cycle).\n"
    "\n"
    "options:\n"
    "  --csv                  print the trace as CSV instead of an aligned table\n"
    "  --clock simulated|wall the block's clock: simulated (GetLocalTime supplied by the\n"
    "                         host, advancing one period per cycle) or the real clock with\n"
    "                         real pacing; overrides the scenario's clock setting\n"
    "  --store-dir DIR        report DIR\\blockhost.exe as the host program to the block, so\n"
    "                         that stores beside the host (kelvaro: DIR\\Data\\...) land in\n"
    "                         DIR; DIR and DIR\\Data are created\n"
    "  --every N              print every Nth cycle of a run (overrides print-every)\n"
    "  --verbose              report progress on stderr\n"
    "\n"
    "The scenario format is described in blockhost/README.md.\n";

struct RunOptions {
  bool csv = false;
  bool verbose = false;
  bool clock_given = false;
  ClockKind clock = ClockKind::kSimulated;
  long long every = 0;  // 0: the scenario's
  std::string store_dir;
  std::string dll, scenario;
};

// The scenario's time as the clock stand-in holds it, and back for the trace.
SYSTEMTIME system_time(const CivilTime& t) {
  return SYSTEMTIME{
      static_cast<WORD>(t.year),   static_cast<WORD>(t.month),      0,
      static_cast<WORD>(t.day),    static_cast<WORD>(t.hour),       static_cast<WORD>(t.minute),
      static_cast<WORD>(t.second), static_cast<WORD>(t.millisecond)};
}

CivilTime civil_time(const SYSTEMTIME& t) {
  return CivilTime{t.wYear, t.wMonth, t.wDay, t.wHour, t.wMinute, t.wSecond, t.wMilliseconds};
}

std::string now_text(ClockKind clock) {
  if (clock == ClockKind::kSimulated) return civil_time(host::ClockStandIn::now).text();
  SYSTEMTIME t;
  GetLocalTime(&t);
  return civil_time(t).text();
}

// One kind of contract break of one export: the first time it happened and how often.
struct ContractBreak {
  std::string export_name, kind, text;
  int first_run;
  long long first_cycle;
  long long count;
};

class Runner {
 public:
  Runner(const RunOptions& options, const Scenario& scenario)
      : options_(options), scenario_(scenario) {}

  int run() {
    load();
    check_pins(scenario_, face_.input_names());
    if (face_.cycle_export.empty())
      throw std::runtime_error(options_.dll + " has no cycle function");
    reset_state();
    prepare_trace();
    host::ClockStandIn::set(system_time(scenario_.start));
    trace_->header();
    for (int run = 1; run <= scenario_.runs && !stopped_; ++run) {
      if (run > 1 && scenario_.restart) {
        load();
        reset_state();
      }
      one_run(run);
    }
    library_.reset();
    report_contract_breaks();
    if (options_.verbose) std::fprintf(stderr, "blockhost: %d failure(s)\n", failures_);
    return failures_ == 0 && breaks_.empty() ? 0 : 1;
  }

 private:
  void load() {
    library_.reset();
    library_ = std::make_unique<host::BlockLibrary>(options_.dll);
    if (clock_kind() == ClockKind::kSimulated) {
      host::ClockStandIn::install(*library_);
    }
    if (!options_.store_dir.empty()) {
      host::ProgramPathStandIn::install(*library_);
    }
    host::MessageBoxStandIn::install(*library_);  // Configure's window becomes a trace note
    face_ = read_face(*library_);
    calculate_ = nullptr;
    calculate_ex_ = nullptr;
    if (face_.cycle_export == "Calculate")
      calculate_ = library_->require_as<BlockRunFn>("Calculate");
    if (face_.cycle_export == "CalculateEx") {
      calculate_ex_ = library_->require_as<BlockCalculateExFn>("CalculateEx");
    }
    if (options_.verbose) std::fprintf(stderr, "blockhost: loaded %s\n", options_.dll.c_str());
  }

  ClockKind clock_kind() const { return options_.clock_given ? options_.clock : scenario_.clock; }

  void reset_state() {
    state_.assign(scenario_.state_slots * BLOCK_VALUE_SIZE, 0);
    for (const Preset& preset : scenario_.presets)
      block::store_value(state_.data(), preset.slot, preset.value);
    const std::size_t slots =
        std::max<std::size_t>(1, std::max(face_.inputs.size(), face_.outputs.size()));
    inputs_.assign(slots * BLOCK_VALUE_SIZE, 0);
    outputs_.assign(slots * BLOCK_VALUE_SIZE, 0);
    input_texts_.assign(slots, std::string());
    output_texts_.assign(slots, std::vector<char>(256, 0));
    point_strings();
  }

  // StringSlots: text inputs point to their texts, every other entry to an output buffer.
  void point_strings() {
    strings_.resize(input_texts_.size());
    for (std::size_t i = 0; i < strings_.size(); ++i) {
      const bool input_text = i < face_.inputs.size() && face_.inputs[i].text();
      strings_[i] = input_text ? input_texts_[i].data() : output_texts_[i].data();
    }
  }

  void prepare_trace() {
    std::vector<TraceColumn> columns = {
        {"run", false, 3}, {"cycle", false, 7}, {"time", false, 23}};
    for (const Pin& pin : face_.inputs) {
      if (!pin.text()) columns.push_back({console_text(pin.name)});
    }
    for (const Pin& pin : face_.outputs) columns.push_back({console_text(pin.name), pin.text()});
    trace_ = std::make_unique<TraceWriter>(stdout, options_.csv, columns);
    every_ = options_.every ? options_.every : scenario_.print_every;
  }

  // Calls an export; a failure is reported and counted. False when the run must stop.
  // A call that returned must have kept the register contract: every break is counted per
  // export and kind, with the first run and cycle it happened in, and reported at the end.
  void check_contract(const host::CallResult& result, const char* what, int run, long long cycle) {
    const uint32_t expected_bytes = std::string(what) == "CalculateEx" ? 4 : 0;
    char text[96];
    if (result.bytes_removed != expected_bytes) {
      std::snprintf(text, sizeof text, "removed %u bytes from the stack, not %u",
                    result.bytes_removed, expected_bytes);
      contract_break(what, "stack", text, run, cycle);
    }
    if (!result.callee_saved_preserved) {
      contract_break(what, "registers", "changed EBX, ESI, EDI or EBP", run, cycle);
    }
    if (!result.direction_flag_clear) {
      contract_break(what, "direction", "returned with the direction flag set", run, cycle);
    }
    if (!result.fpu_stack_empty) {
      contract_break(what, "x87 stack", "left values on the x87 register stack", run, cycle);
    }
    if (result.control_word_after != host::read_back(scenario_.control_word)) {
      std::snprintf(text, sizeof text, "left the x87 control word at 0x%04X, not 0x%04X",
                    result.control_word_after, host::read_back(scenario_.control_word));
      contract_break(what, "control word", text, run, cycle);
    }
  }

  void contract_break(const char* what, const char* kind, const std::string& text, int run,
                      long long cycle) {
    for (ContractBreak& seen : breaks_) {
      if (seen.export_name == what && seen.kind == kind) {
        ++seen.count;
        return;
      }
    }
    breaks_.push_back({what, kind, text, run, cycle, 1});
  }

  void report_contract_breaks() const {
    for (const ContractBreak& b : breaks_) {
      std::string where = "run " + std::to_string(b.first_run);
      if (b.first_cycle) where += ", cycle " + std::to_string(b.first_cycle);
      report_error("contract broken: " + b.export_name + " " + b.text + ", first in " + where +
                   ", " + std::to_string(b.count) + (b.count == 1 ? " time" : " times"));
    }
  }

  // A write failure names its path ("In PATH kann nicht geschrieben werden"): when that
  // path's folder does not exist, say how to give the block one.
  std::string store_folder_hint(const host::CallResult& result) const {
    const std::string& message = result.failure_message;
    const std::size_t start = message.rfind("In ", 0) == 0 ? 3 : std::string::npos;
    const std::size_t end = message.find(" kann nicht geschrieben werden");
    if (start == std::string::npos || end == std::string::npos || end <= start) return "";
    const std::string path = message.substr(start, end - start);
    const std::string folder = path.substr(0, path.find_last_of("\\/"));
    if (folder.empty() || GetFileAttributesA(folder.c_str()) != INVALID_FILE_ATTRIBUTES) return "";
    return " (the folder " + console_text(folder) + " does not exist" +
           (options_.store_dir.empty()
                ? "; --store-dir DIR makes DIR\\Data the store folder beside the host)"
                : ")");
  }

  bool called(const host::CallResult& result, const char* what, int run, long long cycle) {
    if (!result.raised) {
      check_contract(result, what, run, cycle);
      return true;
    }
    ++failures_;
    std::string where = "run " + std::to_string(run);
    if (cycle) where += ", cycle " + std::to_string(cycle);
    std::string message = std::string(what) + " raised " + exception_code_text(result.raised_code);
    if (result.raised_code == BLOCK_FAILURE_CODE) {
      message = std::string(what) + " failed: " + console_text(result.failure_message);
      if (result.failure_kind == BLOCK_FAILURE_WRITE) message += store_folder_hint(result);
    }
    report_error(where + ": " + message);
    if (scenario_.stop_on_failure) stopped_ = true;
    return !stopped_;
  }

  void one_run(int run) {
    const host::BlockCalls calls{*library_};
    const uint16_t word = scenario_.control_word;
    trace_->note("run " + std::to_string(run) + ": SimStart at " + now_text(clock_kind()));
    if (!called(calls.run("SimStart", inputs_.data(), outputs_.data(), state_.data(), word),
                "SimStart", run, 0))
      return;
    cycle_ = 0;
    until_print_ = every_;
    if (!play(scenario_.steps, run)) return;
    if (!called(calls.run("SimStop", inputs_.data(), outputs_.data(), state_.data(), word),
                "SimStop", run, 0))
      return;
    if (scenario_.configure && face_.has("Configure")) {
      host::MessageBoxStandIn::text.clear();
      if (!called(calls.configure(state_.data(), word), "Configure", run, 0)) return;
      trace_->note("Configure shows \"" + console_text(host::MessageBoxStandIn::text) +
                   "\" titled \"" + console_text(host::MessageBoxStandIn::title) + "\"");
    }
  }

  // Plays steps (and repeat groups) into the run's cycles; false when the run must stop.
  bool play(const std::vector<Step>& steps, int run) {
    const uint16_t word = scenario_.control_word;
    for (const Step& step : steps) {
      for (long long r = 0; r < step.repeat; ++r) {
        if (!play(step.group, run)) return false;
      }
      if (step.repeat) continue;
      apply(step);
      for (long long i = 0; i < step.cycles; ++i) {
        ++cycle_;
        if (clock_kind() == ClockKind::kSimulated) {
          host::ClockStandIn::advance_ms(scenario_.period_ms);
        } else {
          Sleep(static_cast<DWORD>(scenario_.period_ms));
        }
        if (!called(cycle_call(word), face_.cycle_export.c_str(), run, cycle_)) return false;
        if (--until_print_ == 0) {  // counts down: no 64-bit division per cycle
          print_row(run, cycle_);
          until_print_ = every_;
        }
      }
    }
    return true;
  }

  // Through the checking thunk like every call, but with the export resolved at load.
  host::CallResult cycle_call(uint16_t word) {
    if (calculate_) {
      return host::BlockCalls::run(calculate_, inputs_.data(), outputs_.data(), state_.data(),
                                   word);
    }
    return host::BlockCalls::calculate_ex(calculate_ex_, inputs_.data(), outputs_.data(),
                                          state_.data(), strings_.data(), word);
  }

  void apply(const Step& step) {
    for (const auto& [pin, value] : step.numbers)
      block::store_value(inputs_.data(), index_of(pin), value);
    for (const auto& [pin, text] : step.texts) input_texts_[index_of(pin)] = text;
    point_strings();  // a new text may have moved
  }

  unsigned index_of(const std::string& pin) const {
    for (const Pin& p : face_.inputs) {
      if (p.name == pin) return p.index;
    }
    return 0;  // unreachable: check_pins ran first
  }

  void print_row(int run, long long cycle) {
    std::vector<std::string> cells = {std::to_string(run), std::to_string(cycle),
                                      now_text(clock_kind())};
    for (const Pin& pin : face_.inputs) {
      if (!pin.text()) cells.push_back(format_number(block::load_value(inputs_.data(), pin.index)));
    }
    for (const Pin& pin : face_.outputs) {
      cells.push_back(pin.text() ? console_text(output_texts_[pin.index].data())
                                 : format_number(block::load_value(outputs_.data(), pin.index)));
    }
    trace_->row(cells);
  }

  const RunOptions& options_;
  const Scenario& scenario_;
  std::unique_ptr<host::BlockLibrary> library_;
  BlockFace face_;
  // The cycle export, resolved at load: one of the two.
  BlockRunFn calculate_ = nullptr;
  BlockCalculateExFn calculate_ex_ = nullptr;
  std::vector<uint8_t> inputs_, outputs_, state_;
  std::vector<std::string> input_texts_;
  std::vector<std::vector<char>> output_texts_;
  std::vector<char*> strings_;
  std::unique_ptr<TraceWriter> trace_;
  long long every_ = 1;
  long long cycle_ = 0, until_print_ = 1;
  int failures_ = 0;
  std::vector<ContractBreak> breaks_;  // in the order they first happened
  bool stopped_ = false;
};

// Parses the options; returns 0 when they are usable, else the exit status.
int parse_options(const std::vector<std::string>& args, RunOptions* options) {
  std::vector<std::string> positional;
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string& a = args[i];
    auto value = [&](std::string* out) {
      if (i + 1 >= args.size()) return false;
      *out = args[++i];
      return true;
    };
    std::string v;
    if (a == "--help" || a == "-h") {
      std::fputs(kRunHelp, stdout);
      return -1;
    } else if (a == "--csv") {
      options->csv = true;
    } else if (a == "--verbose") {
      options->verbose = true;
    } else if (a == "--clock") {
      if (!value(&v) || (v != "simulated" && v != "wall")) {
        report_error("--clock takes simulated or wall");
        return 2;
      }
      options->clock_given = true;
      options->clock = v == "wall" ? ClockKind::kWall : ClockKind::kSimulated;
    } else if (a == "--store-dir") {
      if (!value(&options->store_dir) || options->store_dir.empty()) {
        report_error("--store-dir takes a folder");
        return 2;
      }
    } else if (a == "--every") {
      if (!value(&v) || v.empty() || v.find_first_not_of("0123456789") != std::string::npos ||
          v.size() > 15 || std::stoll(v) < 1) {
        report_error("--every takes a whole number of 1 or more");
        return 2;
      }
      options->every = std::stoll(v);
    } else if (a.size() > 1 && a[0] == '-') {  // "-" alone is stdin
      report_error("unknown option " + a);
      return 2;
    } else {
      positional.push_back(a);
    }
  }
  if (positional.size() != 2) {
    std::fputs(kRunHelp, stderr);
    return 2;
  }
  options->dll = positional[0];
  options->scenario = positional[1];
  return 0;
}

// Creates DIR and DIR\Data and makes DIR\blockhost.exe the host program the block sees.
bool prepare_store_dir(const std::string& dir) {
  char full[MAX_PATH];
  const DWORD length = GetFullPathNameA(dir.c_str(), MAX_PATH, full, nullptr);
  if (length == 0 || length >= MAX_PATH) return false;
  std::string folder(full, length);
  if (folder.back() != '\\') folder += '\\';
  CreateDirectoryA(folder.c_str(), nullptr);
  CreateDirectoryA((folder + "Data").c_str(), nullptr);
  if (GetFileAttributesA((folder + "Data").c_str()) == INVALID_FILE_ATTRIBUTES) return false;
  host::ProgramPathStandIn::path = folder + "blockhost.exe";
  return true;
}

}  // namespace

int run_command(const std::vector<std::string>& args) {
  RunOptions options;
  const int status = parse_options(args, &options);
  if (status != 0) return status < 0 ? 0 : status;
  std::stringstream text;
  if (options.scenario == "-") {
    text << std::cin.rdbuf();  // Windows text mode would drop nothing we need: CRs are trimmed
  } else {
    std::ifstream file(options.scenario, std::ios::binary);
    if (!file) {
      report_error("cannot read " + options.scenario);
      return 2;
    }
    text << file.rdbuf();
  }
  if (!options.store_dir.empty() && !prepare_store_dir(options.store_dir)) {
    report_error("cannot create " + options.store_dir + "\\Data");
    return 2;
  }
  try {
    const Scenario scenario = parse_scenario(text.str());
    return Runner(options, scenario).run();
  } catch (const ScenarioError& e) {
    report_error(options.scenario + ": " + e.what());
    return 2;
  } catch (const std::exception& e) {
    report_error(e.what());
    return 1;
  }
}

}  // namespace blockhost
