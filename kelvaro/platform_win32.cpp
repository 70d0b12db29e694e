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

bool missing(DWORD error) { return error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND; }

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

StoreCopy::StoreCopy(std::string_view store_path) : store_(store_path), copy_(store_path, kSuffix) {
  DeleteFileA(copy_.c_str());
  const DWORD attributes = GetFileAttributesA(store_.c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES) {
    // No store yet: the first key written creates the copy (or fails for a missing folder).
    ready_ = missing(GetLastError());
    return;
  }
  // A store that cannot be replaced fails the save before anything is written.
  if (attributes & (FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_DIRECTORY)) return;
  ready_ = CopyFileA(store_.c_str(), copy_.c_str(), FALSE) != 0;
}

StoreCopy::~StoreCopy() {
  if (!replaced_) DeleteFileA(copy_.c_str());
}

bool StoreCopy::replace_store() {
  // The content on disk first, then the rename: after a power loss the store is the old
  // file or the complete new one. On one volume MoveFileEx replaces the directory entry in
  // a single step (a rename under Wine); write-through returns once that is on disk.
  const HANDLE file = CreateFileA(copy_.c_str(), GENERIC_WRITE,
                                  FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                  OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return false;
  const BOOL flushed = FlushFileBuffers(file);
  CloseHandle(file);
  if (!flushed) return false;
  replaced_ = MoveFileExA(copy_.c_str(), store_.c_str(),
                          MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH) != 0;
  return replaced_;
}

void show_message(const char* text, const char* title) {
  MessageBoxA(nullptr, text, title, MB_OK | MB_TASKMODAL);
}

}  // namespace kelvaro::platform
