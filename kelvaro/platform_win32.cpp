#include <windows.h>
#include <winternl.h>

#include <cstring>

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

namespace {

// The final path as GetFinalPathNameByHandleA gives it, without its "\\?\" prefix
// ("\\?\UNC\server\share" becomes "\\server\share").
bool strip_final_path_prefix(const char* path, DWORD length, FilePath* out) {
  std::string_view view(path, length);
  constexpr std::string_view kUnc = "\\\\?\\UNC\\", kLocal = "\\\\?\\";
  if (view.substr(0, kUnc.size()) == kUnc) {
    view.remove_prefix(kUnc.size());
    if (view.size() + 2 >= kPathLimit) return false;
    *out = FilePath("\\\\", view);
    return true;
  }
  if (view.substr(0, kLocal.size()) == kLocal) view.remove_prefix(kLocal.size());
  if (view.size() >= kPathLimit) return false;
  *out = FilePath(view);
  return true;
}

constexpr DWORD kShareAll = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;

}  // namespace

StoreFile inspect_store(const FilePath& path) {
  StoreFile result;
  const DWORD attributes = GetFileAttributesA(path.c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES) {
    // Wine answers so for a Unix character or block device, a pipe or a socket; a missing
    // file or folder (or any other error) is left to the writes, as for a plain save.
    if (GetLastError() == ERROR_INVALID_PARAMETER) result.kind = StoreFile::Kind::kDevice;
    return result;
  }
  if (attributes & FILE_ATTRIBUTE_DIRECTORY) {
    result.kind = StoreFile::Kind::kFolder;
    return result;
  }
  result.kind = StoreFile::Kind::kFile;
  result.read_only = (attributes & FILE_ATTRIBUTE_READONLY) != 0;
  // Opened for no access: neither read nor written, and in nobody's way.
  const HANDLE file = CreateFileA(path.c_str(), 0, kShareAll, nullptr, OPEN_EXISTING, 0, nullptr);
  if (file == INVALID_HANDLE_VALUE) return result;
  if (GetFileType(file) != FILE_TYPE_DISK) {
    result.kind = StoreFile::Kind::kDevice;
  } else {
    char final_path[kPathLimit + 16];
    const DWORD length = GetFinalPathNameByHandleA(file, final_path, sizeof final_path,
                                                   FILE_NAME_NORMALIZED | VOLUME_NAME_DOS);
    if (length > 0 && length < sizeof final_path) {
      strip_final_path_prefix(final_path, length, &result.final_path);
    }
  }
  CloseHandle(file);
  return result;
}

bool full_path(const FilePath& path, FilePath* full) {
  char buffer[kPathLimit];
  const DWORD length = GetFullPathNameA(path.c_str(), sizeof buffer, buffer, nullptr);
  if (length == 0 || length >= sizeof buffer) return false;
  *full = FilePath(std::string_view(buffer, length));
  return true;
}

NamedLock::NamedLock(const char* name, unsigned wait_ms) {
  mutex_ = CreateMutexA(nullptr, FALSE, name);
  if (!mutex_) return;
  const DWORD waited = WaitForSingleObject(mutex_, wait_ms);
  // An abandoned mutex is owned all the same: its holder died in a save.
  held_ = waited == WAIT_OBJECT_0 || waited == WAIT_ABANDONED;
}

NamedLock::~NamedLock() {
  if (held_) ReleaseMutex(mutex_);
  if (mutex_) CloseHandle(mutex_);
}

