#include "watched_library.h"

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

}  // namespace blockhost
