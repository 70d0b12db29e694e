// A command run as a child process with its wall time: stdout to a file (read back when
// asked for), stderr to NUL, as the benchmarks start blockhost.
#pragma once

#include <windows.h>

#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>

#include "performance_clock.h"

// The wall time of `command` in ns (0 when it cannot start); its stdout into `output`
// when given.
inline double timed_command_ns(std::string command, std::string* output = nullptr) {
  STARTUPINFOA startup = {};
  startup.cb = sizeof startup;
  startup.dwFlags = STARTF_USESTDHANDLES;
  const HANDLE null =
      CreateFileA("NUL", GENERIC_WRITE, FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, 0, nullptr);
  SetHandleInformation(null, HANDLE_FLAG_INHERIT, HANDLE_FLAG_INHERIT);
  char temp[MAX_PATH];
  GetTempPathA(MAX_PATH, temp);
  const std::string out_path = std::string(temp) + "bench-output.txt";
  const HANDLE out = CreateFileA(out_path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                                 FILE_ATTRIBUTE_TEMPORARY, nullptr);
  SetHandleInformation(out, HANDLE_FLAG_INHERIT, HANDLE_FLAG_INHERIT);
  startup.hStdOutput = out;
  startup.hStdError = null;
  startup.hStdInput = GetStdHandle(STD_INPUT_HANDLE);
  PROCESS_INFORMATION process = {};
  const double start = now_ns();
  double elapsed = 0;
  if (CreateProcessA(nullptr, command.data(), nullptr, nullptr, TRUE, 0, nullptr, nullptr, &startup,
                     &process)) {
    WaitForSingleObject(process.hProcess, INFINITE);
    elapsed = now_ns() - start;
    CloseHandle(process.hThread);
    CloseHandle(process.hProcess);
  } else {
    std::fprintf(stderr, "cannot start %s\n", command.c_str());
  }
  CloseHandle(null);
  CloseHandle(out);
  if (output) {
    std::ifstream file(out_path, std::ios::binary);
    std::stringstream text;
    text << file.rdbuf();
    *output = text.str();
  }
  DeleteFileA(out_path.c_str());
  return elapsed;
}