namespace {

// The folder holding `file`, with its separator when `separator` ("C:\x.ini": "C:\"
// either way, the root keeps its backslash); false for a path without a folder.
bool folder_of(const FilePath& file, bool separator, FilePath* folder) {
  const std::string_view path = file.view();
  const std::size_t end = path.find_last_of("\\/");
  if (end == std::string_view::npos) return false;
  const bool root = end == 2 && path[1] == ':';
  *folder = FilePath(path.substr(0, separator || root ? end + 1 : end));
  return true;
}

ClaimOutcome claim_outcome(DWORD error) {
  switch (error) {
    case ERROR_FILE_EXISTS:
    case ERROR_ALREADY_EXISTS:
      return ClaimOutcome::kTaken;
    case ERROR_DISK_FULL:
    case ERROR_HANDLE_DISK_FULL:
      return ClaimOutcome::kNoSpace;
    case ERROR_ACCESS_DENIED:
    case ERROR_WRITE_PROTECT:
      return ClaimOutcome::kNoNewFile;
    default:
      return ClaimOutcome::kFailed;
  }
}

uint64_t quad(DWORD high, DWORD low) { return (static_cast<uint64_t>(high) << 32) | low; }

// A file's bytes in a buffer of the process heap, read through `file` from its start.
class FileBytes {
 public:
  explicit FileBytes(HANDLE file) {
    LARGE_INTEGER size;
    // A store is a few lines: anything beyond 1 GiB is not read into memory.
    if (!GetFileSizeEx(file, &size) || size.QuadPart > (1 << 30)) return;
    size_ = static_cast<DWORD>(size.QuadPart);
    bytes_ = static_cast<char*>(HeapAlloc(GetProcessHeap(), 0, size_ ? size_ : 1));
    const LARGE_INTEGER start = {};
    if (!bytes_ || !SetFilePointerEx(file, start, nullptr, FILE_BEGIN)) return;
    for (DWORD done = 0; done < size_;) {
      DWORD read = 0;
      if (!ReadFile(file, bytes_ + done, size_ - done, &read, nullptr) || read == 0) return;
      done += read;
    }
    read_ = true;
  }
  ~FileBytes() {
    if (bytes_) HeapFree(GetProcessHeap(), 0, bytes_);
  }
  FileBytes(const FileBytes&) = delete;
  FileBytes& operator=(const FileBytes&) = delete;
  bool read() const { return read_; }
  // The bytes in one write at the start of `file`, which then ends after them, flushed. A
  // longer file's old bytes past them are blanked in the same write, before the end is set:
  // a process killed between the two leaves the new lines and blank ones after them, not
  // the tail of an old line, which every later save would copy as a line of its own.
  bool put_into(HANDLE file) const {
    LARGE_INTEGER current;
    if (!GetFileSizeEx(file, &current)) return false;
    const DWORD covered = current.QuadPart > size_ && current.QuadPart <= (1 << 30)
                              ? static_cast<DWORD>(current.QuadPart)
                              : size_;
    char* written_bytes = bytes_;
    if (covered > size_) {
      written_bytes = static_cast<char*>(HeapAlloc(GetProcessHeap(), 0, covered));
      if (!written_bytes) return false;
      std::memcpy(written_bytes, bytes_, size_);
      std::memset(written_bytes + size_, ' ', covered - size_);
      // The blank starts a line of its own after a last line without its line end.
      if (covered - size_ >= 2 && size_ > 0 && bytes_[size_ - 1] != '\n') {
        written_bytes[size_] = '\r';
        written_bytes[size_ + 1] = '\n';
      }
    }
    const LARGE_INTEGER start = {};
    LARGE_INTEGER end;
    end.QuadPart = size_;
    DWORD written = 0;
    const bool done = SetFilePointerEx(file, start, nullptr, FILE_BEGIN) &&
                      WriteFile(file, written_bytes, covered, &written, nullptr) &&
                      written == covered && SetFilePointerEx(file, end, nullptr, FILE_BEGIN) &&
                      SetEndOfFile(file) && FlushFileBuffers(file);
    if (written_bytes != bytes_) HeapFree(GetProcessHeap(), 0, written_bytes);
    return done;
  }

 private:
  char* bytes_ = nullptr;
  DWORD size_ = 0;
  bool read_ = false;
};

}  // namespace

