#include "call_log.h"

#include <windows.h>

#include <cstdio>
#include <cstring>

namespace host {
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

BOOL WINAPI write_profile_string(const char* section, const char* key, const char* value,
                                 const char* file) {
  const BOOL done = WritePrivateProfileStringA(section, key, value, file);
  CallLogStandIn::report("WritePrivateProfileStringA(" + CallLogStandIn::quoted(section) + ", " +
                         CallLogStandIn::quoted(key) + ", " + CallLogStandIn::quoted(value) + ", " +
                         CallLogStandIn::quoted(file) + ") = " + number(done));
  return done;
}

BOOL WINAPI copy_file(const char* from, const char* to, BOOL fail_if_exists) {
  const BOOL done = CopyFileA(from, to, fail_if_exists);
  CallLogStandIn::report("CopyFileA(" + CallLogStandIn::quoted(from) + ", " +
                         CallLogStandIn::quoted(to) + ", " + number(fail_if_exists) +
                         ") = " + number(done));
  return done;
}

BOOL WINAPI move_file(const char* from, const char* to, DWORD flags) {
  const BOOL done = MoveFileExA(from, to, flags);
  char hex[16];
  std::snprintf(hex, sizeof hex, "0x%lX", static_cast<unsigned long>(flags));
  CallLogStandIn::report("MoveFileExA(" + CallLogStandIn::quoted(from) + ", " +
                         CallLogStandIn::quoted(to) + ", " + hex + ") = " + number(done));
  return done;
}

BOOL WINAPI delete_file(const char* path) {
  const BOOL done = DeleteFileA(path);
  CallLogStandIn::report("DeleteFileA(" + CallLogStandIn::quoted(path) + ") = " + number(done));
  return done;
}

}  // namespace

CallLogStandIn::Listener CallLogStandIn::listener = nullptr;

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
  };
  int installed = 0;
  for (const Entry& entry : entries)
    installed += library.replace_import("KERNEL32.dll", entry.name, entry.stand_in) != nullptr;
  return installed;
}

}  // namespace host
