// How the counter store reaches its INI file: the section and keys, a load that reads them
// and a save that writes them, each under a lock that the loads and saves of every process
// in the session share for that file.
//
// A save goes through a copy beside the file (its path and "~"): the copy of the store gets
// the three keys, is flushed to disk and renamed over the store in one step, then the
// folder is flushed; whenever the process dies, the store holds its old or its new content.
// When that cannot be done (another program holds the store open and refuses the rename
// for longer than a short retry, the folder takes no new file, the lock is not had in
// time) the keys are written into the store itself, one after the other, as the profile
// functions do: that save lands whenever a plain write would, but is not proof against a
// death in its middle. A path that names a device is never opened.
//
// Nothing here computes with the x87 unit, so no trap can leave a lock or file held.
#pragma once

#include <cstddef>
#include <string_view>

namespace kelvaro {

inline constexpr const char* kStoreSection = "BetriebsStd";
inline constexpr unsigned kStoreKeyCount = 3;
// In the order a save writes them.
inline constexpr const char* kStoreKeys[kStoreKeyCount] = {"hGesamt", "hAbschn", "ENAbschn_old"};

// The copy's suffix: a store path must leave room for it to be saved through a copy.
inline constexpr std::string_view kStoreCopySuffix = "~";

// How long a save or load waits for another process's save of the same store, and how
// long in all a save retries a rename that another program's open handle refuses. Both
// are spent in the host's cycle.
inline constexpr unsigned kStoreLockWaitMs = 200;
inline constexpr unsigned kReplaceRetryMs = 30;

// Writes the values (texts in key order) to the store at `path`; false when the store
// cannot be written: the path does not fit the platform's limit, names a device or a
// folder, the store is read-only, or no way of writing succeeded. Keys after a failed one
// are not written.
bool write_store_file(std::string_view path, const char* const (&texts)[kStoreKeyCount]);

// The value texts of the three keys as read, "" for a missing one.
struct StoreTexts {
  // The profile functions' buffer: a longer value comes back cut to this size less one.
  static constexpr std::size_t kCapacity = 2048;
  char text[kStoreKeyCount][kCapacity];
  std::size_t size[kStoreKeyCount] = {};
  std::string_view operator[](unsigned key) const { return {text[key], size[key]}; }
};

// Reads the three keys of the store at `path` while its lock is held. Reads nothing, as
// for a missing file, when the path does not fit the platform's limit or names a device.
void read_store_file(std::string_view path, StoreTexts* texts);

}  // namespace kelvaro
