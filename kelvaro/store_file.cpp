#include "store_file.h"

#include <cstring>

#include "platform.h"
#include "store_names.h"

namespace kelvaro {
namespace {

using platform::ClaimOutcome;
using platform::FilePath;

bool fits_path_limit(std::size_t length) { return length < platform::kPathLimit; }

bool readable_store_path(std::string_view path) {
  return fits_path_limit(path.size()) && !names_device(path);
}

// The three keys into `file`, each a write of its own; the keys after a failed one are not
// written. Released (flushed by the profile functions) before it returns.
bool write_keys(const FilePath& file, const char* const (&texts)[kStoreKeyCount]) {
  const platform::IniFile ini(file.view());
  for (unsigned i = 0; i < kStoreKeyCount; ++i) {
    if (!ini.write(kStoreSection, kStoreKeys[i], texts[i])) return false;
  }
  return true;
}

void read_keys(const FilePath& file, StoreTexts* texts) {
  platform::IniFile ini(file.view());
  for (unsigned i = 0; i < kStoreKeyCount; ++i) {
    const std::string_view value = ini.read(kStoreSection, kStoreKeys[i]);
    const std::size_t size =
        value.size() < StoreTexts::kCapacity ? value.size() : StoreTexts::kCapacity - 1;
    if (size > 0) std::memcpy(texts->text[i], value.data(), size);
    texts->size[i] = size;
  }
}

// A copy that holds the new file whole: the keys written, flushed to disk, and the volume
// not run out of space on the way (the profile functions report no short write).
bool written_whole(const platform::MadeFile& copy, const char* const (&texts)[kStoreKeyCount]) {
  return write_keys(copy.path(), texts) && copy.flush() && platform::volume_has_room(copy.path());
}

// The lock of a store path, shared by every load and save of it in the session: a named
// mutex whose name comes from the path's full form. Not had within the wait, the load or
// save goes on without it.
class StoreLock {
 public:
  explicit StoreLock(const FilePath& path) : lock_(name_of(path, name_), kStoreLockWaitMs) {}

