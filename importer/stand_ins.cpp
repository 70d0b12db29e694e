#include "stand_ins.h"

#include <cstdio>
#include <cstring>

#include "call_log.h"
#include "value_array.h"

namespace importer {

SYSTEMTIME ClockStandIn::now = {2026, 12, 1, 21, 0, 0, 0, 0};
std::vector<SYSTEMTIME> ClockStandIn::queued;
unsigned ClockStandIn::readings = 0;
bool ClockStandIn::real = false;

void ClockStandIn::set(const SYSTEMTIME& time) {
  FILETIME file;
  SystemTimeToFileTime(&time, &file);
  FileTimeToSystemTime(&file, &now);
}

void ClockStandIn::advance_ms(long long milliseconds) {
  // A step under a second, the common cycle: carried through the fields, no division.
  if (milliseconds >= 0 && milliseconds < 1000) {
    unsigned ms = now.wMilliseconds + static_cast<unsigned>(milliseconds);
    if (ms < 1000) {
      now.wMilliseconds = static_cast<WORD>(ms);
      return;
    }
    ms -= 1000;
    if (now.wSecond < 59) {
      now.wMilliseconds = static_cast<WORD>(ms);
      ++now.wSecond;
      return;
    }
    if (now.wMinute < 59) {
      now.wMilliseconds = static_cast<WORD>(ms);
      now.wSecond = 0;
      ++now.wMinute;
      return;
    }
    // The hour or the day turns: the general path below.
  }
  constexpr long long kMsPerDay = 86400000;
  const long long day_ms = ((now.wHour * 60LL + now.wMinute) * 60 + now.wSecond) * 1000 +
                           now.wMilliseconds + milliseconds;
  if (day_ms >= 0 && day_ms < kMsPerDay) {
    // Within the day the milliseconds fit 32 bits, whose divisions by constants are
    // multiplies (64-bit ones are calls on a 32-bit target).
    const uint32_t ms = static_cast<uint32_t>(day_ms);
    now.wMilliseconds = static_cast<WORD>(ms % 1000);
    now.wSecond = static_cast<WORD>(ms / 1000 % 60);
    now.wMinute = static_cast<WORD>(ms / 60000 % 60);
    now.wHour = static_cast<WORD>(ms / 3600000);
    return;
  }
  FILETIME file;
  SystemTimeToFileTime(&now, &file);
  ULARGE_INTEGER ticks;
  ticks.LowPart = file.dwLowDateTime;
  ticks.HighPart = file.dwHighDateTime;
  ticks.QuadPart += static_cast<ULONGLONG>(milliseconds * 10000);  // 100 ns ticks
  file.dwLowDateTime = ticks.LowPart;
  file.dwHighDateTime = ticks.HighPart;
  FileTimeToSystemTime(&file, &now);
}

void WINAPI ClockStandIn::get_local_time(SYSTEMTIME* time) {
  ++readings;
  if (real) {
    GetLocalTime(time);
  } else if (!queued.empty()) {
    *time = queued.front();
    queued.erase(queued.begin());
  } else {
    *time = now;
  }
}

bool ClockStandIn::install(BlockLibrary& library) {
  return library.replace_import("KERNEL32.dll", "GetLocalTime",
                                reinterpret_cast<void*>(&get_local_time)) != nullptr;
}

std::string MessageBoxStandIn::text;
std::string MessageBoxStandIn::title;
UINT MessageBoxStandIn::flags = 0;
unsigned MessageBoxStandIn::shown = 0;

int WINAPI MessageBoxStandIn::message_box(HWND, const char* shown_text, const char* shown_title,
                                          UINT shown_flags) {
  text = shown_text ? shown_text : "<null>";
  title = shown_title ? shown_title : "<null>";
  flags = shown_flags;
  ++shown;
  char hex[16];
  std::snprintf(hex, sizeof hex, "0x%X", shown_flags);
  CallLogStandIn::report("MessageBoxA(" + CallLogStandIn::quoted(shown_text) + ", " +
                         CallLogStandIn::quoted(shown_title) + ", " + hex + ") = IDOK");
  return IDOK;
}

bool MessageBoxStandIn::install(BlockLibrary& library) {
  return library.replace_import("USER32.dll", "MessageBoxA",
                                reinterpret_cast<void*>(&message_box)) != nullptr;
}

std::string ProgramPathStandIn::path;

DWORD WINAPI ProgramPathStandIn::module_file_name(HMODULE module, char* buffer, DWORD size) {
  if (module || size == 0) return GetModuleFileNameA(module, buffer, size);
  const DWORD length = path.size() < size ? static_cast<DWORD>(path.size()) : size - 1;
  std::memcpy(buffer, path.data(), length);
  buffer[length] = '\0';
  return length;
}

bool ProgramPathStandIn::install(BlockLibrary& library) {
  return library.replace_import("KERNEL32.dll", "GetModuleFileNameA",
                                reinterpret_cast<void*>(&module_file_name)) != nullptr;
}

}  // namespace importer
