#include "counting_cycle.h"

#include "counter_block.h"
#include "counter_store.h"
#include "hours_text.h"
#include "platform.h"
#include "value_array.h"

namespace kelvaro {
namespace {

using block::load_value;
using block::store_value;

// Integers until they are compared or stored: an x87 value that lives across a call is
// stored and reloaded whole, which costs more than the conversion.
int32_t second_of_day(const platform::LocalTime& t) {
  return (t.hour * 60 + t.minute) * 60 + t.second;
}

int32_t iso_weekday(const platform::LocalTime& t) { return t.day_of_week == 0 ? 7 : t.day_of_week; }

// Quiet comparisons: a NaN input never raises the invalid-operation exception here.
bool above(long double v, long double limit) { return __builtin_isgreater(v, limit); }
bool below(long double v, long double limit) { return __builtin_isless(v, limit); }

void count_up(uint8_t* state, unsigned slot, long double limit) {
  const long double count = load_value(state, slot);
  if (below(count, limit)) store_value(state, slot, count + 1);
}

}  // namespace

void sim_start(uint8_t* state) {
  store_value(state, kLastSecond, static_cast<long double>(second_of_day(platform::local_time())));
  block::store_zero(state, kStartupCount);
  block::store_zero(state, kPrevRun);
  store_value(state, kLastWeekday, static_cast<long double>(iso_weekday(platform::local_time())));
  block::store_zero(state, kSettleCount);
}

void calculate(const uint8_t* inputs, uint8_t* outputs, uint8_t* state, char** strings) {
  // Clock: two readings, the second of the day, then the weekday. The separator is read here too,
  // before the cycle holds any x87 value.
  const int32_t now_second = second_of_day(platform::local_time());
  const int32_t now_weekday = iso_weekday(platform::local_time());
  const char separator = platform::decimal_separator();

  // Load, in the third cycle, and the start-up count; a failing load leaves StartupCount at 2 for a
  // retry.
  if (load_value(state, kStartupCount) == kLoadAtStartup) load_counters(state, strings[kPathText]);
  count_up(state, kStartupCount, kStartupDone);

  // Section start on a rising edge of "EN_Abschn".
  const long double section_enable = load_value(inputs, kSectionEnable);
  if (above(section_enable, kHigh) && !above(load_value(state, kPrevSectionEnable), kHigh)) {
    block::store_zero(state, kSectionHours);
  }
  block::copy_value(state, kPrevSectionEnable, inputs, kSectionEnable);

  // Counting: one step per cycle in a new wall-clock second while "IN0" is high. The
  // counts stay in registers on to the outputs.
  long double total = load_value(state, kTotalHours);
  long double section = load_value(state, kSectionHours);
  if (above(load_value(inputs, kRun), kHigh)) {
    if (!above(load_value(state, kPrevRun), kHigh)) {
      store_value(state, kLastSecond, static_cast<long double>(now_second));
    }
    if (load_value(state, kLastSecond) != now_second) {
      total = store_value(state, kTotalHours, total + kHourStep);
      if (above(section_enable, kHigh)) {
        section = store_value(state, kSectionHours, section + kHourStep);
      }
      store_value(state, kLastSecond, static_cast<long double>(now_second));
    }
  }
  block::copy_value(state, kPrevRun, inputs, kRun);

  // Numeric and text outputs. The counts go out through the x87, which moves every
  // encoding unchanged and raises nothing, and without waiting for the stores above.
  store_value(outputs, kTotalOut, total);
  store_value(outputs, kSectionOut, section);
  format_hours(total, separator, strings[kTotalText]);
  format_hours(section, separator, strings[kSectionText]);

  // Reset: recorded while at least 2.5 or during the first five cycles; otherwise an
  // armed (recorded above 2.5) low input clears, and below 1.0 clears the total too.
  const long double reset = load_value(inputs, kReset);
  if (__builtin_isgreaterequal(reset, kHigh) ||
      !above(load_value(state, kSettleCount), kSettleLastRecording)) {
    block::copy_value(state, kPrevReset, inputs, kReset);
  } else if (above(load_value(state, kPrevReset), kHigh)) {
    block::store_zero(state, kSectionHours);
    if (below(reset, kResetTotalBelow)) block::store_zero(state, kTotalHours);
  }

  // Write request on a falling edge of "/WR"; a failing save leaves PrevWrite as it was.
  if (below(load_value(inputs, kWriteRequest), kHigh) &&
      above(load_value(state, kPrevWrite), kHigh)) {
    save_counters(state);
  }
  block::copy_value(state, kPrevWrite, inputs, kWriteRequest);

  // Change of weekday: the next cycle starts counting afresh.
  if (load_value(state, kLastWeekday) != now_weekday) {
    store_value(state, kLastWeekday, static_cast<long double>(now_weekday));
    block::store_zero(state, kPrevRun);
    save_counters(state);
  }

  // Settle count.
  count_up(state, kSettleCount, kSettleDone);
}

}  // namespace kelvaro
