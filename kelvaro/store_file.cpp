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
bool written_whole(const FilePath& copy, const char* const (&texts)[kStoreKeyCount]) {
  return write_keys(copy, texts) && platform::flush_file(copy) && platform::volume_has_room(copy);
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

// A save's or load's own copy of `store` in a new file: names from `name_of(number, &copy)`
// (false when the name does not fit) are tried with new numbers while they are taken.
template <typename NameOf>
ClaimOutcome claim_own_copy(const FilePath& store, NameOf name_of, FilePath* copy) {
  constexpr int kNamesTried = 8;
  for (int i = 0; i < kNamesTried; ++i) {
    if (!name_of(platform::unique_number(), copy)) return ClaimOutcome::kFailed;
    const ClaimOutcome outcome = platform::claim_copy(store, *copy);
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

// Copies beside `store` that saves which died left behind (not written for an hour): no
// live save's copy is that old.
void remove_stale_copies(const FilePath& store) {
  struct Beside {
    std::string_view folder, name;
  };
  const std::string_view path = store.view();
  const std::size_t end = path.find_last_of("\\/:");
  const std::size_t name_start = end == std::string_view::npos ? 0 : end + 1;
  // Views made by hand: substr() would bring in the C++ library's throwing code.
  Beside beside{std::string_view(path.data(), name_start),
                std::string_view(path.data() + name_start, path.size() - name_start)};
  platform::visit_files_starting_with(
      store,
      [](std::string_view entry, uint64_t age_seconds, void* context) {
        const Beside& store_beside = *static_cast<const Beside*>(context);
        if (age_seconds < kStaleCopySeconds || !is_copy_of(store_beside.name, entry)) return;
        if (!fits_path_limit(store_beside.folder.size() + entry.size())) return;
        platform::remove_file(FilePath(store_beside.folder, entry));
      },
      &beside);
}

// Windows refuses to replace a file that another program holds open without sharing its
// deletion (indexers, virus scanners, backup tools do so for a moment; under Wine any open
// handle refuses it): try again for a while, pausing 1, 2, 4 ... ms. kRefused once the
// window has passed.
platform::ReplaceOutcome replace_with_retries(const FilePath& copy, const FilePath& store) {
  const uint32_t start = platform::milliseconds();
  unsigned pause = 1;
  for (;;) {
    const platform::ReplaceOutcome outcome = platform::replace_file(copy, store);
    if (outcome != platform::ReplaceOutcome::kRefused) return outcome;
    const uint32_t waited = platform::milliseconds() - start;
    if (waited >= kReplaceRetryMs) return outcome;
    platform::pause_ms(pause < kReplaceRetryMs - waited ? pause : kReplaceRetryMs - waited);
    if (pause < 64) pause *= 2;
  }
}

enum class Saved { kSaved, kFailed, kNoCopyHere };

// The save through a copy beside `store`. kFailed with the store as it was and no copy
// left when the copy cannot be made or written whole, or cannot be put in the store's
// place; kNoCopyHere when the folder takes no copy (its name does not fit, or the folder
// takes no new file).
Saved save_through_copy(const FilePath& store, const char* const (&texts)[kStoreKeyCount]) {
  if (!fits_path_limit(store.size() + kCopySuffixSize)) return Saved::kNoCopyHere;
  remove_stale_copies(store);
  FilePath copy;
  switch (claim_own_copy(store, beside(store), &copy)) {
    case ClaimOutcome::kClaimed:
      break;
    case ClaimOutcome::kNoNewFile:
      return Saved::kNoCopyHere;
    default:  // the volume is full, the store cannot be read, the folder is missing
      return Saved::kFailed;
  }
  if (!written_whole(copy, texts)) {
    platform::remove_file(copy);
    return Saved::kFailed;
  }
  switch (replace_with_retries(copy, store)) {
    case platform::ReplaceOutcome::kReplaced:
      platform::flush_folder_of(store);
      return Saved::kSaved;
    case platform::ReplaceOutcome::kRefused: {
      // Held open past the retries: the whole new file over the old one in one write, as far
      // as the holder shares writing.
      const platform::OverwriteOutcome put = platform::overwrite_file(copy, store);
      platform::remove_file(copy);
      return put == platform::OverwriteOutcome::kWritten ? Saved::kSaved : Saved::kFailed;
    }
    case platform::ReplaceOutcome::kFailed:
      break;
  }
  platform::remove_file(copy);
  return Saved::kFailed;
}

// The save where no copy can replace the store: the new file is made as a copy in the
// temporary folder and put over the store in one write. Without a temporary folder that
// takes the copy, the keys go into the store itself, as a plain save writes them; so they
// do for a store that does not exist yet, which has nothing to keep.
bool save_built_apart(const FilePath& store, bool store_exists,
                      const char* const (&texts)[kStoreKeyCount]) {
  FilePath folder, copy;
  if (store_exists && platform::temporary_folder(&folder) &&
      claim_own_copy(store, in_folder(folder), &copy) == ClaimOutcome::kClaimed) {
    if (written_whole(copy, texts)) {
      const platform::OverwriteOutcome put = platform::overwrite_file(copy, store);
      platform::remove_file(copy);
      return put == platform::OverwriteOutcome::kWritten;
    }
    platform::remove_file(copy);
  }
  return write_keys(store, texts);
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
  // taken (its size or write time moved) is taken again, for a while.
  FilePath folder, snapshot;
  if (platform::temporary_folder(&folder)) {
    const uint32_t start = platform::milliseconds();
    for (unsigned pause = 1;; pause = pause < 64 ? pause * 2 : pause) {
      const platform::FileVersion before = platform::file_version(path);
      if (claim_own_copy(path, in_folder(folder), &snapshot) != ClaimOutcome::kClaimed) break;
      if (platform::file_version(path) == before ||
          platform::milliseconds() - start >= kSnapshotRetryMs) {
        read_keys(snapshot, texts);
        platform::remove_file(snapshot);
        return;
      }
      platform::remove_file(snapshot);
      platform::pause_ms(pause);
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
