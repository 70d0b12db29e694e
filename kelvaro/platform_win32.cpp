#include <windows.h>

#include "platform.h"

namespace kelvaro::platform {
namespace {

char read_locale_separator() {
  char text[8] = {};
  if (GetLocaleInfoA(GetThreadLocale(), LOCALE_SDECIMAL, text, sizeof text) > 1) return text[0];
  return '.';
}

// Read once, while the library loads on the loading thread.
const char locale_separator = read_locale_separator();

// GetModuleFileNameA's buffer, MAX_PATH + 1.
constexpr DWORD kModulePathBufferSize = 261;

static_assert(kPathLimit == MAX_PATH);

}  // namespace

LocalTime local_time() {
  SYSTEMTIME now;
  GetLocalTime(&now);
  return {now.wYear, now.wMonth,  now.wDayOfWeek, now.wDay,
          now.wHour, now.wMinute, now.wSecond,    now.wMilliseconds};
}

char decimal_separator() { return locale_separator; }

block::Text host_program_path() {
  char path[kModulePathBufferSize];
  const DWORD length = GetModuleFileNameA(nullptr, path, kModulePathBufferSize);
  return block::Text(
      std::string_view(path, length < kModulePathBufferSize ? length : kModulePathBufferSize - 1));
}

IniFile::~IniFile() { WritePrivateProfileStringA(nullptr, nullptr, nullptr, path_.c_str()); }

std::string_view IniFile::read(const char* section, const char* key) {
  const DWORD length =
      GetPrivateProfileStringA(section, key, "", value_, kValueBufferSize, path_.c_str());
  return std::string_view(value_, length);
}

bool IniFile::write(const char* section, const char* key, const char* value) const {
  return WritePrivateProfileStringA(section, key, value, path_.c_str()) != 0;
}

void show_message(const char* text, const char* title) {
  MessageBoxA(nullptr, text, title, MB_OK | MB_TASKMODAL);
}

}  // namespace kelvaro::platform
