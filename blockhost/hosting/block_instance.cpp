#include "block_instance.h"

#include <windows.h>

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "call_log.h"
#include "exit_watch.h"
#include "host_words.h"
#include "stand_ins.h"
#include "thread_watch.h"

namespace blockhost {

BlockInstance::BlockInstance(const std::string& dll, const StandIns& stand_ins)
    : library_(load_watched(dll)) {
  importer::ClockStandIn::real = stand_ins.real_clock;
  importer::ClockStandIn::install(*library_);
  if (!stand_ins.program_path.empty()) {
    importer::ProgramPathStandIn::path = stand_ins.program_path;
    importer::ProgramPathStandIn::install(*library_);
  }
  importer::MessageBoxStandIn::install(*library_);  // a message window answers at once
  importer::CallLogStandIn::install(*library_);
  ThreadWatch::watch(*library_, dll.substr(dll.find_last_of("\\/:") + 1));
  ExitWatch::watch(*library_);
  face_ = read_face(*library_);
}

std::vector<std::string> BlockInstance::unload() {
  library_.reset();
  // A thread that ends with its library has ended within a moment; one that runs on in the
  // unloaded image faults meanwhile (the process ends, and that is reported).
  constexpr unsigned kUnloadWaitMs = 100;
  return ThreadWatch::left_after_unload(kUnloadWaitMs);
}

CivilTime BlockInstance::clock() const {
  SYSTEMTIME t = importer::ClockStandIn::now;
  if (importer::ClockStandIn::real) GetLocalTime(&t);
  return CivilTime{t.wYear, t.wMonth, t.wDay, t.wHour, t.wMinute, t.wSecond, t.wMilliseconds};
}

void BlockInstance::set_clock(const CivilTime& t) {
  importer::ClockStandIn::set(SYSTEMTIME{static_cast<WORD>(t.year), static_cast<WORD>(t.month), 0,
                                         static_cast<WORD>(t.day), static_cast<WORD>(t.hour),
                                         static_cast<WORD>(t.minute), static_cast<WORD>(t.second),
                                         static_cast<WORD>(t.millisecond)});
}

void BlockInstance::advance_clock_ms(long long milliseconds) {
  importer::ClockStandIn::advance_ms(milliseconds);
}

unsigned BlockInstance::clock_readings() const { return importer::ClockStandIn::readings; }

unsigned BlockInstance::messages_shown() const { return importer::MessageBoxStandIn::shown; }
std::string BlockInstance::message_text() const { return importer::MessageBoxStandIn::text; }
std::string BlockInstance::message_title() const { return importer::MessageBoxStandIn::title; }

void BlockInstance::listen_to_calls(std::function<void(const std::string& line)> listener) {
  importer::CallLogStandIn::listener = std::move(listener);
}

std::string BlockInstance::last_failed_path() const {
  return importer::CallLogStandIn::last_failed_path;
}

void BlockInstance::allocate(std::size_t state_slots) {
  // The text table has an entry per pin number of either side; the inputs and the outputs
  // have a slot per pin of their own, so that a write past the last output slot is a write
  // past the array, as in a host that gives no more. A count the block does not export is
  // not known: that side gets the table's.
  const std::size_t slots =
      std::max<std::size_t>(1, std::max(face_.inputs.size(), face_.outputs.size()));
  // The inputs are the block's to read only: a write of its faults at the instruction.
  inputs = GuardedBuffer((face_.has("NumInputs") ? face_.inputs.size() : slots) * BLOCK_VALUE_SIZE,
                         0, 0, GuardedBuffer::BlockAccess::kReadOnly);
  inputs.fill(0);
  outputs =
      GuardedBuffer((face_.has("NumOutputs") ? face_.outputs.size() : slots) * BLOCK_VALUE_SIZE);
  outputs.fill(0);
  state = GuardedBuffer(state_slots * BLOCK_VALUE_SIZE);
  state.fill(0);
  text_buffers.clear();
  text_buffers.reserve(slots);
  for (std::size_t i = 0; i < slots; ++i) {
    // Only a text output's entry gets a buffer. The entry of any other pin, which the block
    // neither reads nor writes, points at a page it may not touch: a block that goes
    // through it faults at the instruction, and no guard of it is looked at per call.
    const bool text_input = i < face_.inputs.size() && face_.inputs[i].text();
    const bool text_output = i < face_.outputs.size() && face_.outputs[i].text();
    text_buffers.emplace_back(text_output && !text_input ? block::kHostTextBufferBytes : 0);
    text_buffers.back().fill(0);
  }
  input_texts.assign(slots, std::string());
  input_text_null.assign(slots, false);
  input_text_copies_.clear();
  input_text_copies_.resize(slots);
  text_table_ = GuardedBuffer(slots * sizeof(char*));
}

importer::ExportArguments BlockInstance::arguments() {
  const std::size_t slots = input_texts.size();
  for (std::size_t i = 0; i < slots; ++i) {
    char* text = reinterpret_cast<char*>(text_buffers[i].data());
    if (i < face_.inputs.size() && face_.inputs[i].text()) {
      // The copy ends at the text's NUL, so a block that reads or writes past it meets the
      // guard; it is made anew only when the text changed.
      const std::string& input = input_texts[i];
      GuardedBuffer& copy = input_text_copies_[i];
      if (copy.empty() || copy.size() != input.size() + 1 ||
          std::memcmp(copy.data(), input.c_str(), input.size() + 1) != 0) {
        // Placed anew in its pages when it fits them: a text that changes every call costs
        // no new pages.
        if (!copy.refit(input.size() + 1)) {
          copy = GuardedBuffer(input.size() + 1, 0,
                               std::max<std::size_t>(input.size() + 1, block::kHostTextBufferBytes),
                               GuardedBuffer::BlockAccess::kReadOnly);
        }
        std::memcpy(copy.data(), input.c_str(), input.size() + 1);
      }
      text = input_text_null[i] ? nullptr : reinterpret_cast<char*>(copy.block_data());
    }
    std::memcpy(text_table_.data() + i * sizeof text, &text, sizeof text);
  }
  quick_whole_words_.clear();
  quick_masked_words_.clear();
  // A buffer the block only reads, or one that is no buffer at all, faults at any write.
  every_buffer([this](const GuardedBuffer& buffer) {
    if (buffer.empty() || buffer.size() == 0 || !buffer.block_writes()) return true;
    quick_whole_words_.push_back(buffer.quick_before());
    quick_whole_words_.push_back(buffer.quick_before() + 4);
    for (unsigned half = 0; half < 2; ++half) {
      const auto mask = static_cast<uint32_t>(buffer.after_mask() >> (32 * half));
      if (mask == ~uint32_t{0}) {
        quick_whole_words_.push_back(buffer.quick_after() + 4 * half);
      } else if (mask != 0) {
        quick_masked_words_.push_back({buffer.quick_after() + 4 * half, mask});
      }
    }
    return true;
  });
  importer::ExportArguments arguments;
  arguments.inputs = inputs.block_data();
  arguments.outputs = outputs.data();
  arguments.state = state.data();
  arguments.strings = reinterpret_cast<char**>(text_table_.data());
  return arguments;
}

std::string BlockInstance::output_text(unsigned index) const {
  const GuardedBuffer& buffer = text_buffers[index];
  const char* text = reinterpret_cast<const char*>(buffer.data());
  return std::string(text, strnlen(text, buffer.size()));
}

bool BlockInstance::guards_whole() const {
  return every_buffer([](const GuardedBuffer& buffer) { return buffer.guards_whole(); });
}

template <typename Visit>
void BlockInstance::each_buffer(Visit visit) const {
  visit(inputs, "the inputs", BLOCK_VALUE_SIZE, "slot");
  visit(outputs, "the outputs", BLOCK_VALUE_SIZE, "slot");
  visit(state, "the state array", BLOCK_VALUE_SIZE, "slot");
  visit(text_table_, "the text table", sizeof(char*), "entry");
  if (!name_buffer.empty()) visit(name_buffer, "the name buffer", 0, "");
  for (std::size_t i = 0; i < text_buffers.size(); ++i) {
    const std::string number = std::to_string(i);
    visit(text_buffers[i],
          text_buffers[i].size() ? "text buffer " + number
                                 : "text entry " + number + " (no text output)",
          0, "");
  }
  for (std::size_t i = 0; i < input_text_copies_.size(); ++i) {
    if (input_text_copies_[i].empty()) continue;
    const std::string pin = i < face_.inputs.size() ? " \"" + face_.inputs[i].name + "\"" : "";
    visit(input_text_copies_[i], "the text of input" + pin, 0, "");
  }
}

namespace {

// "the outputs (slot 2)": the slot or entry an offset falls in, for an array of them.
std::string with_unit(const std::string& name, long long offset, std::size_t unit,
                      const char* unit_name) {
  if (unit == 0 || offset < 0) return name;
  return name + " (" + unit_name + " " + std::to_string(offset / static_cast<long long>(unit)) +
         ")";
}

}  // namespace

std::vector<GuardDamage> BlockInstance::damaged_guards() {
  std::vector<GuardDamage> damaged;
  if (guards_whole()) return damaged;
  each_buffer([&](const GuardedBuffer& buffer, const std::string& name, std::size_t unit,
                  const char* unit_name) {
    GuardDamage damage{name, buffer.guard_damage()};
    if (damage.where.empty()) return;
    const long long after = buffer.damage_after();
    if (after >= 0)
      damage.buffer =
          with_unit(name, static_cast<long long>(buffer.size()) + after, unit, unit_name);
    damaged.push_back(std::move(damage));
    // One stray write, one report; the buffers are the instance's own.
    const_cast<GuardedBuffer&>(buffer).restore_guards();
  });
  return damaged;
}

bool BlockInstance::place_of(uintptr_t address, GuardDamage* place) const {
  bool found = false;
  each_buffer([&](const GuardedBuffer& buffer, const std::string& name, std::size_t unit,
                  const char* unit_name) {
    long long offset;
    if (found || !buffer.offset_of(address, &offset)) return;
    // An entry with no buffer behind it: any byte through it is outside.
    const std::string where = buffer.size() == 0 && offset >= 0 ? "byte " + std::to_string(offset)
                                                                : buffer.offset_text(offset);
    *place = {with_unit(name, offset, unit, unit_name), where};
    found = true;
  });
  return found;
}

std::string BlockInstance::raised_text(const importer::CallResult& result) const {
  std::string text = blockhost::raised_text(result);
  if (result.fault_access == importer::CallResult::kNoAccess) return text;
  char address[16];
  std::snprintf(address, sizeof address, "0x%08llX",
                static_cast<unsigned long long>(result.fault_address));
  const char* how = result.fault_access == importer::CallResult::kWrite     ? "writing"
                    : result.fault_access == importer::CallResult::kExecute ? "executing"
                                                                            : "reading";
  text += std::string(" ") + how + " " + address;
  GuardDamage place;
  if (place_of(result.fault_address, &place))
    return text + ", " + place.where + " of " + place.buffer;
  return text + ", in no host buffer";
}

std::vector<std::string> BlockInstance::inputs_written(const importer::CallResult& result) const {
  std::vector<std::string> written;
  if (result.fault_access != importer::CallResult::kWrite) return written;
  const auto name_of = [this](std::size_t index) {
    return index < face_.inputs.size() ? " \"" + face_.inputs[index].name + "\"" : std::string();
  };
  long long offset;
  if (inputs.offset_of(result.fault_address, &offset) && offset >= 0 &&
      offset < static_cast<long long>(inputs.size())) {
    const std::size_t slot = static_cast<std::size_t>(offset) / BLOCK_VALUE_SIZE;
    written.push_back("input" + name_of(slot) + " (slot " + std::to_string(slot) + ")");
  }
  for (std::size_t i = 0; i < input_text_copies_.size(); ++i) {
    const GuardedBuffer& copy = input_text_copies_[i];
    if (copy.offset_of(result.fault_address, &offset) && offset >= 0 &&
        offset < static_cast<long long>(copy.size()))
      written.push_back("the text of input" + name_of(i));
  }
  return written;
}

std::vector<GuardDamage> BlockInstance::writes_outside(const importer::CallResult& result) {
  std::vector<GuardDamage> damage = damaged_guards();
  GuardDamage place;
  if (result.fault_access != importer::CallResult::kWrite ||
      !place_of(result.fault_address, &place) || !inputs_written(result).empty())
    return damage;
  // A write that ran on through the guard into the page is told by where it began.
  const std::string array = place.buffer.substr(0, place.buffer.find(" ("));
  for (const GuardDamage& guard : damage) {
    if (guard.buffer.compare(0, array.size(), array) == 0) return damage;
  }
  damage.push_back(std::move(place));
  return damage;
}

}  // namespace blockhost
