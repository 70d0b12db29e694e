#include "block_instance.h"

#include <windows.h>

#include <algorithm>
#include <cstring>

#include "call_log.h"
#include "host_words.h"
#include "stand_ins.h"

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
  face_ = read_face(*library_);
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

void BlockInstance::forget_failed_path() {
  std::string& path = importer::CallLogStandIn::last_failed_path;
  if (!path.empty()) path.clear();
}

void BlockInstance::allocate(std::size_t state_slots, std::size_t minimum_slots) {
  const std::size_t slots =
      std::max(minimum_slots, std::max(face_.inputs.size(), face_.outputs.size()));
  inputs.resize(slots * BLOCK_VALUE_SIZE);
  inputs.fill(0);
  outputs.resize(slots * BLOCK_VALUE_SIZE);
  outputs.fill(0);
  // The state's guard reaches as far as a host's full array would: a block that needs more
  // slots than a scenario gives writes into it, not into the heap.
  const std::size_t full = block::kHostStateSlots * BLOCK_VALUE_SIZE;
  const std::size_t size = state_slots * BLOCK_VALUE_SIZE;
  state.resize(size, size < full ? full - size + GuardedBuffer::kGuardBytes : 0);
  state.fill(0);
  text_buffers.assign(slots, GuardedBuffer(block::kHostTextBufferBytes));
  for (GuardedBuffer& buffer : text_buffers) buffer.fill(0);
  input_texts.assign(slots, std::string());
  input_text_null.assign(slots, false);
  strings.assign(slots, nullptr);
}

importer::ExportArguments BlockInstance::arguments() {
  for (std::size_t i = 0; i < strings.size(); ++i) {
    const bool input_text = i < face_.inputs.size() && face_.inputs[i].text();
    if (input_text) {
      strings[i] = input_text_null[i] ? nullptr : input_texts[i].data();
    } else {
      strings[i] = reinterpret_cast<char*>(text_buffers[i].data());
    }
  }
  importer::ExportArguments arguments;
  arguments.inputs = inputs.data();
  arguments.outputs = outputs.data();
  arguments.state = state.data();
  arguments.strings = strings.data();
  return arguments;
}

std::string BlockInstance::output_text(unsigned index) const {
  const GuardedBuffer& buffer = text_buffers[index];
  const char* text = reinterpret_cast<const char*>(buffer.data());
  return std::string(text, strnlen(text, buffer.size()));
}

bool BlockInstance::near_guards_whole() const {
  return every_buffer([](const GuardedBuffer& buffer) { return buffer.near_guards_whole(); });
}

bool BlockInstance::guards_whole() const {
  return every_buffer([](const GuardedBuffer& buffer) { return buffer.guards_whole(); });
}

std::vector<GuardDamage> BlockInstance::damaged_guards() {
  std::vector<GuardDamage> damaged;
  if (guards_whole()) return damaged;
  const auto look = [&](GuardedBuffer& buffer, const std::string& name, bool values) {
    GuardDamage damage{name, buffer.guard_damage()};
    if (damage.where.empty()) return;
    const long long after = buffer.damage_after();
    if (values && after >= 0) {  // the slot the stray byte belongs to
      damage.buffer +=
          " (slot " +
          std::to_string((buffer.size() + static_cast<std::size_t>(after)) / BLOCK_VALUE_SIZE) +
          ")";
    }
    damaged.push_back(std::move(damage));
    buffer.restore_guards();  // one stray write, one report
  };
  look(inputs, "the inputs", true);
  look(outputs, "the outputs", true);
  look(state, "the state array", true);
  for (std::size_t i = 0; i < text_buffers.size(); ++i) {
    look(text_buffers[i], "text buffer " + std::to_string(i), false);
  }
  return damaged;
}

}  // namespace blockhost
