// The host's stand-ins for what a block reaches through its imports or needs as arguments,
// shared by the DLL tests and blockhost: a simulated local clock, a message window that
// answers at once and keeps what it showed, a host program path of the host's choosing,
// and every export of the interface called with arguments that mean nothing in particular.
#pragma once

#include <windows.h>

#include <cstdint>
#include <string>
#include <vector>

#include "block_library.h"

namespace importer {

// GetLocalTime's stand-in: a simulated local clock. Readings hand out `queued` first, one
// each (a clock that moves between two readings), then `now`. Within a day advance_ms only
// carries milliseconds into hours and keeps the weekday; a change of day goes through the
// calendar (FILETIME), so long runs cost no calendar work per cycle.
struct ClockStandIn {
  static SYSTEMTIME now;
  static std::vector<SYSTEMTIME> queued;
  static unsigned readings;  // GetLocalTime calls so far
  static bool real;          // hand out the real clock's readings instead (still counted)
  static void set(const SYSTEMTIME& time);         // the weekday is worked out from the date
  static void advance_ms(long long milliseconds);  // either way, across days as well
  static void WINAPI get_local_time(SYSTEMTIME* time);
  static bool install(BlockLibrary& library);
};

// MessageBoxA's stand-in: answers OK at once and keeps the last text, title and flags; the
// call log hears of it.
struct MessageBoxStandIn {
  static std::string text, title;
  static UINT flags;
  static unsigned shown;  // windows opened so far
  static int WINAPI message_box(HWND owner, const char* text, const char* title, UINT flags);
  // Installs it in `library`; false when the library does not import MessageBoxA.
  static bool install(BlockLibrary& library);
};

// GetModuleFileNameA's stand-in: reports `path` as the host program (a null module) and
// passes every other module on to the real function.
struct ProgramPathStandIn {
  static std::string path;
  static DWORD WINAPI module_file_name(HMODULE module, char* buffer, DWORD size);
  static bool install(BlockLibrary& library);
};

}  // namespace importer
