#include "runner.h"

#include <algorithm>
#include <cstring>
#include <stdexcept>

#include "block_exports.h"
#include "call_log.h"
#include "call_verdict.h"
#include "call_watchdog.h"
#include "command_line.h"
#include "commands.h"
#include "console_text.h"
#include "markup.h"
#include "store_folder.h"
#include "value_array.h"
#include "watched_call.h"

namespace blockhost {
namespace {

const uint8_t* value_slot(const uint8_t* values, unsigned index) {
  return values + static_cast<std::size_t>(index) * BLOCK_VALUE_SIZE;
}

// Whether a step's own time has milliseconds: the time column then shows them.
bool has_timed_milliseconds(const std::vector<Step>& steps) {
  for (const Step& step : steps) {
    if ((step.timed && step.time.millisecond != 0) || has_timed_milliseconds(step.group))
      return true;
  }
  return false;
}

// The last part of a path, for the plot's title.
std::string file_name(const std::string& path) {
  return shown_path(path.substr(path.find_last_of("\\/") + 1));
}

// A whole number's digits into `text`; their count.
std::size_t whole_text(long long value, char* text) {
  char digits[24];
  std::size_t count = 0;
  unsigned long long rest = value < 0 ? 0ull - static_cast<unsigned long long>(value)
                                      : static_cast<unsigned long long>(value);
  do {
    digits[count++] = static_cast<char>('0' + rest % 10);
    rest /= 10;
  } while (rest != 0);
  std::size_t length = 0;
  if (value < 0) text[length++] = '-';
  while (count > 0) text[length++] = digits[--count];
  return length;
}

// How often the cycle loop looks at the time for the progress line.
constexpr long long kProgressStride = 4096;
constexpr ULONGLONG kProgressAfterMs = 2000, kProgressEveryMs = 1000;

Runner* active_runner = nullptr;  // the one the call log reports to

}  // namespace

Runner::Runner(const RunOptions& options, const Scenario& scenario, const RunOutput& output)
    : options_(options),
      scenario_(scenario),
      output_(output),
      read_back_word_(importer::read_back(scenario.control_word)),
      failures_(output.events, !options.store_dir.empty()) {
  active_runner = this;
  if (options_.log_calls) BlockInstance::listen_to_calls(&Runner::heard);
  DWORD mode = 0;
  show_progress_ = options_.verbose || GetConsoleMode(GetStdHandle(STD_ERROR_HANDLE), &mode);
  store_prefix_ = output.store_folder;
}

Runner::~Runner() {
  BlockInstance::listen_to_calls(nullptr);
  active_runner = nullptr;
}

ExitStatus Runner::run() {
  // A step's own time sets the simulated clock; the real one cannot be set.
  const int timed = first_timed_step(scenario_.steps);
  if (timed && clock_kind() == ClockKind::kWall)
    throw ScenarioError(timed, "a step's @time needs the simulated clock, not the wall clock");
  load(1);
  check_pins(scenario_, face().input_names());
  if (face().cycle_export.empty())
    throw std::runtime_error(shown_path(options_.dll) + " has no cycle function");
  reset_state();
  prepare_trace();
  instance_->set_clock(scenario_.start);
  run_cycles_ = cycles_of(scenario_.steps);
  for (int run = 1; run <= scenario_.runs && !stopped_; ++run) {
    if (run > 1 && scenario_.restart) {
      load(run);
      reset_state();
    }
    one_run(run);
  }
  failures_.finish();
  if (trace_) trace_->finish();
  if (output_.comparer) output_.comparer->finish();
  write_plot();
  instance_.reset();
  breaks_.report();
  if (options_.verbose) std::fprintf(stderr, "blockhost: %d failure(s)\n", failures_.count());
  return passed_if(failures_.count() == 0 && breaks_.empty());
}

std::string Runner::beyond_the_trace() const {
  std::string text;
  if (!breaks_.empty()) {
    text = std::to_string(breaks_.total()) +
           (breaks_.total() == 1 ? " contract break" : " contract breaks");
  }
  const int outside = failures_.outside_cycles();
  if (outside > 0) {
    text += (text.empty() ? "" : ", ") + std::to_string(outside) +
            (outside == 1 ? " failure outside the cycles" : " failures outside the cycles");
  }
  return text;
}

void Runner::abandon() {
  if (trace_) trace_->finish();
  if (plot_) plot_->write(output_.plot);
  std::fflush(output_.events);
}

void Runner::write_plot() {
  if (plot_ && !plot_->write(output_.plot)) throw std::runtime_error("cannot write the plot");
}

void Runner::load(int run) {
  instance_.reset();
  StandIns stand_ins;
  // Wall clock readings are counted through the same stand-in.
  stand_ins.real_clock = clock_kind() == ClockKind::kWall;
  if (!output_.store_folder.empty())
    stand_ins.program_path = store_host_program(output_.store_folder);
  // The call log always: a write failure's hint names the file whose call failed; the
  // message window's text becomes an event.
  instance_ = std::make_unique<BlockInstance>(options_.dll, stand_ins);
  // The cycle function, resolved once; none: run() refuses the block.
  cycle_export_ = face().cycle_export.c_str();
  cycle_shape_ = block::find_export(face().cycle_export);
  cycle_function_ = cycle_shape_ ? instance_->library().require(cycle_shape_->name) : nullptr;
  cycle_stack_bytes_ = cycle_shape_ ? cycle_shape_->stack_bytes : 0;
  for (const BlockFace::NameBufferBreak& broken : face().name_buffer_breaks)
    breaks_.add(broken.export_name, "guard name buffer", broken.text, run, 0);
  if (options_.verbose)
    std::fprintf(stderr, "blockhost: loaded %s\n", shown_path(options_.dll).c_str());
}

ClockKind Runner::clock_kind() const {
  return options_.clock_given ? options_.clock : scenario_.clock;
}

void Runner::reset_state() {
  instance_->allocate(scenario_.state_slots);
  for (const Preset& preset : scenario_.presets)
    std::memcpy(instance_->state.data() + preset.slot * BLOCK_VALUE_SIZE, preset.value.data(),
                BLOCK_VALUE_SIZE);
  cycle_arguments_ = instance_->arguments();
}

void Runner::prepare_trace() {
  columns_ = {
      {"run", ColumnKind::kPlain}, {"cycle", ColumnKind::kPlain}, {"time", ColumnKind::kPlain}};
  for (const Pin& pin : face().inputs) {
    if (!pin.text())
      columns_.push_back({console_text(pin.name), ColumnKind::kNumber, PinRole::kInput});
  }
  for (const Pin& pin : face().outputs) {
    columns_.push_back({console_text(pin.name),
                        pin.text() ? ColumnKind::kText : ColumnKind::kNumber, PinRole::kOutput});
  }
  columns_.push_back({"status", ColumnKind::kStatus});
  choose_columns();
  if (output_.trace) {
    trace_ = std::make_unique<TraceWriter>(
        output_.trace, TraceFormat{options_.csv, options_.exact, options_.mark_columns}, columns_);
  }
  if (output_.comparer) output_.comparer->start(columns_);
  if (output_.plot) {
    plot_ = std::make_unique<TracePlot>(
        "blockhost run " + file_name(options_.dll) + " " + file_name(options_.scenario), columns_);
  }
  every_ = options_.every ? options_.every : scenario_.print_every;
  milliseconds_ = clock_kind() == ClockKind::kWall || scenario_.period_ms % 1000 != 0 ||
                  scenario_.start.millisecond != 0 || has_timed_milliseconds(scenario_.steps);
}

std::string Runner::now_text() const {
  char text[32];
  return std::string(text, now_text(text));
}

std::size_t Runner::now_text(char* text) const {
  return instance_->clock().write_iso(text, milliseconds_);
}

// SimStart, SimStop or Configure: through the thunk, watched, and logged with --log-calls.
importer::CallResult Runner::outside_call(const char* name, int run) {
  begin_call();
  instance_->forget_failed_path();
  const importer::CallResult result =
      watched_call(instance_->library().require(name), *block::find_export(name),
                   instance_->arguments(), scenario_.control_word, run, 0);
  end_call(name, run, 0);
  return result;
}

void Runner::one_run(int run) {
  event(where_text(run, 0), "SimStart at " + now_text());
  if (!called(outside_call("SimStart", run), "SimStart", run, 0)) return;
  cycle_ = 0;
  until_print_ = every_;
  progress_countdown_ = progress_stride();
  started_ms_ = last_progress_ms_ = GetTickCount64();
  const bool played = play(scenario_.steps, run);
  check_guards(cycle_export_, run, cycle_);
  if (!played) return;
  if (!called(outside_call("SimStop", run), "SimStop", run, 0)) return;
  if (scenario_.configure && face().has("Configure")) {
    const unsigned shown = instance_->messages_shown();
    if (!called(outside_call("Configure", run), "Configure", run, 0)) return;
    if (instance_->messages_shown() != shown) {
      event(where_text(run, 0), "Configure shows \"" + instance_->message_text() + "\" titled \"" +
                                    instance_->message_title() + "\"");
    }
  }
}

// Plays steps (and repeat groups) into the run's cycles; false when the run must stop.
bool Runner::play(const std::vector<Step>& steps, int run) {
  for (const Step& step : steps) {
    for (long long r = 0; r < step.repeat; ++r) {
      if (!play(step.group, run)) return false;
    }
    if (step.repeat) continue;
    apply(step);
    for (long long i = 0; i < step.cycles; ++i) {
      ++cycle_;
      if (clock_kind() == ClockKind::kSimulated) {
        if (i == 0 && step.timed) {
          instance_->set_clock(step.time);
        } else {
          instance_->advance_clock_ms(scenario_.period_ms);
        }
      } else {
        Sleep(static_cast<DWORD>(std::min<long long>(scenario_.period_ms, 0xFFFFFFFE)));
      }
      if (options_.log_calls) begin_call();
      instance_->forget_failed_path();
      const long long breaks_before = breaks_.total();
      const importer::CallResult result = watched_call(
          cycle_function_, *cycle_shape_, cycle_arguments_, scenario_.control_word, run, cycle_);
      if (options_.log_calls) end_call(cycle_export_, run, cycle_);
      const bool failed = result.raised != 0;
      const bool go_on = called(result, cycle_export_, run, cycle_);
      const bool due = --until_print_ == 0;  // counts down: no 64-bit division per cycle
      if (due) until_print_ = every_;
      // Sub-sampling keeps every event: a run's first and last cycle, a cycle whose inputs
      // changed, a failed one and one that broke the contract.
      const bool event = inputs_changed_ || failed || breaks_.total() != breaks_before;
      inputs_changed_ = false;
      if (due || event || cycle_ == 1 || cycle_ == run_cycles_ || !go_on) {
        std::string status = "ok";
        const std::string pending = failed ? "" : pending_exception(result);
        if (!pending.empty()) status = "left " + pending;
        if (failed) {
          status = result.raised_code == BLOCK_FAILURE_CODE
                       ? "failed: " + console_text(result.failure_message)
                       : raised_text(result);
        }
        emit_row(run, cycle_, status);
      }
      if (!go_on) return false;
      if (--progress_countdown_ == 0) progress(run);
    }
  }
  return true;
}

// A call that returned must have kept the register contract: every break is counted per
// export and kind, with the first run and cycle it happened in, and reported at the end.
void Runner::check_contract(const importer::CallResult& result, const char* what, int run,
                            long long cycle) {
  const uint32_t stack_bytes = what == cycle_export_ ? cycle_stack_bytes_ : 0;
  if (kept_contract(result, stack_bytes, read_back_word_)) return;
  for (const CallBreak& broken : call_breaks(result, stack_bytes, scenario_.control_word, {}))
    breaks_.add(what, break_key(broken), broken.text, run, cycle);
}

// Checks a call's outcome; a failure is reported (a streak of identical ones once) and
// counted. False when the run must stop.
bool Runner::called(const importer::CallResult& result, const char* what, int run,
                    long long cycle) {
  // A full look after the calls outside the cycles (they are few), a quick one per cycle.
  if (cycle == 0 || !instance_->near_guards_whole()) check_guards(what, run, cycle);
  if (!result.raised) {
    check_contract(result, what, run, cycle);
    failures_.returned(run, cycle);
    return true;
  }
  failures_.failed(result, what, run, cycle, instance_->last_failed_path());
  if (scenario_.stop_on_failure) stopped_ = true;
  return !stopped_;
}

void Runner::apply(const Step& step) {
  for (const auto& [pin, value] : step.numbers) {
    uint8_t* slot = instance_->inputs.data() + index_of(pin) * BLOCK_VALUE_SIZE;
    inputs_changed_ |= std::memcmp(slot, value.data(), BLOCK_VALUE_SIZE) != 0;
    std::memcpy(slot, value.data(), BLOCK_VALUE_SIZE);
  }
  for (const auto& [pin, text] : step.texts) {
    std::string& input = instance_->input_texts[index_of(pin)];
    inputs_changed_ |= input != text;
    input = text;
  }
  cycle_arguments_ = instance_->arguments();  // a new text may have moved
}

unsigned Runner::index_of(const std::string& pin) const {
  for (const Pin& p : face().inputs) {
    if (p.name == pin) return p.index;
  }
  return 0;  // unreachable: check_pins ran first
}

// A write past an array or text buffer is a contract break of the export called last: the
// calls outside the cycles and, right next to an array, every cycle are looked at at once;
// a cycle's write further out is seen at the next printed row or the end of the run.
void Runner::check_guards(const char* what, int run, long long cycle) {
  for (const CallBreak& broken : write_breaks(instance_->damaged_guards()))
    breaks_.add(what, break_key(broken), broken.text, run, cycle);
}

// --columns: run and cycle, then the named columns in the order given.
void Runner::choose_columns() {
  chosen_.clear();
  if (options_.columns.empty()) return;
  std::vector<TraceColumn> chosen = {columns_[0], columns_[1]};
  chosen_ = {0, 1};
  std::string names;
  for (std::size_t i = 2; i < columns_.size(); ++i) names += (i > 2 ? ", " : "") + columns_[i].name;
  std::size_t start = 0;
  for (;;) {
    const std::size_t comma = options_.columns.find(',', start);
    const std::string name = options_.columns.substr(start, comma - start);
    std::size_t found = 2;
    while (found < columns_.size() && columns_[found].name != name) ++found;
    if (found == columns_.size()) {
      std::string cut;
      throw OptionError("--columns: the trace has no column \"" + escaped_text(name, &cut) + cut +
                        "\" (it has " + names + ")");
    }
    chosen_.push_back(found);
    chosen.push_back(columns_[found]);
    if (comma == std::string::npos) break;
    start = comma + 1;
  }
  columns_ = std::move(chosen);
}

void Runner::emit_row(int run, long long cycle, const std::string& status) {
  check_guards(cycle_export_, run, cycle);
  // The cells are kept from row to row and filled in place.
  std::vector<TraceCell>& cells = row_cells_;
  cells.resize(3 + face().inputs.size() + face().outputs.size() + 1);
  std::size_t n = 0;
  char text[32];
  cells[n++].set_text(text, whole_text(run, text));
  cells[n++].set_text(text, whole_text(cycle, text));
  const CivilTime time = instance_->clock();
  cells[n++].set_text(text, time.write_iso(text, milliseconds_));
  for (const Pin& pin : face().inputs) {
    if (!pin.text()) cells[n++].set_number(value_slot(instance_->inputs.data(), pin.index));
  }
  for (const Pin& pin : face().outputs) {
    if (pin.text()) {
      cells[n++].set_text(console_text(instance_->output_text(pin.index)));
    } else {
      cells[n++].set_number(value_slot(instance_->outputs.data(), pin.index));
    }
  }
  cells[n++].set_text(status);
  cells.resize(n);
  if (!chosen_.empty()) {
    chosen_cells_.resize(chosen_.size());
    for (std::size_t i = 0; i < chosen_.size(); ++i) std::swap(chosen_cells_[i], cells[chosen_[i]]);
    if (trace_) trace_->row(chosen_cells_);
    if (output_.comparer) output_.comparer->add(chosen_cells_);
    if (plot_) plot_->add(run, time.epoch_ms(), chosen_cells_);
    return;
  }
  if (trace_) trace_->row(cells);
  if (output_.comparer) output_.comparer->add(cells);
  if (plot_) plot_->add(run, time.epoch_ms(), cells);
}

// An event line: where it happened, then what; paths under the store folder are shown
// relative to it, and the block's ANSI texts as UTF-8.
void Runner::event(const std::string& where, const std::string& text) {
  std::fprintf(output_.events, "%s: %s\n", where.c_str(),
               console_text(relative_to_store(text)).c_str());
}

std::string Runner::relative_to_store(const std::string& text) const {
  if (store_prefix_.empty()) return text;
  std::string shown;
  std::size_t i = 0;
  while (i < text.size()) {
    if (CompareStringA(LOCALE_INVARIANT, NORM_IGNORECASE, text.data() + i,
                       static_cast<int>(std::min(store_prefix_.size(), text.size() - i)),
                       store_prefix_.data(),
                       static_cast<int>(store_prefix_.size())) == CSTR_EQUAL) {
      i += store_prefix_.size();
      continue;
    }
    shown += text[i++];
  }
  return shown;
}

void Runner::begin_call() {
  heard_.clear();
  readings_before_ = instance_->clock_readings();
}

// With --log-calls: the export call, its clock readings, and what it did through its
// imports, in the order it did it.
void Runner::end_call(const char* what, int run, long long cycle) {
  if (!options_.log_calls) return;
  const unsigned readings = instance_->clock_readings() - readings_before_;
  std::string line = what;
  if (readings) {
    line +=
        ", " + std::to_string(readings) + (readings == 1 ? " clock reading" : " clock readings");
  }
  const std::string where = where_text(run, cycle);
  event(where, line);
  for (const std::string& heard : heard_) event(where, "  " + heard);
  heard_.clear();
}

void Runner::heard(const std::string& line) {
  if (active_runner) active_runner->heard_.push_back(line);
}

// A wall-clock run sleeps through every cycle: looking at the time costs nothing there.
long long Runner::progress_stride() const {
  return clock_kind() == ClockKind::kWall ? 1 : kProgressStride;
}

// Once a second, on a console or with --verbose, for runs that take more than a moment.
void Runner::progress(int run) {
  progress_countdown_ = progress_stride();
  if (!show_progress_) return;
  const ULONGLONG now = GetTickCount64();
  if (now - started_ms_ < kProgressAfterMs || now - last_progress_ms_ < kProgressEveryMs) return;
  const double rate = static_cast<double>(cycle_) * 1000.0 /
                      static_cast<double>(std::max<ULONGLONG>(1, now - started_ms_));
  std::fprintf(stderr, "blockhost: run %d: %lld of %lld cycles, %.0f cycles/s, clock at %s\n", run,
               cycle_, run_cycles_, rate, now_text().c_str());
  last_progress_ms_ = now;
}

}  // namespace blockhost
