// The counter's view of the platform: local clock, decimal separator, host program path,
// INI profile calls, replacing a store file and the message window. The DLL implements it
// with Win32 (platform_win32.cpp); the native build with a fake the tests control
// (tests/fakes/kelvaro_platform_fake.h).
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string_view>

#include "text.h"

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
block::Text host_program_path();

// The longest path the platform's file and profile functions take, its terminating NUL
// included (MAX_PATH). Longer paths are never handed to them.
inline constexpr std::size_t kPathLimit = 260;

// A path that fits kPathLimit, held in place: file objects that live while a call may trap
// own no heap memory.
class FilePath {
 public:
  // `path` and `suffix` together must be shorter than kPathLimit: callers check.
  explicit FilePath(std::string_view path, std::string_view suffix = {}) {
    if (path.size() + suffix.size() >= kPathLimit) std::abort();
    // An empty view may have a null data(), which memcpy must not get.
    if (!path.empty()) std::memcpy(path_, path.data(), path.size());
    if (!suffix.empty()) std::memcpy(path_ + path.size(), suffix.data(), suffix.size());
    path_[path.size() + suffix.size()] = '\0';
  }
  const char* c_str() const { return path_; }

 private:
  char path_[kPathLimit];
};

// An INI file reached only through the profile functions; lives for one load or one save
// and flushes the file when released.
class IniFile {
 public:
  // `path` must be shorter than kPathLimit.
  explicit IniFile(std::string_view path) : path_(path) {}
  ~IniFile();
  IniFile(const IniFile&) = delete;
  IniFile& operator=(const IniFile&) = delete;

  // The value text, or "" when the file, section or key is missing; valid until the next
  // read.
  std::string_view read(const char* section, const char* key);
  // Writes one key; false when the file cannot be written (the folder is not created).
  bool write(const char* section, const char* key, const char* value) const;

 private:
  // The profile functions take this as their buffer size.
  static constexpr std::size_t kValueBufferSize = 2048;
  FilePath path_;
  char value_[kValueBufferSize];
};

// A store file replaced in one atomic step. The copy lies beside the store (its path and a
// "~"), so that the final rename stays within one folder and one volume; a save writes its
// keys to the copy, which then replaces the store: whenever the process dies, the store
// holds either its old or its new content. A copy left behind by such a death is removed
// by the next save of that store.
class StoreCopy {
 public:
  static constexpr std::string_view kSuffix = "~";

  // Removes a copy left behind, then copies the store to the copy when the store exists.
  // Both paths must be shorter than kPathLimit.
  explicit StoreCopy(std::string_view store_path);
  // Removes the copy unless it replaced the store.
  ~StoreCopy();
  StoreCopy(const StoreCopy&) = delete;
  StoreCopy& operator=(const StoreCopy&) = delete;

  // False when the store exists but cannot be copied or replaced (read-only, a folder).
  bool ready() const { return ready_; }
  const FilePath& path() const { return copy_; }
  // Flushes the copy to disk and renames it over the store; false when that fails.
  bool replace_store();

 private:
  FilePath store_, copy_;
  bool ready_ = false;
  bool replaced_ = false;
};

// A modal message window with the text, one OK button, no icon, centred on the screen.
void show_message(const char* text, const char* title);

}  // namespace kelvaro::platform
