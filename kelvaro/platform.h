// The counter's view of the platform: local clock, decimal separator, host program path,
// INI profile calls and the message window. The DLL implements it with Win32
// (platform_win32.cpp); the native build with a fake the tests control (platform_fake.h).
#pragma once

#include <cstdint>
#include <string>

namespace kelvaro::platform {

// One reading of the local clock. day_of_week counts from Sunday = 0, as Windows does.
struct LocalTime {
  uint16_t year, month, day_of_week, day, hour, minute, second, milliseconds;
};

LocalTime local_time();

// The decimal separator of the loading thread's locale, read once when the library loads;
// "." when the locale gives none.
char decimal_separator();

// The full path of the host program's executable (not this library).
std::string host_program_path();

// An INI file reached only through the profile functions; lives for one load or one save
// and flushes the file when released.
class IniFile {
 public:
  explicit IniFile(const std::string& path) : path_(path) {}
  ~IniFile();
  IniFile(const IniFile&) = delete;
  IniFile& operator=(const IniFile&) = delete;

  // The value text, or "" when the file, section or key is missing.
  std::string read(const char* section, const char* key) const;
  // Writes one key; false when the file cannot be written (the folder is not created).
  bool write(const char* section, const char* key, const char* value) const;

 private:
  const std::string& path_;
};

// A modal message window with the text, one OK button, no icon, centred on the screen.
void show_message(const std::string& text, const std::string& title);

}  // namespace kelvaro::platform
