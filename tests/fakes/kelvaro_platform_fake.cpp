#include "kelvaro_platform_fake.h"

#include <algorithm>
#include <cstring>

namespace kelvaro::platform {

FakePlatform& fake() {
  static FakePlatform instance;
  return instance;
}

LocalTime local_time() {
  std::deque<LocalTime>& clock = fake().clock;
  const LocalTime now = clock.front();
  if (clock.size() > 1) clock.pop_front();
  return now;
}

char decimal_separator() { return fake().separator; }

block::Text host_program_path() { return block::Text(fake().program_path); }

IniFile::~IniFile() { fake().flushed.push_back(path_.c_str()); }

std::string_view IniFile::read(const char* section, const char* key) {
  const auto file = fake().files.find(path_.c_str());
  if (file == fake().files.end()) return "";
  const auto value = file->second.find(std::string(section) + "\n" + key);
  if (value == file->second.end()) return "";
  const std::size_t length = std::min(value->second.size(), kValueBufferSize - 1);
  std::memcpy(value_, value->second.data(), length);
  return std::string_view(value_, length);
}

bool IniFile::write(const char* section, const char* key, const char* value) const {
  const std::string path = path_.c_str();
  if (path.empty() || fake().unwritable.count(path)) return false;
  fake().files[path][std::string(section) + "\n" + key] = value;
  return true;
}

StoreCopy::StoreCopy(std::string_view store_path) : store_(store_path), copy_(store_path, kSuffix) {
  FakePlatform& platform = fake();
  const std::string store = store_.c_str(), copy = copy_.c_str();
  platform.files.erase(copy);
  if (platform.unwritable.count(store)) return;
  const auto file = platform.files.find(store);
  if (file != platform.files.end()) platform.files[copy] = file->second;
  ready_ = true;
}

StoreCopy::~StoreCopy() {
  if (!replaced_) fake().files.erase(copy_.c_str());
}

bool StoreCopy::replace_store() {
  FakePlatform& platform = fake();
  const auto copy = platform.files.find(copy_.c_str());
  if (copy == platform.files.end()) return false;
  platform.files[store_.c_str()] = copy->second;
  platform.files.erase(copy_.c_str());
  ++platform.replaced;
  replaced_ = true;
  return true;
}

void show_message(const char* text, const char* title) { fake().messages.push_back({text, title}); }

}  // namespace kelvaro::platform
