#include "watched_library.h"

#include <windows.h>

#include "call_watchdog.h"

namespace blockhost {

void WatchedUnload::operator()(importer::BlockLibrary* library) const {
  const WatchedCall watched(kEntryRoutine, kAtUnload);
  delete library;
}

WatchedLibrary load_watched(const std::string& path) {
  const WatchedCall watched(kEntryRoutine, kAtLoad);
  return WatchedLibrary(new importer::BlockLibrary(path));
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