 private:
  static const char* name_of(const FilePath& file, char (&name)[kStoreLockNameCapacity]) {
    FilePath full;
    store_lock_name(platform::full_path(file, &full) ? full.view() : file.view(), name);
    return name;
  }
  char name_[kStoreLockNameCapacity];
  platform::NamedLock lock_;
};

// A save's or load's own copy of `store` in a new file: names from `name_of(number, &path)`
// (false when the name does not fit) are tried with new numbers while they are taken. The
// numbers carry this machine's mark.
template <typename NameOf>
ClaimOutcome claim_own_copy(const FilePath& store, NameOf name_of, platform::MadeFile* copy) {
  constexpr int kNamesTried = 8;
  for (int i = 0; i < kNamesTried; ++i) {
    FilePath path;
    if (!name_of(own_number(platform::maker_mark(), platform::unique_number()), &path)) {
      return ClaimOutcome::kFailed;
    }
    const ClaimOutcome outcome = copy->make(store, path);
    if (outcome != ClaimOutcome::kTaken) return outcome;
  }
  return ClaimOutcome::kFailed;
}

// Names of new files: `path` followed by what `tail` makes of a number, false when that
// does not fit. Beside a store: its path, "~" and eight hex digits; in the temporary
// folder: "kelvaro-", eight hex digits and ".ini".
template <std::size_t kTailSize>
auto numbered(const FilePath& path, void (*tail)(uint32_t, char (&)[kTailSize + 1])) {
  return [&path, tail](uint32_t number, FilePath* file) {
    if (!fits_path_limit(path.size() + kTailSize)) return false;
    char text[kTailSize + 1];
    tail(number, text);
    *file = FilePath(path.view(), text);
    return true;
  };
}

auto beside(const FilePath& store) { return numbered<kCopySuffixSize>(store, copy_suffix); }

auto in_folder(const FilePath& folder) {
  return numbered<kTemporaryCopyNameSize>(folder, temporary_copy_name);
}

// Removes a file that a load or save left, named as `left` tells, `age_seconds` since it was
// last written, if its maker is gone. Its maker held it from its first moment: a file made on
// this machine (or in this Wine prefix) whose hold can be taken is dead. A file made
// elsewhere may hold in a way not seen here (another prefix, a network share): it goes only
// once it is kStaleCopySeconds old by its own write time as well.
void remove_if_dead(std::string_view folder, std::string_view name, const LeftFile& left,
                    uint64_t age_seconds) {
  if (!left.ours || !fits_path_limit(folder.size() + name.size())) return;
  const bool made_here = left.numbered && made_with_mark(left.number, platform::maker_mark());
  if (!made_here && age_seconds < kStaleCopySeconds) return;
  platform::remove_if_unheld(FilePath(folder, name));
}

// The folder part of `path` (with its separator) and its file name.
struct FolderAndName {
  std::string_view folder, name;
};
FolderAndName split(const FilePath& path) {
  const std::string_view view = path.view();
  const std::size_t end = view.find_last_of("\\/:");
  const std::size_t name_start = end == std::string_view::npos ? 0 : end + 1;
  // Views made by hand: substr() would bring in the C++ library's throwing code.
  return {std::string_view(view.data(), name_start),
          std::string_view(view.data() + name_start, view.size() - name_start)};
}

// Copies beside `store` that loads or saves which died left behind.
void remove_dead_copies(const FilePath& store) {
  const FolderAndName beside = split(store);
  platform::visit_files_starting_with(
      store,
      [](std::string_view entry, uint64_t age_seconds, void* context) {
        const FolderAndName& store_beside = *static_cast<const FolderAndName*>(context);
        remove_if_dead(store_beside.folder, entry, copy_of(store_beside.name, entry), age_seconds);
      },
      const_cast<FolderAndName*>(&beside));
}

// Snapshots and new files in the temporary folder `folder` that loads or saves which died
// left behind.
void remove_dead_temporary_copies(const FilePath& folder) {
  if (!fits_path_limit(folder.size() + kTemporaryCopyStart.size())) return;
  const FilePath pattern(folder.view(), kTemporaryCopyStart);
  platform::visit_files_starting_with(
      pattern,
      [](std::string_view entry, uint64_t age_seconds, void* context) {
        remove_if_dead(static_cast<const FilePath*>(context)->view(), entry, temporary_copy(entry),
                       age_seconds);
      },
      const_cast<FilePath*>(&folder));
}

// Windows refuses to replace a file that another program holds open without sharing its
// deletion (indexers, virus scanners, backup tools do so for a moment; under Wine any open
// handle refuses it): try again for a while, pausing 1, 2, 4 ... ms. kRefused once the
// window has passed.
platform::ReplaceOutcome replace_with_retries(platform::MadeFile& copy, const FilePath& store) {
  const uint32_t start = platform::milliseconds();
  unsigned pause = 1;
  for (;;) {
    const platform::ReplaceOutcome outcome = copy.replace(store);
    if (outcome != platform::ReplaceOutcome::kRefused) return outcome;
    const uint32_t waited = platform::milliseconds() - start;
    if (waited >= kReplaceRetryMs) return outcome;
    platform::pause_ms(pause < kReplaceRetryMs - waited ? pause : kReplaceRetryMs - waited);
    if (pause < 64) pause *= 2;
  }
}

// The new file's bytes over the store in one write.
bool put_over(const platform::MadeFile& copy, const FilePath& store) {
  return platform::overwrite_file(copy.path(), store) == platform::OverwriteOutcome::kWritten;
}

enum class Saved { kSaved, kFailed, kNoCopyHere };

// How many times a save starts again with a new copy when the one it made was removed or
// replaced under it (by a host that cannot see its hold) before it fails.
constexpr int kSaveAttempts = 3;

// The save through a copy beside `store`. kFailed with the store as it was and no copy
// left when the copy cannot be made or written whole, or cannot be put in the store's
// place; kNoCopyHere when the folder takes no copy (its name does not fit, or the folder
// takes no new file).
Saved save_through_copy(const FilePath& store, const char* const (&texts)[kStoreKeyCount]) {
  if (!fits_path_limit(store.size() + kCopySuffixSize)) return Saved::kNoCopyHere;
  remove_dead_copies(store);
  for (int attempt = 0; attempt < kSaveAttempts; ++attempt) {
    platform::MadeFile copy;
    switch (claim_own_copy(store, beside(store), &copy)) {
      case ClaimOutcome::kClaimed:
        break;
      case ClaimOutcome::kNoNewFile:
        return Saved::kNoCopyHere;
      default:  // the volume is full, the store cannot be read, the folder is missing
        return Saved::kFailed;
    }
    if (!written_whole(copy, texts)) {
      // A copy removed under the save takes the keys as a new file of their own, which is
      // whole: only a copy still the one made counts as written.
      if (!copy.intact()) continue;
      return Saved::kFailed;
    }
    switch (replace_with_retries(copy, store)) {
      case platform::ReplaceOutcome::kReplaced:
        platform::flush_folder_of(store);
        return Saved::kSaved;
      case platform::ReplaceOutcome::kRefused:
        // Held open past the retries: the whole new file over the old one in one write, as
        // far as the holder shares writing.
        if (!copy.intact()) continue;
        return put_over(copy, store) ? Saved::kSaved : Saved::kFailed;
      case platform::ReplaceOutcome::kGone:
        continue;
      case platform::ReplaceOutcome::kFailed:
        return Saved::kFailed;
    }
  }
  return Saved::kFailed;
}

// The save where no copy can replace the store: the new file is made as a copy in the
// temporary folder and put over the store in one write. Without a temporary folder that
// takes the copy, the keys go into the store itself, as a plain save writes them; so they
// do for a store that does not exist yet, which has nothing to keep.
bool save_built_apart(const FilePath& store, bool store_exists,
                      const char* const (&texts)[kStoreKeyCount]) {
  FilePath folder;
  if (store_exists && platform::temporary_folder(&folder)) {
    remove_dead_temporary_copies(folder);
    for (int attempt = 0; attempt < kSaveAttempts; ++attempt) {
      platform::MadeFile copy;
      if (claim_own_copy(store, in_folder(folder), &copy) != ClaimOutcome::kClaimed) break;
      const bool whole = written_whole(copy, texts);
      if (!copy.intact()) continue;  // removed under the save: a new copy
      if (!whole) break;
      return put_over(copy, store);
    }
  }
  return write_keys(store, texts);
}

}  // namespace

namespace {

enum class Snapshot { kRead, kMoved, kLost, kNotMade };

// One snapshot of `path` in `folder`, read into `texts` when the store did not move while it
// was taken or `last` says it is the last try: kMoved when the store moved (the snapshot is
// gone again), kLost when it was removed or replaced while it was read.
Snapshot read_snapshot(const FilePath& path, const FilePath& folder, bool last, StoreTexts* texts) {
  const platform::FileVersion before = platform::file_version(path);
  platform::MadeFile snapshot;
  if (claim_own_copy(path, in_folder(folder), &snapshot) != ClaimOutcome::kClaimed) {
    return Snapshot::kNotMade;
  }
  if (!(platform::file_version(path) == before) && !last) return Snapshot::kMoved;
  read_keys(snapshot.path(), texts);
  return snapshot.intact() ? Snapshot::kRead : Snapshot::kLost;
}

}  // namespace

void read_store_file(std::string_view path_text, StoreTexts* texts) {
  for (std::size_t& size : texts->size) size = 0;
  if (!readable_store_path(path_text)) return;
  const FilePath path(path_text);
  const StoreLock lock(path);
  if (platform::inspect_store(path).kind == platform::StoreFile::Kind::kDevice) return;
  // The keys come from a snapshot of one version of the file: a save replaces the store
  // whole, so the snapshot holds one save. A store rewritten in place while the snapshot was
  // taken (its size or write time moved) is taken again, for a while; then the last
  // snapshot is read. A snapshot that was removed or replaced while it was read (by a host
  // that cannot see its hold) gave no keys of the store's: it is taken once more.
  FilePath folder;
  if (platform::temporary_folder(&folder)) {
    remove_dead_temporary_copies(folder);
    const uint32_t start = platform::milliseconds();
    int lost = 0;
    for (unsigned pause = 1;; pause = pause < 64 ? pause * 2 : pause) {
      const bool last = platform::milliseconds() - start >= kSnapshotRetryMs;
      const Snapshot outcome = read_snapshot(path, folder, last, texts);
      if (outcome == Snapshot::kRead) return;
      if (outcome == Snapshot::kNotMade || (outcome == Snapshot::kLost && ++lost == 2)) break;
      if (outcome == Snapshot::kMoved) platform::pause_ms(pause);
    }
  }
  // No snapshot can be made: the keys straight from the store, as a plain load reads them.
  read_keys(path, texts);
}

bool write_store_file(std::string_view path_text, const char* const (&texts)[kStoreKeyCount]) {
  if (!readable_store_path(path_text)) return false;
  const FilePath path(path_text);
  const StoreLock lock(path);
  const platform::StoreFile inspected = platform::inspect_store(path);
  using Kind = platform::StoreFile::Kind;
  if (inspected.kind == Kind::kDevice || inspected.kind == Kind::kFolder) return false;
  if (inspected.read_only) return false;

  // The copy goes beside the file the store reaches, so that a link stays a link and the
  // rename stays on one volume. An existing store whose final path is unknown may be a
  // link: no copy replaces it.
  const FilePath* replaced = nullptr;
  FilePath full;
  if (inspected.kind == Kind::kMissing ||
      (platform::full_path(path, &full) &&
       same_file_name(full.view(), inspected.final_path.view()))) {
    replaced = &path;
  } else if (!inspected.final_path.empty()) {
    replaced = &inspected.final_path;
  }
  if (replaced) {
    switch (save_through_copy(*replaced, texts)) {
      case Saved::kSaved:
        return true;
      case Saved::kFailed:
        return false;
      case Saved::kNoCopyHere:
        break;
    }
  }
  return save_built_apart(path, inspected.kind == Kind::kFile, texts);
}

}  // namespace kelvaro
