// How the counter store reaches its INI file: the section and keys, a load that reads them
// and a save that writes them.
//
// A save goes through a copy of its own beside the file (its path, "~" and eight hex
// digits, a name no other save uses at that moment): the copy of the store gets the three
// keys, is flushed to disk and renamed over the store in one step, then the folder is
// flushed; whenever the process dies, the store holds its old or its new content, and two
// processes saving at once leave one save or the other, whole, whether or not they share
// the lock. A copy that cannot be written whole (the volume is full, a write fails) fails
// the save with the store as it was. Only where the copy cannot replace the store (another
// program holds it open and refuses the rename for longer than a bounded retry) are its
// bytes put over the store in one write; where no copy can be made beside the store (the
// folder takes no new file, the path leaves no room for the suffix, the store may be a link)
// the copy is made in the temporary folder and put over the store the same way. A load
// reads the three keys from a snapshot copy of the store, so that they come from one
// save. A path that names a device is never opened.
//
// Every file a load or save makes is held by it from its first moment (platform::MadeFile),
// and one whose hold can be taken belongs to a load or save that died: the next save removes
// such copies beside its store, every load and every save built in the temporary folder
// such files there. A file named with another machine's or prefix's mark, whose maker's hold
// may not be seen here, goes only once it is an hour old by its own write time as well. A
// copy or snapshot removed or replaced under its maker all the same is never renamed over
// the store, put over it or read as it: the save or load starts again with a new one.
//
// Within a session, loads and saves of one store take turns under a named lock; it orders
// them and keeps a save's look at the store out of another's rename, but it is not what
// keeps the store whole. Nothing here computes with the x87 unit, so no trap can leave a
// lock or file held.
#pragma once

#include <cstddef>
#include <string_view>

namespace kelvaro {

inline constexpr const char* kStoreSection = "BetriebsStd";
inline constexpr unsigned kStoreKeyCount = 3;
// In the order a save writes them.
inline constexpr const char* kStoreKeys[kStoreKeyCount] = {"hGesamt", "hAbschn", "ENAbschn_old"};

// How long a save or load waits for another process's save of the same store; how long in
// all a save retries a rename that another program's open handle refuses, and a load takes
// a new snapshot of a store that another program rewrites in place. All are spent in the
// host's cycle.
inline constexpr unsigned kStoreLockWaitMs = 200;
inline constexpr unsigned kReplaceRetryMs = 500;
inline constexpr unsigned kSnapshotRetryMs = 500;
// A file a load or save made elsewhere (another machine's or Wine prefix's mark), whose
// maker's hold may not be seen here, is removed only once it has not been written for this
// long (and its hold can be taken); a live load or save takes well under a second.
inline constexpr unsigned kStaleCopySeconds = 3600;

// Writes the values (texts in key order) to the store at `path`; false when the store
// cannot be written: the path does not fit the platform's limit, names a device or a
// folder, the store is read-only, or no way of writing succeeded.
bool write_store_file(std::string_view path, const char* const (&texts)[kStoreKeyCount]);

// The value texts of the three keys as read, "" for a missing one.
struct StoreTexts {
  // The profile functions' buffer: a longer value comes back cut to this size less one.
  static constexpr std::size_t kCapacity = 2048;
  char text[kStoreKeyCount][kCapacity];
  std::size_t size[kStoreKeyCount] = {};
  std::string_view operator[](unsigned key) const { return {text[key], size[key]}; }
};

// Reads the three keys of one version of the store at `path`. Reads nothing, as for a
// missing file, when the path does not fit the platform's limit or names a device.
void read_store_file(std::string_view path, StoreTexts* texts);

}  // namespace kelvaro
