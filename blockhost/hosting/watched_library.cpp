#include "watched_library.h"

#include <windows.h>

#include "call_watchdog.h"
#include "console_text.h"

namespace blockhost {

void WatchedUnload::operator()(importer::BlockLibrary* library) const {
  const WatchedCall watched(kEntryRoutine, kAtUnload);
  delete library;
}

WatchedLibrary load_watched(const std::string& path) {
  const WatchedCall watched(kEntryRoutine, kAtLoad);
  try {
    return WatchedLibrary(new importer::BlockLibrary(path));
  } catch (const importer::LoadError& e) {
    // The loader's reason names paths and DLLs in the ANSI code page.
    throw LibraryError(console_text(e.what()));
  }
}

void* load_module_watched(const std::string& path) {
  const WatchedCall watched(kEntryRoutine, kAtLoad);
  return LoadLibraryA(path.c_str());  // the watched call's end keeps GetLastError
}

void free_module_watched(void* module) {
  const WatchedCall watched(kEntryRoutine, kAtUnload);
  FreeLibrary(static_cast<HMODULE>(module));
}

}  // namespace blockhost
