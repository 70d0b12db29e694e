// The counter's view of the platform: local clock, decimal separator, host program path,
// INI profile calls, the file operations of a save through a copy and of a load through a
// snapshot, a lock shared between processes and the message window. The DLL implements it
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

// File operations of a save through a copy and of a load through a snapshot.
enum class ClaimOutcome { kClaimed, kTaken, kNoSpace, kNoNewFile, kFailed };
enum class ReplaceOutcome { kReplaced, kRefused, kGone, kFailed };

// A file that a load or save makes for itself (a copy beside the store, a snapshot or a new
// file in the temporary folder), held from its first moment until it is released: the maker
// keeps it open and holds a lock in it, which another load or save must take before it
// removes the file (remove_if_unheld). Released, the file is removed unless it was put in the
// store's place.
class MadeFile {
 public:
  MadeFile() = default;
  ~MadeFile();
  MadeFile(const MadeFile&) = delete;
  MadeFile& operator=(const MadeFile&) = delete;

  // Makes `path` a new file holding the bytes of `source`, or an empty one when there is no
  // source (its folder exists). kTaken when a file of that name exists or another took it in
  // its first moment (another name is to be tried; that file is left alone), kNoSpace when
  // the volume is full, kNoNewFile when the folder takes no new file, kFailed for anything
  // else; nothing is left behind but for kClaimed.
  ClaimOutcome make(const FilePath& source, const FilePath& path);
  const FilePath& path() const { return path_; }
  // True while the path reaches the file made: nothing removed or replaced it since.
  bool intact() const;
  // Flushes the file's content to disk; false when that fails.
  bool flush() const;
  // Renames the file over `to` in one step, the rename itself written through, provided the
  // path still reaches the file made (kGone when it does not: removed or replaced under the
  // maker). kRefused when `to` is in use (another program has it open): worth trying again
  // shortly.
  ReplaceOutcome replace(const FilePath& to);

 private:
  void* handle_ = nullptr;
  FilePath path_;
  uint64_t index_ = 0;  // the file's index on its volume
  bool kept_ = false;   // renamed into the store's place
};

// Removes the file another load or save made, if its hold can be taken (its maker is gone, or
// it holds in a way this process cannot see); true when it was removed.
bool remove_if_unheld(const FilePath& path);

// The mark of this machine, or under Wine of this prefix, in the names of the files a load or
// save makes (the low store_names kMarkBits bits count): files with it were made where this
// process sees their maker's hold.
uint32_t maker_mark();

// True unless the volume holding `file` is (nearly) full: a writer that runs out of space
// cuts its file where it stopped and leaves less than a cluster free, and the profile
// functions do not report such a short write. Also true when the volume does not tell.
bool volume_has_room(const FilePath& file);
// Flushes the folder holding `file`, so that a rename in it is on disk; best effort.
void flush_folder_of(const FilePath& file);
enum class OverwriteOutcome { kWritten, kRefused, kFailed };
// Puts the bytes of `from` over those of the existing file `to` in one write, blanks in
// place of any old bytes past them, then sets the end of `to` after the new bytes and flushes
// it: nothing is cut before the new bytes are in, and no old line's tail is left after them.
// kRefused when `to` cannot be opened for writing (nothing is written); kFailed when the
// write failed, with `to`'s old bytes put back.
OverwriteOutcome overwrite_file(const FilePath& from, const FilePath& to);

// A file's size and last write time, asked without opening it; all zero when it is missing.
struct FileVersion {
  bool exists = false;
  uint64_t size = 0, written = 0;
  bool operator==(const FileVersion& other) const {
    return exists == other.exists && size == other.size && written == other.written;
  }
};
FileVersion file_version(const FilePath& path);

// The folder for temporary files, ending with its separator; false when there is none that
// fits kPathLimit with room for a file name.
bool temporary_folder(FilePath* folder);

// Calls `visit` with the name (without its folder) and the age in seconds of each file, not
// folder, whose name starts with the file name of `path` (in its folder).
using FileVisitor = void (*)(std::string_view name, uint64_t age_seconds, void* context);
void visit_files_starting_with(const FilePath& path, FileVisitor visit, void* context);

// A number that another process or another call of this one is unlikely to pick at the
// same moment, for the name of a new file: from the process and a fine clock.
uint32_t unique_number();

// A monotonic clock in milliseconds and a pause of the calling thread, for bounded retries.
uint32_t milliseconds();
void pause_ms(unsigned milliseconds);

// A modal message window with the text, one OK button, no icon, centred on the screen.
void show_message(const char* text, const char* title);

}  // namespace kelvaro::platform
