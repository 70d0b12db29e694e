// Stand-ins that pass a block's profile and file calls on to Windows and describe each call
// (its arguments and what came back) to a listener, so that a host can show what a block
// did to its files without reading them.
#pragma once

#include <functional>
#include <string>

#include "block_library.h"

namespace importer {

struct CallLogStandIn {
  // Gets one line per call, e.g. WritePrivateProfileStringA("S", "K", "1", "C:\x.ini") = 1.
  // The texts are the block's own bytes (its ANSI code page); GetLastError is kept.
  using Listener = std::function<void(const std::string& line)>;
  static Listener listener;
  // The file named by the last profile or file call that failed (for a copy or a rename,
  // its destination), whether or not a listener is set; a host clears it as it likes.
  static std::string last_failed_path;

  // Installs a stand-in for each of these the library imports: GetPrivateProfileStringA,
  // GetPrivateProfileIntA, WritePrivateProfileStringA, CopyFileA, MoveFileExA, DeleteFileA,
  // GetFileAttributesA, GetFileAttributesExA, CreateFileA, GetFileType,
  // GetFinalPathNameByHandleA, FlushFileBuffers, CloseHandle, FindFirstFileA,
  // FindNextFileA, FindClose, GetDiskFreeSpaceExA, GetTempPathA, ReadFile, WriteFile,
  // SetEndOfFile, LockFileEx, GetFileInformationByHandle, CreateMutexA, WaitForSingleObject,
  // ReleaseMutex and Sleep, and ntdll's NtQueryInformationFile. Handles show
  // as the path or name they were opened with; a failed call shows its error. Returns how
  // many it installed.
  static int install(BlockLibrary& library);

  // Passes a line to the listener, keeping GetLastError; for the other stand-ins.
  static void report(const std::string& line);
  // A C string argument for a line: in quotes with \", \n and \xHH escapes, or NULL.
  // Backslashes stay as they are: the texts are mostly Windows paths.
  static std::string quoted(const char* text);
  static std::string quoted(const char* text, std::size_t length);
};

}  // namespace importer
