// The steps of a scenario as a compact program of bytes, made once where the scenario is
// read and played in place where the block is hosted: a step is its cycle count, its line,
// its own time if it has one, and its changes of inputs (a pin by its number in the pin
// table, a number by its number in the value table or as its 10 bytes, a text as its
// bytes); a "repeat N" group is N and the length of its steps. A scenario of 16 MiB of
// steps stays about that size, where a tree of steps with a name per change took twenty
// times as much.
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "civil_time.h"
#include "number_format.h"

namespace blockhost {

// The cycles a scenario's steps make in one run are capped at this (repeats multiply
// quickly).
inline constexpr long long kProgramManyCycles = 1LL << 62;

// A step as a tree: one "[steps]" line (run `cycles` cycles with these inputs changed
// first), or a "repeat N" ... "end" group whose `group` is played `repeat` times. How the
// tests and fuzz's seed scenarios read a program.
struct Step {
  int line = 0;
  long long cycles = 1;
  std::vector<std::pair<std::string, ValueBytes>> numbers;  // pin name, value
  std::vector<std::pair<std::string, std::string>> texts;   // "$" pin name, text
  long long repeat = 0;                                     // > 0: a group
  std::vector<Step> group;
  bool timed = false;  // "@2026-12-21T23:59:58.500": the clock of its first cycle
  CivilTime time;
};

// One step as the program holds it.
struct ProgramStep {
  int line = 0;
  long long cycles = 0;
  bool timed = false;
  CivilTime time;
  // Its changes, in the program: read with for_each_change().
  const char* changes = nullptr;
  std::size_t changes_size = 0;
  unsigned number_count = 0, text_count = 0;
};

class StepProgram {
 public:
  // The pins the steps name, by number, and the line each is first named on.
  const std::vector<std::string>& pins() const { return pins_; }
  const std::vector<int>& pin_lines() const { return pin_lines_; }
  // The cycles of one run, capped at kProgramManyCycles; the line of the first step with a time of
  // its own (0: none); whether a step's own time has milliseconds.
  long long cycles() const { return cycles_; }
  int first_timed_line() const { return first_timed_line_; }
  bool timed_milliseconds() const { return timed_milliseconds_; }
  bool empty() const { return code().empty(); }

  // Plays every step in order, repeats played out: `step(const ProgramStep&)` returns false
  // to stop; false when it did.
  template <typename StepFn>
  bool play(StepFn&& step) const {
    return play_range(code().data(), code().data() + code().size(), 0, step);
  }
  // The changes of `step`: `number(pin, const uint8_t* value)` and `text(pin, string_view)`.
  template <typename NumberFn, typename TextFn>
  void for_each_change(const ProgramStep& step, NumberFn&& number, TextFn&& text) const;

  // The steps as a tree.
  std::vector<Step> tree() const;

  // The program as bytes appended to `into`, and read back from bytes that stay in place
  // while it is used.
  void append_bytes(std::string* into) const;
  // About what append_bytes() appends, at the least.
  std::size_t byte_size() const;
  static StepProgram over(std::string_view bytes);

 private:
  friend class StepProgramWriter;
  std::string_view code() const { return external_.data() ? external_ : std::string_view(own_); }
  template <typename StepFn>
  bool play_range(const char* at, const char* end, int line, StepFn&& step) const;
  std::vector<Step> tree_of(const char* at, const char* end, int line) const;
  static uint64_t varint(const char*& at);

  std::string own_;            // the code, when made here
  std::string_view external_;  // the code, when read in place
  std::vector<std::string> pins_;
  std::vector<int> pin_lines_;
  std::vector<ValueBytes> values_;
  long long cycles_ = 0;
  int first_timed_line_ = 0;
  bool timed_milliseconds_ = false;
};

// Writes a program as the steps are read: steps into the current group, groups opened and
// closed around them.
class StepProgramWriter {
 public:
  // `expected_bytes`: about what the program will take, so that it grows at most once.
  StepProgramWriter(StepProgram* program, std::size_t expected_bytes);
  // A step: begin_step, its changes, end_step.
  void begin_step(int line, long long cycles, const CivilTime* time);
  void number(const std::string& pin, int line, const ValueBytes& value);
  void text(const std::string& pin, int line, const std::string& text);
  void end_step();
  void begin_group(long long repeat, int line);
  // False when the group holds no step.
  bool end_group();
  // The cycles and the rest, once every group is closed.
  void finish();

