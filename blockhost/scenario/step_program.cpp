#include "step_program.h"

#include <cstring>
#include <stdexcept>

namespace blockhost {
namespace {

// The most numbers the value table holds; more (every step a value of its own) are kept in
// place, where the table would save nothing.
constexpr std::size_t kValueTableSize = 4096;

void append_varint(uint64_t value, std::string* into) {
  while (value >= 0x80) {
    into->push_back(static_cast<char>((value & 0x7F) | 0x80));
    value >>= 7;
  }
  into->push_back(static_cast<char>(value));
}

void append_text(std::string_view text, std::string* into) {
  append_varint(text.size(), into);
  into->append(text.data(), text.size());
}

// a times b plus c, capped at kProgramManyCycles.
long long capped(long long a, long long b, long long c) {
  if (b != 0 && a > (kProgramManyCycles - c) / b) return kProgramManyCycles;
  return a * b + c;
}

}  // namespace

StepProgramWriter::StepProgramWriter(StepProgram* program, std::size_t expected_bytes)
    : program_(*program) {
  groups_.push_back({1, 0, {}, 0, 0});
  groups_.back().code.reserve(expected_bytes);
}

void StepProgramWriter::put_varint(uint64_t value, std::string* into) {
  append_varint(value, into);
}

unsigned StepProgramWriter::pin_number(const std::string& pin, int line) {
  const auto found = pin_numbers_.find(pin);
  if (found != pin_numbers_.end()) return found->second;
  const unsigned number = static_cast<unsigned>(program_.pins_.size());
  pin_numbers_.emplace(pin, number);
  program_.pins_.push_back(pin);
  program_.pin_lines_.push_back(line);
  return number;
}

void StepProgramWriter::begin_step(int line, long long cycles, const CivilTime* time) {
  step_.clear();
  changes_.clear();
  numbers_ = texts_ = 0;
  step_cycles_ = cycles;
  step_.push_back(static_cast<char>(time ? kProgramTimedStep : kProgramStep));
  put_varint(static_cast<uint64_t>(cycles), &step_);
  Group& group = groups_.back();
  put_varint(static_cast<uint64_t>(line - group.last_line), &step_);
  group.last_line = line;
  if (time) {
    for (const int field : {time->year, time->month, time->day, time->hour, time->minute,
                            time->second, time->millisecond})
      put_varint(static_cast<uint64_t>(field), &step_);
    if (!program_.first_timed_line_) program_.first_timed_line_ = line;
    if (time->millisecond != 0) program_.timed_milliseconds_ = true;
  }
}

void StepProgramWriter::number(const std::string& pin, int line, const ValueBytes& value) {
  ++numbers_;
  put_varint(pin_number(pin, line), &changes_);
  auto known = value_numbers_.find(value);
  if (known == value_numbers_.end() && value_numbers_.size() < kValueTableSize) {
    known = value_numbers_.emplace(value, static_cast<uint32_t>(program_.values_.size())).first;
    program_.values_.push_back(value);
  }
  if (known != value_numbers_.end()) {
    put_varint(static_cast<uint64_t>(known->second) << 1, &changes_);
  } else {
    put_varint(1, &changes_);
    changes_.append(reinterpret_cast<const char*>(value.data()), value.size());
  }
}

void StepProgramWriter::text(const std::string& pin, int line, const std::string& text) {
  ++texts_;
  // The texts after the numbers: kept apart until the step ends.
  std::string entry;
  put_varint(pin_number(pin, line), &entry);
  append_text(text, &entry);
  text_changes_ += entry;
}

void StepProgramWriter::end_step() {
  put_varint(numbers_, &step_);
  put_varint(texts_, &step_);
  put_varint(changes_.size() + text_changes_.size(), &step_);
  Group& group = groups_.back();
  group.code += step_;
  group.code += changes_;
  group.code += text_changes_;
  text_changes_.clear();
  group.cycles = capped(1, group.cycles, step_cycles_);
}

void StepProgramWriter::begin_group(long long repeat, int line) {
  groups_.push_back({repeat, line, {}, 0, line});
}

bool StepProgramWriter::end_group() {
  Group inner = std::move(groups_.back());
  groups_.pop_back();
  if (inner.code.empty()) return false;
  Group& outer = groups_.back();
  outer.code.push_back(static_cast<char>(kProgramGroup));
  put_varint(static_cast<uint64_t>(inner.line - outer.last_line), &outer.code);
  outer.last_line = inner.line;
  put_varint(static_cast<uint64_t>(inner.repeat), &outer.code);
  put_varint(inner.code.size(), &outer.code);
  outer.code += inner.code;
  outer.cycles = capped(inner.cycles, inner.repeat, outer.cycles);
  return true;
}

void StepProgramWriter::finish() {
  if (groups_.empty()) return;
  program_.own_ = std::move(groups_.front().code);
  program_.cycles_ = groups_.front().cycles;
  groups_.clear();
  value_numbers_.clear();
}

std::vector<Step> StepProgram::tree() const {
  return tree_of(code().data(), code().data() + code().size(), 0);
}

std::vector<Step> StepProgram::tree_of(const char* at, const char* end, int line) const {
  std::vector<Step> steps;
  while (at < end) {
    if (static_cast<uint8_t>(*at) == kProgramGroup) {
      ++at;
      Step group;
      line += static_cast<int>(varint(at));
      group.line = line;
      group.repeat = static_cast<long long>(varint(at));
      const std::size_t length = static_cast<std::size_t>(varint(at));
      group.group = tree_of(at, at + length, line);
      at += length;
      steps.push_back(std::move(group));
      continue;
    }
    // One step: played alone, it stops the play after itself.
    ProgramStep read;
    play_range(at, end, line, [&read](const ProgramStep& one) {
      read = one;
      return false;
    });
    line = read.line;
    Step step;
    step.line = read.line;
    step.cycles = read.cycles;
    step.timed = read.timed;
    step.time = read.time;
    for_each_change(
        read,
        [&](unsigned pin, const uint8_t* value) {
          ValueBytes bytes;
          std::memcpy(bytes.data(), value, bytes.size());
          step.numbers.emplace_back(pins_[pin], bytes);
        },
        [&](unsigned pin, std::string_view text) {
          step.texts.emplace_back(pins_[pin], std::string(text));
        });
    at = read.changes + read.changes_size;
    steps.push_back(std::move(step));
  }
  return steps;
}

std::size_t StepProgram::byte_size() const {
  std::size_t size = code().size() + values_.size() * sizeof(ValueBytes) + 64;
  for (const std::string& pin : pins_) size += pin.size() + 16;
  return size;
}

void StepProgram::append_bytes(std::string* into) const {
  std::string& out = *into;
  append_varint(pins_.size(), &out);
  for (std::size_t i = 0; i < pins_.size(); ++i) {
    append_text(pins_[i], &out);
    append_varint(static_cast<uint64_t>(pin_lines_[i]), &out);
  }
  append_varint(values_.size(), &out);
  for (const ValueBytes& value : values_)
    out.append(reinterpret_cast<const char*>(value.data()), value.size());
  append_varint(static_cast<uint64_t>(cycles_), &out);
  append_varint(static_cast<uint64_t>(first_timed_line_), &out);
  out.push_back(timed_milliseconds_ ? 1 : 0);
  append_text(code(), &out);
}

StepProgram StepProgram::over(std::string_view bytes) {
  StepProgram program;
  const char* at = bytes.data();
  const char* const end = bytes.data() + bytes.size();
  const auto need = [&](std::size_t size) {
    if (static_cast<std::size_t>(end - at) < size)
      throw std::runtime_error("a broken step program");
  };
  const auto text = [&] {
    const std::size_t size = static_cast<std::size_t>(varint(at));
    need(size);
    std::string_view out(at, size);
    at += size;
    return out;
  };
  program.pins_.resize(static_cast<std::size_t>(varint(at)));
  program.pin_lines_.resize(program.pins_.size());
  for (std::size_t i = 0; i < program.pins_.size(); ++i) {
    program.pins_[i] = std::string(text());
    program.pin_lines_[i] = static_cast<int>(varint(at));
  }
  program.values_.resize(static_cast<std::size_t>(varint(at)));
  for (ValueBytes& value : program.values_) {
    need(value.size());
    std::memcpy(value.data(), at, value.size());
    at += value.size();
  }
  program.cycles_ = static_cast<long long>(varint(at));
  program.first_timed_line_ = static_cast<int>(varint(at));
  need(1);
  program.timed_milliseconds_ = *at++ != 0;
  program.external_ = text();
  return program;
}

}  // namespace blockhost
