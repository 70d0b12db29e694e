#include "call_log.h"

#include <windows.h>
#include <winternl.h>

#include <cstdio>
#include <cstring>
#include <map>

namespace importer {
namespace {

std::string number(unsigned long value) { return std::to_string(value); }

DWORD WINAPI get_profile_string(const char* section, const char* key, const char* fallback,
                                char* buffer, DWORD size, const char* file) {
  const DWORD length = GetPrivateProfileStringA(section, key, fallback, buffer, size, file);
  CallLogStandIn::report("GetPrivateProfileStringA(" + CallLogStandIn::quoted(section) + ", " +
                         CallLogStandIn::quoted(key) + ", " + CallLogStandIn::quoted(fallback) +
                         ", " + number(size) + ", " + CallLogStandIn::quoted(file) +
                         ") = " + number(length) + " " +
                         (buffer ? CallLogStandIn::quoted(buffer, length) : "NULL"));
  return length;
}

UINT WINAPI get_profile_int(const char* section, const char* key, INT fallback, const char* file) {
  const UINT value = GetPrivateProfileIntA(section, key, fallback, file);
  CallLogStandIn::report("GetPrivateProfileIntA(" + CallLogStandIn::quoted(section) + ", " +
                         CallLogStandIn::quoted(key) + ", " + std::to_string(fallback) + ", " +
                         CallLogStandIn::quoted(file) + ") = " + number(value));
  return value;
}

// Keeps `path` as the last failed one when the call failed.
void note_failure(bool failed, const char* path) {
  if (failed && path) CallLogStandIn::last_failed_path = path;
}

BOOL WINAPI write_profile_string(const char* section, const char* key, const char* value,
                                 const char* file) {
  const BOOL done = WritePrivateProfileStringA(section, key, value, file);
  note_failure(!done && section, file);
  CallLogStandIn::report("WritePrivateProfileStringA(" + CallLogStandIn::quoted(section) + ", " +
                         CallLogStandIn::quoted(key) + ", " + CallLogStandIn::quoted(value) + ", " +
                         CallLogStandIn::quoted(file) + ") = " + number(done));
  return done;
}

// What a handle the block opened through these stand-ins stands for: the file's path or
// the mutex's name, quoted.
std::map<HANDLE, std::string>& handle_names() {
  static std::map<HANDLE, std::string> names;
  return names;
}

std::string handle_name(HANDLE handle) {
  const auto name = handle_names().find(handle);
  if (name != handle_names().end()) return name->second;
  char hex[24];
  std::snprintf(hex, sizeof hex, "handle %p", handle);
  return hex;
}

std::string hex(unsigned long value) {
  char text[16];
  std::snprintf(text, sizeof text, "0x%lX", value);
  return text;
}

// The error the real function left, read before the line is built and set again when the
// stand-in returns.
struct KeptError {
  const DWORD error = GetLastError();
  ~KeptError() { SetLastError(error); }
};

// A BOOL result, with the error when it failed.
std::string outcome(BOOL done, const KeptError& kept) {
  return done ? "1" : "0, error " + number(kept.error);
}

BOOL WINAPI copy_file(const char* from, const char* to, BOOL fail_if_exists) {
  const BOOL done = CopyFileA(from, to, fail_if_exists);
  const KeptError kept;
  note_failure(!done, to);
  CallLogStandIn::report("CopyFileA(" + CallLogStandIn::quoted(from) + ", " +
                         CallLogStandIn::quoted(to) + ", " + number(fail_if_exists) +
                         ") = " + outcome(done, kept));
  return done;
}

BOOL WINAPI move_file(const char* from, const char* to, DWORD flags) {
  const BOOL done = MoveFileExA(from, to, flags);
  const KeptError kept;
  note_failure(!done, to);
  CallLogStandIn::report("MoveFileExA(" + CallLogStandIn::quoted(from) + ", " +
                         CallLogStandIn::quoted(to) + ", " + hex(flags) +
                         ") = " + outcome(done, kept));
  return done;
}

BOOL WINAPI delete_file(const char* path) {
  const BOOL done = DeleteFileA(path);
  const KeptError kept;
  CallLogStandIn::report("DeleteFileA(" + CallLogStandIn::quoted(path) +
                         ") = " + outcome(done, kept));
  return done;
}

DWORD WINAPI get_file_attributes(const char* path) {
  const DWORD attributes = GetFileAttributesA(path);
  const KeptError kept;
  CallLogStandIn::report("GetFileAttributesA(" + CallLogStandIn::quoted(path) + ") = " +
                         (attributes == INVALID_FILE_ATTRIBUTES
                              ? "INVALID_FILE_ATTRIBUTES, error " + number(kept.error)
                              : hex(attributes)));
  return attributes;
}

HANDLE WINAPI create_file(const char* path, DWORD access, DWORD share,
                          SECURITY_ATTRIBUTES* security, DWORD disposition, DWORD flags,
                          HANDLE template_file) {
  const HANDLE file = CreateFileA(path, access, share, security, disposition, flags, template_file);
  const KeptError kept;
  note_failure(file == INVALID_HANDLE_VALUE, path);
  const std::string name = CallLogStandIn::quoted(path);
  if (file != INVALID_HANDLE_VALUE) handle_names()[file] = name;
  CallLogStandIn::report("CreateFileA(" + name + ", " + hex(access) + ", " + hex(share) + ", " +
                         number(disposition) + ", " + hex(flags) + ") = " +
                         (file == INVALID_HANDLE_VALUE
                              ? "INVALID_HANDLE_VALUE, error " + number(kept.error)
                              : "handle"));
  return file;
}

DWORD WINAPI get_file_type(HANDLE file) {
  const DWORD type = GetFileType(file);
  const KeptError kept;
  CallLogStandIn::report("GetFileType(" + handle_name(file) + ") = " + number(type));
  return type;
}

DWORD WINAPI get_final_path(HANDLE file, char* buffer, DWORD size, DWORD flags) {
  const DWORD length = GetFinalPathNameByHandleA(file, buffer, size, flags);
  const KeptError kept;
  CallLogStandIn::report("GetFinalPathNameByHandleA(" + handle_name(file) + ", " + number(size) +
                         ", " + hex(flags) + ") = " + number(length) + " " +
                         (length > 0 && length < size ? CallLogStandIn::quoted(buffer, length)
                                                      : "error " + number(kept.error)));
  return length;
}

BOOL WINAPI flush_file_buffers(HANDLE file) {
  const BOOL done = FlushFileBuffers(file);
  const KeptError kept;
  CallLogStandIn::report("FlushFileBuffers(" + handle_name(file) + ") = " + outcome(done, kept));
  return done;
}

BOOL WINAPI close_handle(HANDLE handle) {
  const std::string name = handle_name(handle);
  handle_names().erase(handle);
  const BOOL done = CloseHandle(handle);
  const KeptError kept;
  CallLogStandIn::report("CloseHandle(" + name + ") = " + outcome(done, kept));
  return done;
}

HANDLE WINAPI create_mutex(SECURITY_ATTRIBUTES* security, BOOL owned, const char* name) {
  const HANDLE mutex = CreateMutexA(security, owned, name);
  const KeptError kept;
  const std::string quoted = CallLogStandIn::quoted(name);
  if (mutex) handle_names()[mutex] = quoted;
  CallLogStandIn::report("CreateMutexA(" + number(owned) + ", " + quoted +
                         ") = " + (mutex ? "handle" : "NULL, error " + number(kept.error)));
  return mutex;
}

DWORD WINAPI wait_for_single_object(HANDLE handle, DWORD milliseconds) {
  const DWORD waited = WaitForSingleObject(handle, milliseconds);
  const KeptError kept;
  CallLogStandIn::report("WaitForSingleObject(" + handle_name(handle) + ", " +
                         number(milliseconds) + ") = " + hex(waited));
  return waited;
}

BOOL WINAPI release_mutex(HANDLE mutex) {
  const BOOL done = ReleaseMutex(mutex);
  const KeptError kept;
  CallLogStandIn::report("ReleaseMutex(" + handle_name(mutex) + ") = " + outcome(done, kept));
  return done;
}

BOOL WINAPI get_file_attributes_ex(const char* path, GET_FILEEX_INFO_LEVELS level, void* data) {
  const BOOL done = GetFileAttributesExA(path, level, data);
  const KeptError kept;
  std::string seen = outcome(done, kept);
  if (done && level == GetFileExInfoStandard) {
    const auto* attributes = static_cast<const WIN32_FILE_ATTRIBUTE_DATA*>(data);
    seen += " " + hex(attributes->dwFileAttributes) + ", " + number(attributes->nFileSizeLow) +
            " bytes";
  }
  CallLogStandIn::report("GetFileAttributesExA(" + CallLogStandIn::quoted(path) + ") = " + seen);
  return done;
}

HANDLE WINAPI find_first_file(const char* pattern, WIN32_FIND_DATAA* entry) {
  const HANDLE search = FindFirstFileA(pattern, entry);
  const KeptError kept;
  const std::string quoted = CallLogStandIn::quoted(pattern);
  if (search != INVALID_HANDLE_VALUE) handle_names()[search] = quoted;
  CallLogStandIn::report("FindFirstFileA(" + quoted + ") = " +
                         (search == INVALID_HANDLE_VALUE
                              ? "INVALID_HANDLE_VALUE, error " + number(kept.error)
                              : CallLogStandIn::quoted(entry->cFileName)));
  return search;
}

BOOL WINAPI find_next_file(HANDLE search, WIN32_FIND_DATAA* entry) {
  const BOOL done = FindNextFileA(search, entry);
  const KeptError kept;
  CallLogStandIn::report(
      "FindNextFileA(" + handle_name(search) + ") = " +
      (done ? CallLogStandIn::quoted(entry->cFileName) : "0, error " + number(kept.error)));
  return done;
}

BOOL WINAPI find_close(HANDLE search) {
  const std::string name = handle_name(search);
  handle_names().erase(search);
  const BOOL done = FindClose(search);
  const KeptError kept;
  CallLogStandIn::report("FindClose(" + name + ") = " + outcome(done, kept));
  return done;
}

BOOL WINAPI get_disk_free_space(const char* folder, ULARGE_INTEGER* available,
                                ULARGE_INTEGER* total, ULARGE_INTEGER* free) {
  const BOOL done = GetDiskFreeSpaceExA(folder, available, total, free);
  const KeptError kept;
  CallLogStandIn::report("GetDiskFreeSpaceExA(" + CallLogStandIn::quoted(folder) + ") = " +
                         (done && available
                              ? "1, " + std::to_string(available->QuadPart) + " bytes available"
                              : outcome(done, kept)));
  return done;
}

DWORD WINAPI get_temp_path(DWORD size, char* buffer) {
  const DWORD length = GetTempPathA(size, buffer);
  const KeptError kept;
  CallLogStandIn::report("GetTempPathA(" + number(size) + ") = " + number(length) + " " +
                         (length > 0 && length < size ? CallLogStandIn::quoted(buffer, length)
                                                      : "error " + number(kept.error)));
  return length;
}

BOOL WINAPI read_file(HANDLE file, void* buffer, DWORD size, DWORD* read, OVERLAPPED* overlapped) {
  const BOOL done = ReadFile(file, buffer, size, read, overlapped);
  const KeptError kept;
  CallLogStandIn::report(
      "ReadFile(" + handle_name(file) + ", " + number(size) +
      ") = " + (done ? "1, " + number(read ? *read : 0) + " bytes" : outcome(done, kept)));
  return done;
}

BOOL WINAPI write_file(HANDLE file, const void* buffer, DWORD size, DWORD* written,
                       OVERLAPPED* overlapped) {
  const BOOL done = WriteFile(file, buffer, size, written, overlapped);
  const KeptError kept;
  CallLogStandIn::report(
      "WriteFile(" + handle_name(file) + ", " + number(size) +
      ") = " + (done ? "1, " + number(written ? *written : 0) + " bytes" : outcome(done, kept)));
  return done;
}

BOOL WINAPI set_end_of_file(HANDLE file) {
  const BOOL done = SetEndOfFile(file);
  const KeptError kept;
  CallLogStandIn::report("SetEndOfFile(" + handle_name(file) + ") = " + outcome(done, kept));
  return done;
}

BOOL WINAPI lock_file_ex(HANDLE file, DWORD flags, DWORD reserved, DWORD low, DWORD high,
                         OVERLAPPED* overlapped) {
  const BOOL done = LockFileEx(file, flags, reserved, low, high, overlapped);
  const KeptError kept;
  const unsigned long long at =
      overlapped
          ? (static_cast<unsigned long long>(overlapped->OffsetHigh) << 32) | overlapped->Offset
          : 0;
  CallLogStandIn::report("LockFileEx(" + handle_name(file) + ", " + hex(flags) + ", " +
                         std::to_string(at) + ", " + number(low) + ") = " + outcome(done, kept));
  return done;
}

BOOL WINAPI get_file_information(HANDLE file, BY_HANDLE_FILE_INFORMATION* information) {
  const BOOL done = GetFileInformationByHandle(file, information);
  const KeptError kept;
  CallLogStandIn::report("GetFileInformationByHandle(" + handle_name(file) +
                         ") = " + outcome(done, kept));
  return done;
}

NTSTATUS NTAPI query_information_file(HANDLE file, IO_STATUS_BLOCK* status, void* information,
                                      ULONG size, FILE_INFORMATION_CLASS kind) {
  const NTSTATUS done = NtQueryInformationFile(file, status, information, size, kind);
  const KeptError kept;
  CallLogStandIn::report("NtQueryInformationFile(" + handle_name(file) + ", " +
                         number(static_cast<unsigned long>(kind)) + ") = " + hex(done));
  return done;
}

void WINAPI sleep(DWORD milliseconds) {
  Sleep(milliseconds);
  CallLogStandIn::report("Sleep(" + number(milliseconds) + ")");
}

}  // namespace

CallLogStandIn::Listener CallLogStandIn::listener = nullptr;
std::string CallLogStandIn::last_failed_path;

void CallLogStandIn::report(const std::string& line) {
  const DWORD error = GetLastError();
  if (listener) listener(line);
  SetLastError(error);
}

std::string CallLogStandIn::quoted(const char* text) {
  return text ? quoted(text, std::strlen(text)) : "NULL";
}

std::string CallLogStandIn::quoted(const char* text, std::size_t length) {
  std::string result = "\"";
  for (std::size_t i = 0; i < length; ++i) {
    const unsigned char c = static_cast<unsigned char>(text[i]);
    if (c == '"') {
      result += "\\\"";
    } else if (c == '\n') {
      result += "\\n";
    } else if (c < 0x20 || c == 0x7F) {
      char hex[8];
      std::snprintf(hex, sizeof hex, "\\x%02X", c);
      result += hex;
    } else {
      result += static_cast<char>(c);
    }
  }
  return result + "\"";
}

int CallLogStandIn::install(BlockLibrary& library) {
  struct Entry {
    const char* name;
    void* stand_in;
  };
  const Entry entries[] = {
      {"GetPrivateProfileStringA", reinterpret_cast<void*>(&get_profile_string)},
      {"GetPrivateProfileIntA", reinterpret_cast<void*>(&get_profile_int)},
      {"WritePrivateProfileStringA", reinterpret_cast<void*>(&write_profile_string)},
      {"CopyFileA", reinterpret_cast<void*>(&copy_file)},
      {"MoveFileExA", reinterpret_cast<void*>(&move_file)},
      {"DeleteFileA", reinterpret_cast<void*>(&delete_file)},
      {"GetFileAttributesA", reinterpret_cast<void*>(&get_file_attributes)},
      {"CreateFileA", reinterpret_cast<void*>(&create_file)},
      {"GetFileType", reinterpret_cast<void*>(&get_file_type)},
      {"GetFinalPathNameByHandleA", reinterpret_cast<void*>(&get_final_path)},
      {"FlushFileBuffers", reinterpret_cast<void*>(&flush_file_buffers)},
      {"CloseHandle", reinterpret_cast<void*>(&close_handle)},
      {"CreateMutexA", reinterpret_cast<void*>(&create_mutex)},
      {"WaitForSingleObject", reinterpret_cast<void*>(&wait_for_single_object)},
      {"ReleaseMutex", reinterpret_cast<void*>(&release_mutex)},
      {"GetFileAttributesExA", reinterpret_cast<void*>(&get_file_attributes_ex)},
      {"FindFirstFileA", reinterpret_cast<void*>(&find_first_file)},
      {"FindNextFileA", reinterpret_cast<void*>(&find_next_file)},
      {"FindClose", reinterpret_cast<void*>(&find_close)},
      {"GetDiskFreeSpaceExA", reinterpret_cast<void*>(&get_disk_free_space)},
      {"GetTempPathA", reinterpret_cast<void*>(&get_temp_path)},
      {"ReadFile", reinterpret_cast<void*>(&read_file)},
      {"WriteFile", reinterpret_cast<void*>(&write_file)},
      {"SetEndOfFile", reinterpret_cast<void*>(&set_end_of_file)},
      {"LockFileEx", reinterpret_cast<void*>(&lock_file_ex)},
      {"GetFileInformationByHandle", reinterpret_cast<void*>(&get_file_information)},
      {"Sleep", reinterpret_cast<void*>(&sleep)},
  };
  int installed = 0;
  for (const Entry& entry : entries)
    installed += library.replace_import("KERNEL32.dll", entry.name, entry.stand_in) != nullptr;
  installed += library.replace_import("ntdll.dll", "NtQueryInformationFile",
                                      reinterpret_cast<void*>(&query_information_file)) != nullptr;
  return installed;
}

}  // namespace importer