 private:
  unsigned pin_number(const std::string& pin, int line);
  void put_varint(uint64_t value, std::string* into);

  StepProgram& program_;
  struct Group {
    long long repeat;
    int line;
    std::string code;
    long long cycles = 0;  // of one pass, capped
    int last_line;         // what the next line is written as steps on from
  };
  std::vector<Group> groups_;
  std::string step_, changes_, text_changes_;
  long long step_cycles_ = 0;
  unsigned numbers_ = 0, texts_ = 0;
  std::map<std::string, unsigned> pin_numbers_;
  std::map<ValueBytes, uint32_t> value_numbers_;  // the value table, while it is small
};

// --- Template bodies ---------------------------------------------------------------------

inline uint64_t StepProgram::varint(const char*& at) {
  uint64_t value = 0;
  for (unsigned shift = 0;; shift += 7) {
    const uint8_t byte = static_cast<uint8_t>(*at++);
    value |= static_cast<uint64_t>(byte & 0x7F) << shift;
    if (!(byte & 0x80)) return value;
  }
}

// A step starts with kStep or kTimedStep, a group with kGroup.
enum : uint8_t { kProgramStep = 0, kProgramTimedStep = 1, kProgramGroup = 2 };

// Lines are kept as steps on from the line before: from the group's "repeat" line within a
// group, and from a group's line after it.
template <typename StepFn>
bool StepProgram::play_range(const char* at, const char* end, int line, StepFn&& step) const {
  while (at < end) {
    const uint8_t head = static_cast<uint8_t>(*at++);
    if (head == kProgramGroup) {  // its line, its repeat and the length of its code
      line += static_cast<int>(varint(at));
      const uint64_t repeat = varint(at);
      const uint64_t length = varint(at);
      for (uint64_t r = 0; r < repeat; ++r) {
        if (!play_range(at, at + length, line, step)) return false;
      }
      at += length;
      continue;
    }
    ProgramStep s;
    s.timed = head == kProgramTimedStep;
    s.cycles = static_cast<long long>(varint(at));
    line += static_cast<int>(varint(at));
    s.line = line;
    if (s.timed) {
      s.time.year = static_cast<int>(varint(at));
      s.time.month = static_cast<int>(varint(at));
      s.time.day = static_cast<int>(varint(at));
      s.time.hour = static_cast<int>(varint(at));
      s.time.minute = static_cast<int>(varint(at));
      s.time.second = static_cast<int>(varint(at));
      s.time.millisecond = static_cast<int>(varint(at));
    }
    s.number_count = static_cast<unsigned>(varint(at));
    s.text_count = static_cast<unsigned>(varint(at));
    const uint64_t length = varint(at);
    s.changes = at;
    s.changes_size = static_cast<std::size_t>(length);
    at += length;
    if (!step(s)) return false;
  }
  return true;
}

template <typename NumberFn, typename TextFn>
void StepProgram::for_each_change(const ProgramStep& step, NumberFn&& number, TextFn&& text) const {
  const char* at = step.changes;
  for (unsigned i = 0; i < step.number_count; ++i) {
    const unsigned pin = static_cast<unsigned>(varint(at));
    const uint64_t value = varint(at);
    if (value & 1) {  // the bytes in place
      number(pin, reinterpret_cast<const uint8_t*>(at));
      at += sizeof(ValueBytes);
    } else {
      number(pin, values_[value >> 1].data());
    }
  }
  for (unsigned i = 0; i < step.text_count; ++i) {
    const unsigned pin = static_cast<unsigned>(varint(at));
    const std::size_t length = static_cast<std::size_t>(varint(at));
    text(pin, std::string_view(at, length));
    at += length;
  }
}

}  // namespace blockhost
