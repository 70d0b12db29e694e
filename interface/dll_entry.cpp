// The DLL's entry routine. It records the loading thread's x87 control word at every
// notification, runs the C++ run time, and at process attach reinitialises the x87 unit
// (empty register stack, clear flags) and loads the recorded word again, so that loading
// a block library leaves the thread's control word as it was.
#include <windows.h>

#include <cstdint>

#include "x87.h"

extern "C" BOOL WINAPI DllMainCRTStartup(HINSTANCE instance, DWORD reason, LPVOID reserved);

namespace {
uint16_t default_control_word;
}

extern "C" BOOL WINAPI BlockDllEntry(HINSTANCE instance, DWORD reason, LPVOID reserved) {
  default_control_word = block::read_control_word();
  const BOOL ok = DllMainCRTStartup(instance, reason, reserved);
  if (reason == DLL_PROCESS_ATTACH) {
    __asm__ volatile("fninit");
    block::load_control_word(default_control_word);
  }
  return ok;
}
