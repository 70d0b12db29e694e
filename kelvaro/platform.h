// The counter's view of the platform: local clock, decimal separator, host program path,
// INI profile calls, the file operations of a save through a copy, a lock shared between
// processes and the message window. The DLL implements it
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
  FilePath() { path_[0] = '\0'; }
  // `path` and `suffix` together must be shorter than kPathLimit: callers check.
  explicit FilePath(std::string_view path, std::string_view suffix = {}) {
    if (path.size() + suffix.size() >= kPathLimit) std::abort();
    // An empty view may have a null data(), which memcpy must not get.
    if (!path.empty()) std::memcpy(path_, path.data(), path.size());
    if (!suffix.empty()) std::memcpy(path_ + path.size(), suffix.data(), suffix.size());
    size_ = path.size() + suffix.size();
    path_[size_] = '\0';
  }
  const char* c_str() const { return path_; }
  std::string_view view() const { return {path_, size_}; }
  std::size_t size() const { return size_; }
  bool empty() const { return size_ == 0; }

 private:
  char path_[kPathLimit];
  std::size_t size_ = 0;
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

// What the file system reports for a store path, asked without opening a device.
struct StoreFile {
  enum class Kind { kMissing, kFile, kFolder, kDevice };
  Kind kind = Kind::kMissing;
  bool read_only = false;
  // For a file: the full path it reaches, links followed, when the file system tells it and
  // it fits kPathLimit; empty otherwise.
  FilePath final_path;
};
StoreFile inspect_store(const FilePath& path);

// The full path of `path` (folders "." and ".." resolved, "/" as "\"); false when it does
// not fit kPathLimit.
bool full_path(const FilePath& path, FilePath* full);

// A lock shared by the processes of the session under one name, held while the object
// lives; waits at most `wait_ms` for another holder. A holder that died leaves it free.
class NamedLock {
 public:
  NamedLock(const char* name, unsigned wait_ms);
  ~NamedLock();
  NamedLock(const NamedLock&) = delete;
  NamedLock& operator=(const NamedLock&) = delete;
  bool held() const { return held_; }

 private:
  void* mutex_ = nullptr;
  bool held_ = false;
};

// File operations of a save through a copy.
enum class CopyOutcome { kCopied, kNoSource, kFailed };
// Copies `from` over `to`; kNoSource when `from` does not exist (its folder does).
CopyOutcome copy_file(const FilePath& from, const FilePath& to);
// Removes a file; a missing one is no failure of the caller's.
void remove_file(const FilePath& path);
// Opens the file for writing and flushes its content to disk; false when that fails.
bool flush_file(const FilePath& path);
enum class ReplaceOutcome { kReplaced, kRefused, kFailed };
// Renames `from` over `to` in one step, the rename itself written through. kRefused when
// `to` is in use (another program has it open): worth trying again shortly.
ReplaceOutcome replace_file(const FilePath& from, const FilePath& to);
// Flushes the folder holding `file`, so that a rename in it is on disk; best effort.
void flush_folder_of(const FilePath& file);

// A monotonic clock in milliseconds and a pause of the calling thread, for bounded retries.
uint32_t milliseconds();
void pause_ms(unsigned milliseconds);

// A modal message window with the text, one OK button, no icon, centred on the screen.
void show_message(const char* text, const char* title);

}  // namespace kelvaro::platform
