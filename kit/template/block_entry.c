/* The DLL's entry routine: runs the C run time's own, then gives the loading thread back
 * the x87 control word it had. The run time's start-up loads its default word, and a host
 * that runs with another (0x027F, or exceptions unmasked) would lose it at every load. */
#include <windows.h>

BOOL WINAPI DllMainCRTStartup(HINSTANCE instance, DWORD reason, LPVOID reserved);

BOOL WINAPI BlockDllEntry(HINSTANCE instance, DWORD reason, LPVOID reserved) {
  unsigned short word;
  __asm__ volatile("fnstcw %0" : "=m"(word));
  const BOOL ok = DllMainCRTStartup(instance, reason, reserved);
  if (reason == DLL_PROCESS_ATTACH) __asm__ volatile("fninit\n\tfldcw %0" : : "m"(word));
  return ok;
}
