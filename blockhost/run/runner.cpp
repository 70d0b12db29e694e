#include "runner.h"

#include <windows.h>

#include <algorithm>
#include <cstring>
#include <stdexcept>

#include "block_exports.h"
#include "call_judge.h"
#include "call_verdict.h"
#include "call_watchdog.h"
#include "command_line.h"
#include "console_text.h"
#include "markup.h"
#include "run_channel.h"
#include "store_folder.h"
#include "thread_watch.h"
#include "value_array.h"
#include "watched_call.h"

namespace blockhost {
namespace {

const uint8_t* value_slot(const uint8_t* values, unsigned index) {
  return values + static_cast<std::size_t>(index) * BLOCK_VALUE_SIZE;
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

// How often the cycle loop looks at the time for the progress line; a wall-clock run
// sleeps through every cycle, and looking costs nothing there.
constexpr long long kProgressStride = 4096;

bool on_a_console() {
  DWORD mode = 0;
  return GetConsoleMode(GetStdHandle(STD_ERROR_HANDLE), &mode) != 0;
}

}  // namespace

Runner::Runner(const RunOptions& options, const Scenario& scenario, const RunOutput& output)
    : options_(options),
      scenario_(scenario),
      output_(output),
      read_back_word_(importer::read_back(scenario.control_word)),
      failures_(*output.lines, !options.store_dir.empty()),
      events_(*output.lines, output.store_folder, options.log_calls,
              options.verbose || on_a_console(),
              clock_kind() == ClockKind::kWall ? 1 : kProgressStride) {}

ExitStatus Runner::run() {
  // A step's own time sets the simulated clock; the real one cannot be set.
  const int timed = scenario_.steps.first_timed_line();
  if (timed && clock_kind() == ClockKind::kWall)
    throw ScenarioError(timed, "a step's @time needs the simulated clock, not the wall clock");
  load(1);
  check_pins(scenario_, face().input_names());
  // Each pin the steps name as the block's input number.
  for (const std::string& pin : scenario_.steps.pins()) {
    for (const Pin& p : face().inputs) {
      if (p.name == pin) input_of_pin_.push_back(p.index);
    }
  }
  if (face().cycle_export.empty())
    throw std::runtime_error(shown_path(options_.dll) + " has no cycle function");
  reset_state();
  prepare_rows();
  instance_->set_clock(scenario_.start);
  run_cycles_ = scenario_.steps.cycles();
  for (int run = 1; run <= scenario_.runs && !stopped_; ++run) {
    if (run > 1 && scenario_.restart) {
      load(run);
      reset_state();
    }
    one_run(run);
  }
  failures_.finish();
  unload(scenario_.runs);
  if (options_.verbose) {
    output_.lines->line(EventStream::kProgress, std::to_string(failures_.count()) + " failure(s)");
  }
  return passed_if(failures_.count() == 0 && breaks_.empty());
}

void Runner::load(int run) {
  unload(run - 1);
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
    add_break(broken.export_name, "guard name buffer", broken.text, run, 0);
  if (options_.verbose)
    output_.lines->line(EventStream::kProgress, "loaded " + shown_path(options_.dll));
}

ClockKind Runner::clock_kind() const {
  return options_.clock_given ? options_.clock : scenario_.clock;
}

void Runner::reset_state() {
  instance_->allocate(scenario_.state_slots);
  for (const Preset& preset : scenario_.presets)
    std::memcpy(instance_->state.data() + preset.slot * BLOCK_VALUE_SIZE, preset.value.data(),
                BLOCK_VALUE_SIZE);
  prepare_cycle();
}

void Runner::prepare_rows() {
  std::vector<TraceColumn> columns = {
      {"run", ColumnKind::kPlain}, {"cycle", ColumnKind::kPlain}, {"time", ColumnKind::kPlain}};
  for (const Pin& pin : face().inputs) {
    if (!pin.text())
      columns.push_back({console_text(pin.name), ColumnKind::kNumber, PinRole::kInput});
  }
  for (const Pin& pin : face().outputs) {
    columns.push_back({console_text(pin.name), pin.text() ? ColumnKind::kText : ColumnKind::kNumber,
                       PinRole::kOutput});
  }
  columns.push_back({"status", ColumnKind::kStatus});
  choice_ = std::make_unique<ColumnChoice>(columns, options_.columns);
  send_columns(*output_.results, choice_->columns());
  rows_ = std::make_unique<ResultRowSink>(*output_.results);
  every_ = options_.every ? options_.every : scenario_.print_every;
  milliseconds_ = clock_kind() == ClockKind::kWall || scenario_.period_ms % 1000 != 0 ||
                  scenario_.start.millisecond != 0 || scenario_.steps.timed_milliseconds();
}

std::string Runner::now_text() const { return instance_->clock().iso_text(milliseconds_); }

// SimStart, SimStop or Configure: through the thunk, watched, and logged with --log-calls.
importer::CallResult Runner::outside_call(const char* name, int run) {
  events_.begin_call(instance_->clock_readings());
  instance_->forget_failed_path();
  const importer::CallResult result =
      watched_call(instance_->library().require(name), *block::find_export(name),
                   instance_->arguments(), scenario_.control_word, run, 0);
  events_.end_call(name, run, 0, instance_->clock_readings());
  return result;
}

void Runner::one_run(int run) {
  events_.event(where_text(run, 0), "SimStart at " + now_text());
  if (!called(outside_call("SimStart", run), "SimStart", run, 0)) return;
  cycle_ = 0;
  until_print_ = every_;
  memory_.start();
  until_memory_ = memory_.next_look();
  events_.start_run();
  const bool played = play(run);
  check_guards(cycle_export_, run, cycle_);
  if (!played) return;
  look_at_memory(run, true);
  if (!called(outside_call("SimStop", run), "SimStop", run, 0)) return;
  if (scenario_.configure && face().has("Configure")) {
    const unsigned shown = instance_->messages_shown();
    if (!called(outside_call("Configure", run), "Configure", run, 0)) return;
    if (instance_->messages_shown() != shown) {
      events_.event(where_text(run, 0), "Configure shows \"" + instance_->message_text() +
                                            "\" titled \"" + instance_->message_title() + "\"");
    }
  }
}

// Plays the steps (repeats played out) into the run's cycles; false when the run must stop.
bool Runner::play(int run) {
  return scenario_.steps.play([this, run](const ProgramStep& step) {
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
      if (!cycle(run)) return false;
    }
    return true;
  });
}

// One cycle's call and what follows from it; false when the run must stop.
bool Runner::cycle(int run) {
  if (events_.logging_calls()) events_.begin_call(instance_->clock_readings());
  instance_->forget_failed_path();
  const long long breaks_before = breaks_.total();
  if (breaks_before != 0) breaks_.forget_latest();
  CallWatchdog::begin_cycle(cycle_export_, run, cycle_);
  const bool kept = cycle_call_.call();
  CallWatchdog::end();
  if (events_.logging_calls())
    events_.end_call(cycle_export_, run, cycle_, instance_->clock_readings());
  // The common path: the call kept the contract and no guard moved; nothing more to judge.
  const bool clean = kept && instance_->quick_guards_whole() && !ThreadWatch::any_new();
  const bool due = --until_print_ == 0;  // counts down: no 64-bit division per cycle
  if (due) until_print_ = every_;
  if (--until_memory_ == 0) look_at_memory(run, false);
  if (clean) {
    failures_.returned(run, cycle_);
    // Sub-sampling keeps every event: a run's first and last cycle, a cycle whose inputs
    // changed, a failed one and one that broke the contract.
    if (due || inputs_changed_ || cycle_ == 1 || cycle_ == run_cycles_)
      emit_row(run, cycle_, "ok", 0);
    inputs_changed_ = false;
  } else {
    const importer::CallResult result = cycle_call_.result();
    const bool go_on = called(result, cycle_export_, run, cycle_);
    const bool broke = breaks_.total() != breaks_before;
    if (due || inputs_changed_ || result.raised || broke || cycle_ == 1 || cycle_ == run_cycles_ ||
        !go_on) {
      emit_row(
          run, cycle_, cycle_status(result, broke),
          static_cast<uint8_t>((result.raised ? kCycleFailed : 0) | (broke ? kContractBroken : 0)));
    }
    inputs_changed_ = false;
    if (!go_on) return false;
  }
  if (events_.progress_due()) events_.progress(run, cycle_, run_cycles_, now_text());
  return true;
}

// "ok", or what the cycle's call raised and every break of the contract it made, apart by
// "; ".
std::string Runner::cycle_status(const importer::CallResult& result, bool broke) const {
  std::string status;
  if (result.raised) {
    status = result.raised_code == BLOCK_FAILURE_CODE
                 ? "failed: " + console_text(result.failure_message)
                 : instance_->raised_text(result);
  }
  if (broke) {
    for (const std::string& text : breaks_.latest()) status += (status.empty() ? "" : "; ") + text;
  }
  return status.empty() ? "ok" : status;
}

void Runner::add_break(const std::string& what, const std::string& kind, const std::string& text,
                       int run, long long cycle) {
  breaks_.add(what, kind, text, run, cycle);
  send_break(*output_.results, {what, kind, text, run, cycle});
}

// Judges a call: every break is counted per export and kind, with the first run and cycle it
// happened in, and reported at the end (its writes outside first); a failure is reported (a
// streak of identical ones once) and counted. False when the run must stop.
bool Runner::called(const importer::CallResult& result, const char* what, int run,
                    long long cycle) {
  const CallVerdict verdict =
      judge_call(*instance_, result, *block::find_export(what), scenario_.control_word);
  for (const bool writes : {true, false}) {
    for (const CallBreak& broken : verdict.breaks) {
      if ((broken.kind == BreakKind::kBuffers) == writes)
        add_break(what, break_key(broken), broken.text, run, cycle);
    }
  }
  if (verdict.raise == Raise::kNone) {
    failures_.returned(run, cycle);
    return true;
  }
  failures_.failed(result, verdict.raised, what, run, cycle, instance_->last_failed_path());
  if (cycle == 0) send_outside_failure(*output_.results);
  if (scenario_.stop_on_failure) stopped_ = true;
  return !stopped_;
}

void Runner::look_at_memory(int run, bool last) {
  until_memory_ = memory_.next_look();
  if (options_.allow_growth) return;
  const std::string grown = memory_.after(cycle_, last);
  if (!grown.empty()) add_break("the library", "memory", grown, run, cycle_);
}

// Unloads the library: a thread of the block that outlives it is a break of the library's.
void Runner::unload(int run) {
  if (!instance_) return;
  for (const std::string& thread : instance_->unload()) {
    add_break("the library", "threads after unload",
              "left a thread running after it was unloaded, " + thread, run, 0);
  }
  instance_.reset();
}

void Runner::prepare_cycle() {
  cycle_call_ = importer::prepare_call(cycle_function_, *cycle_shape_, instance_->arguments(),
                                       scenario_.control_word);
}

void Runner::apply(const ProgramStep& step) {
  if (step.number_count == 0 && step.text_count == 0) return;
  bool texts = false;
  scenario_.steps.for_each_change(
      step,
      [this](unsigned pin, const uint8_t* value) {
        uint8_t* slot = instance_->inputs.data() + input_of_pin_[pin] * BLOCK_VALUE_SIZE;
        inputs_changed_ |= std::memcmp(slot, value, BLOCK_VALUE_SIZE) != 0;
        std::memcpy(slot, value, BLOCK_VALUE_SIZE);
      },
      [this, &texts](unsigned pin, std::string_view text) {
        std::string& input = instance_->input_texts[input_of_pin_[pin]];
        inputs_changed_ |= input != text;
        input.assign(text.data(), text.size());
        texts = true;
      });
  if (texts) prepare_cycle();  // a new text may have moved
}

// A write past an array or text buffer is a contract break of the export called last: every
// guard byte is looked at after every call, and a write beyond them faults in the call.
void Runner::check_guards(const char* what, int run, long long cycle,
                          const importer::CallResult* result) {
  for (const CallBreak& broken :
       write_breaks(result ? instance_->writes_outside(*result) : instance_->damaged_guards()))
    add_break(what, break_key(broken), broken.text, run, cycle);
}

void Runner::emit_row(int run, long long cycle, const std::string& status, uint8_t marks) {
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
  cells[n].set_text(status);
  cells[n++].marks = marks;
  cells.resize(n);
  const std::vector<TraceCell>& chosen = choice_->pick(cells);
  rows_->row(run, time.epoch_ms(), chosen);
}

}  // namespace blockhost
