#include "exit_watch.h"

#include <windows.h>

namespace blockhost {
namespace {

volatile int32_t* noted_asked = nullptr;
volatile uint32_t* noted_code = nullptr;

void note(uint32_t code) {
  if (!noted_asked) return;
  *noted_code = code;
  *noted_asked = 1;
}

void WINAPI exit_process(UINT code) {
  note(code);
  ExitProcess(code);
}

BOOL WINAPI terminate_process(HANDLE process, UINT code) {
  if (process == GetCurrentProcess() || GetProcessId(process) == GetCurrentProcessId()) note(code);
  return TerminateProcess(process, code);
}

void __cdecl exit_run_time(int code) {
  note(static_cast<uint32_t>(code));
  ExitProcess(static_cast<UINT>(code));
}

}  // namespace

void ExitWatch::note_to(volatile int32_t* asked, volatile uint32_t* code) {
  noted_code = code;
  noted_asked = asked;
}

void ExitWatch::watch(importer::BlockLibrary& library) {
  library.replace_import("KERNEL32.dll", "ExitProcess", reinterpret_cast<void*>(&exit_process));
  library.replace_import("KERNEL32.dll", "TerminateProcess",
                         reinterpret_cast<void*>(&terminate_process));
  // The run times a block may take exit from: the old one and the universal one.
  for (const char* run_time : {"msvcrt.dll", "api-ms-win-crt-runtime-l1-1-0.dll"}) {
    for (const char* name : {"exit", "_exit"})
      library.replace_import(run_time, name, reinterpret_cast<void*>(&exit_run_time));
  }
}

}  // namespace blockhost