namespace {

// The byte a load or save locks in the file it made while it lives: far past any end a store
// reaches (2^62), so that the lock is in no read's or write's way.
constexpr DWORD kHoldOffsetHigh = 0x40000000;

bool take_hold(HANDLE file) {
  OVERLAPPED at = {};
  at.OffsetHigh = kHoldOffsetHigh;
  return LockFileEx(file, LOCKFILE_EXCLUSIVE_LOCK | LOCKFILE_FAIL_IMMEDIATELY, 0, 1, 0, &at) != 0;
}

// The index of the file on its volume: while a handle to the file is open, no other file of
// the volume has it. Asked of the file system alone (GetFileInformationByHandle also asks
// the volume for its serial number, which costs Wine half a millisecond).
bool index_of(HANDLE file, uint64_t* index) {
  IO_STATUS_BLOCK status;
  LARGE_INTEGER number;
  if (NtQueryInformationFile(file, &status, &number, sizeof number, FileInternalInformation) != 0) {
    return false;
  }
  *index = static_cast<uint64_t>(number.QuadPart);
  return true;
}

// The bytes of `source` into `copy` (at its start), in pieces through a buffer of the
// process heap; an empty copy when there is no source.
ClaimOutcome copy_bytes(const FilePath& source, HANDLE copy) {
  const HANDLE from =
      CreateFileA(source.c_str(), GENERIC_READ, kShareAll, nullptr, OPEN_EXISTING, 0, nullptr);
  if (from == INVALID_HANDLE_VALUE) {
    const DWORD error = GetLastError();
    return error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND ? ClaimOutcome::kClaimed
                                                                          : ClaimOutcome::kFailed;
  }
  constexpr DWORD kPieceSize = 64 * 1024;
  char* const piece = static_cast<char*>(HeapAlloc(GetProcessHeap(), 0, kPieceSize));
  ClaimOutcome outcome = piece ? ClaimOutcome::kClaimed : ClaimOutcome::kFailed;
  for (DWORD read = 0; outcome == ClaimOutcome::kClaimed;) {
    if (!ReadFile(from, piece, kPieceSize, &read, nullptr)) {
      outcome = ClaimOutcome::kFailed;
    } else if (read == 0) {
      break;
    } else {
      DWORD written = 0;
      if (!WriteFile(copy, piece, read, &written, nullptr) || written != read) {
        const DWORD error = GetLastError();
        outcome = error == ERROR_DISK_FULL || error == ERROR_HANDLE_DISK_FULL
                      ? ClaimOutcome::kNoSpace
                      : ClaimOutcome::kFailed;
      }
    }
  }
  if (piece) HeapFree(GetProcessHeap(), 0, piece);
  CloseHandle(from);
  return outcome;
}

}  // namespace

MadeFile::~MadeFile() {
  if (!handle_) return;
  // Let go of first: a file is removed faster once no handle of it is open, and a remover
  // that takes it meanwhile takes a file that is going anyway.
  CloseHandle(handle_);
  if (!kept_) DeleteFileA(path_.c_str());
}

