/*
 * Keeps the platform's state in one shared in-memory object, where the clock, separator, path and
 * files are set up and flushes and messages are recorded in order.
 */
#include "platform_fake.h"

namespace kelvaro::platform {

FakePlatform& fake() {
  static FakePlatform instance;
  return instance;
}

LocalTime local_time() {
  std::deque<LocalTime>& clock = fake().clock;
  const LocalTime now = clock.front();
  // The last reading is never popped: A, B queued give A, B, B, and front() needs at least one
  // entry.
  if (clock.size() > 1) clock.pop_front();
  return now;
}

char decimal_separator() { return fake().separator; }

std::string host_program_path() { return fake().program_path; }

IniFile::~IniFile() { fake().flushed.push_back(path_); }

std::string IniFile::read(const char* section, const char* key) const {
  const auto file = fake().files.find(path_);
  if (file == fake().files.end()) return "";
  const auto value = file->second.find(std::string(section) + "\n" + key);
  return value == file->second.end() ? "" : value->second;
}

bool IniFile::write(const char* section, const char* key, const char* value) const {
  if (path_.empty() || fake().unwritable.count(path_)) return false;
  // Creates the file's entry on its first write; the newline-joined key must match the one read
  // builds.
  fake().files[path_][std::string(section) + "\n" + key] = value;
  return true;
}

void show_message(const std::string& text, const std::string& title) {
  fake().messages.push_back({text, title});
}

}  // namespace kelvaro::platform
