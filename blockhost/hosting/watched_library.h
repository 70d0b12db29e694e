// A block library loaded and unloaded under the watchdog: its entry routine runs at both,
// and one that never returns ends the command within the time limit like any export call.
#pragma once

#include <memory>
#include <string>

#include "block_library.h"
#include "exit_status.h"

namespace blockhost {

// Unloads under the watchdog.
struct WatchedUnload {
  void operator()(importer::BlockLibrary* library) const;
};
using WatchedLibrary = std::unique_ptr<importer::BlockLibrary, WatchedUnload>;

// A library the loader refuses, with the loader's reason: what the user gave.
struct LibraryError : UserError {
  using UserError::UserError;
};

// Loads `path` under the watchdog; throws LibraryError where BlockLibrary throws its
// LoadError.
WatchedLibrary load_watched(const std::string& path);

// The same for a bare module, for a check of the load itself: LoadLibraryA's result (null
// with GetLastError set when the loader refuses), and FreeLibrary.
void* load_module_watched(const std::string& path);
void free_module_watched(void* module);

}  // namespace blockhost