ClaimOutcome MadeFile::make(const FilePath& source, const FilePath& path) {
  // Shared for all: the profile functions open it by its path, and the rename opens it for
  // deletion. What keeps others away is the hold.
  const HANDLE file = CreateFileA(path.c_str(), GENERIC_READ | GENERIC_WRITE, kShareAll, nullptr,
                                  CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return claim_outcome(GetLastError());
  handle_ = file;
  path_ = path;
  // A remover that looked in the instant between the file's making and its hold has it: then
  // it is no longer this one's, and another name is tried. (One that has already let it go
  // may have removed it: the check before the file is used tells.)
  ClaimOutcome outcome =
      take_hold(file) && index_of(file, &index_) ? copy_bytes(source, file) : ClaimOutcome::kTaken;
  if (outcome != ClaimOutcome::kClaimed) {
    CloseHandle(handle_);
    DeleteFileA(path_.c_str());
    handle_ = nullptr;
  }
  return outcome;
}

bool MadeFile::intact() const {
  // Opened for no access: neither read nor written, and in nobody's way.
  const HANDLE file = CreateFileA(path_.c_str(), 0, kShareAll, nullptr, OPEN_EXISTING, 0, nullptr);
  if (file == INVALID_HANDLE_VALUE) return false;
  uint64_t index = 0;
  const bool same = index_of(file, &index) && index == index_;
  CloseHandle(file);
  return same;
}

bool MadeFile::flush() const { return FlushFileBuffers(handle_) != 0; }

ReplaceOutcome MadeFile::replace(const FilePath& to) {
  if (!intact()) return ReplaceOutcome::kGone;
  // On one volume MoveFileEx replaces the directory entry in a single step; write-through
  // makes Windows return once that is on disk (Wine ignores it: flush_folder_of does that).
  // The hold stays on the file until it is released.
  if (MoveFileExA(path_.c_str(), to.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
    kept_ = true;
    return ReplaceOutcome::kReplaced;
  }
  switch (GetLastError()) {
    case ERROR_SHARING_VIOLATION:
    case ERROR_ACCESS_DENIED:
      return ReplaceOutcome::kRefused;
    case ERROR_FILE_NOT_FOUND:
      return ReplaceOutcome::kGone;
    default:
      return ReplaceOutcome::kFailed;
  }
}

bool remove_if_unheld(const FilePath& path) {
  const HANDLE file =
      CreateFileA(path.c_str(), GENERIC_READ, kShareAll, nullptr, OPEN_EXISTING, 0, nullptr);
  if (file == INVALID_HANDLE_VALUE) return false;
  // Removed under the hold taken here, so that no maker can take it back meanwhile.
  const bool removed = take_hold(file) && DeleteFileA(path.c_str());
  CloseHandle(file);
  return removed;
}

namespace {

// The Windows folder's volume and file index, mixed into kMarkBits bits: one value per
// Windows installation, and under Wine per prefix (each prefix's folder is a folder of its
// own on the host, also where one prefix was copied from another).
uint32_t read_maker_mark() {
  char folder[kPathLimit];
  const UINT length = GetWindowsDirectoryA(folder, sizeof folder);
  if (length == 0 || length >= sizeof folder) return 0;
  const HANDLE handle = CreateFileA(folder, 0, kShareAll, nullptr, OPEN_EXISTING,
                                    FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (handle == INVALID_HANDLE_VALUE) return 0;
  BY_HANDLE_FILE_INFORMATION folder_file;
  const bool known = GetFileInformationByHandle(handle, &folder_file) != 0;
  CloseHandle(handle);
  if (!known) return 0;
  // splitmix64's finaliser: nearby indexes give unrelated marks.
  uint64_t x = (static_cast<uint64_t>(folder_file.dwVolumeSerialNumber) << 32) ^
               (static_cast<uint64_t>(folder_file.nFileIndexHigh) << 20) ^
               folder_file.nFileIndexLow;
  x += 0x9E3779B97F4A7C15u;
  x = (x ^ (x >> 30)) * 0xBF58476D1CE4E5B9u;
  x = (x ^ (x >> 27)) * 0x94D049BB133111EBu;
  return static_cast<uint32_t>(x ^ (x >> 31));
}

// Read at the first load or save of the process; it does not change while the process runs.
uint32_t known_maker_mark = 0;
bool maker_mark_read = false;

}  // namespace

uint32_t maker_mark() {
  if (!maker_mark_read) {
    known_maker_mark = read_maker_mark();
    maker_mark_read = true;
  }
  return known_maker_mark;
}

bool volume_has_room(const FilePath& file) {
  // More than any cluster size a volume is formatted with by default.
  constexpr uint64_t kRoomBytes = 64 * 1024;
  FilePath folder;
  ULARGE_INTEGER available;
  if (!folder_of(file, true, &folder) ||
      !GetDiskFreeSpaceExA(folder.c_str(), &available, nullptr, nullptr)) {
    return true;
  }
  return available.QuadPart >= kRoomBytes;
}

void flush_folder_of(const FilePath& file) {
  FilePath folder;
  if (!folder_of(file, false, &folder)) return;
  // A folder opened for writing with backup semantics: its flush reaches the disk (under
  // Wine an fsync of the directory, which makes the rename durable there).
  const HANDLE handle = CreateFileA(folder.c_str(), GENERIC_WRITE, kShareAll, nullptr,
                                    OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (handle == INVALID_HANDLE_VALUE) return;
  FlushFileBuffers(handle);
  CloseHandle(handle);
}

OverwriteOutcome overwrite_file(const FilePath& from, const FilePath& to) {
  const HANDLE target = CreateFileA(to.c_str(), GENERIC_READ | GENERIC_WRITE, kShareAll, nullptr,
                                    OPEN_EXISTING, 0, nullptr);
  if (target == INVALID_HANDLE_VALUE) return OverwriteOutcome::kRefused;
  const HANDLE source =
      CreateFileA(from.c_str(), GENERIC_READ, kShareAll, nullptr, OPEN_EXISTING, 0, nullptr);
  OverwriteOutcome outcome = OverwriteOutcome::kFailed;
  if (source != INVALID_HANDLE_VALUE) {
    const FileBytes fresh(source), old(target);
    CloseHandle(source);
    if (fresh.read() && old.read()) {
      if (fresh.put_into(target)) {
        outcome = OverwriteOutcome::kWritten;
      } else {
        old.put_into(target);  // the old bytes fit where they were
      }
    }
  }
  CloseHandle(target);
  return outcome;
}

FileVersion file_version(const FilePath& path) {
  WIN32_FILE_ATTRIBUTE_DATA data;
  FileVersion version;
  if (!GetFileAttributesExA(path.c_str(), GetFileExInfoStandard, &data)) return version;
  version.exists = true;
  version.size = quad(data.nFileSizeHigh, data.nFileSizeLow);
  version.written = quad(data.ftLastWriteTime.dwHighDateTime, data.ftLastWriteTime.dwLowDateTime);
  return version;
}

bool temporary_folder(FilePath* folder) {
  char path[kPathLimit + 1];
  const DWORD length = GetTempPathA(sizeof path, path);
  // Room for a file name of a few dozen characters after it.
  if (length == 0 || length + 32 >= kPathLimit) return false;
  *folder = FilePath(std::string_view(path, length));
  return true;
}

void visit_files_starting_with(const FilePath& path, FileVisitor visit, void* context) {
  if (path.size() + 1 >= kPathLimit) return;
  const FilePath pattern(path.view(), "*");
  WIN32_FIND_DATAA entry;
  const HANDLE search = FindFirstFileA(pattern.c_str(), &entry);
  if (search == INVALID_HANDLE_VALUE) return;
  FILETIME now;
  GetSystemTimeAsFileTime(&now);
  const uint64_t now_ticks = quad(now.dwHighDateTime, now.dwLowDateTime);
  do {
    if (entry.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) continue;
    const uint64_t written =
        quad(entry.ftLastWriteTime.dwHighDateTime, entry.ftLastWriteTime.dwLowDateTime);
    // File times count 100 ns.
    visit(entry.cFileName, now_ticks > written ? (now_ticks - written) / 10000000 : 0, context);
  } while (FindNextFileA(search, &entry));
  FindClose(search);
}

uint32_t unique_number() {
  LARGE_INTEGER count;
  QueryPerformanceCounter(&count);
  // splitmix64's finaliser over the counter and the process: nearby inputs give unrelated
  // numbers.
  uint64_t x =
      static_cast<uint64_t>(count.QuadPart) ^ (static_cast<uint64_t>(GetCurrentProcessId()) << 40);
  x += 0x9E3779B97F4A7C15u;
  x = (x ^ (x >> 30)) * 0xBF58476D1CE4E5B9u;
  x = (x ^ (x >> 27)) * 0x94D049BB133111EBu;
  return static_cast<uint32_t>(x ^ (x >> 31));
}

uint32_t milliseconds() {
  LARGE_INTEGER count, frequency;
  QueryPerformanceCounter(&count);
  QueryPerformanceFrequency(&frequency);
  return static_cast<uint32_t>(count.QuadPart * 1000 / frequency.QuadPart);
}

void pause_ms(unsigned milliseconds) { Sleep(milliseconds); }

void show_message(const char* text, const char* title) {
  MessageBoxA(nullptr, text, title, MB_OK | MB_TASKMODAL);
}

}  // namespace kelvaro::platform
