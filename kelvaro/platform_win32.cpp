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

CopyOutcome copy_file(const FilePath& from, const FilePath& to) {
  if (CopyFileA(from.c_str(), to.c_str(), FALSE)) return CopyOutcome::kCopied;
  return GetLastError() == ERROR_FILE_NOT_FOUND ? CopyOutcome::kNoSource : CopyOutcome::kFailed;
}

void remove_file(const FilePath& path) { DeleteFileA(path.c_str()); }

bool flush_file(const FilePath& path) {
  const HANDLE file =
      CreateFileA(path.c_str(), GENERIC_WRITE, kShareAll, nullptr, OPEN_EXISTING, 0, nullptr);
  if (file == INVALID_HANDLE_VALUE) return false;
  const BOOL flushed = FlushFileBuffers(file);
  CloseHandle(file);
  return flushed != 0;
}

ReplaceOutcome replace_file(const FilePath& from, const FilePath& to) {
  // On one volume MoveFileEx replaces the directory entry in a single step; write-through
  // makes Windows return once that is on disk (Wine ignores it: flush_folder_of does that).
  if (MoveFileExA(from.c_str(), to.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
    return ReplaceOutcome::kReplaced;
  }
  const DWORD error = GetLastError();
  return error == ERROR_SHARING_VIOLATION || error == ERROR_ACCESS_DENIED ? ReplaceOutcome::kRefused
                                                                          : ReplaceOutcome::kFailed;
}

void flush_folder_of(const FilePath& file) {
  const std::string_view path = file.view();
  const std::size_t end = path.find_last_of("\\/");
  if (end == std::string_view::npos) return;
  // "C:\x.ini": the root keeps its backslash.
  const FilePath folder(path.substr(0, end == 2 && path[1] == ':' ? end + 1 : end));
  // A folder opened for writing with backup semantics: its flush reaches the disk (under
  // Wine an fsync of the directory, which makes the rename durable there).
  const HANDLE handle = CreateFileA(folder.c_str(), GENERIC_WRITE, kShareAll, nullptr,
                                    OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (handle == INVALID_HANDLE_VALUE) return;
  FlushFileBuffers(handle);
  CloseHandle(handle);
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
