#include "store_file.h"

#include <cstring>

#include "platform.h"
#include "store_names.h"

namespace kelvaro {
namespace {

using platform::FilePath;

bool fits_path_limit(std::size_t length) { return length < platform::kPathLimit; }

// The three keys into `file`, each a write of its own; the keys after a failed one are not
// written. Released (flushed by the profile functions) before it returns.
bool write_keys(const FilePath& file, const char* const (&texts)[kStoreKeyCount]) {
  const platform::IniFile ini(file.view());
  for (unsigned i = 0; i < kStoreKeyCount; ++i) {
    if (!ini.write(kStoreSection, kStoreKeys[i], texts[i])) return false;
  }
  return true;
}

// Windows refuses to replace a file that another program holds open without sharing its
// deletion (indexers, virus scanners, backup tools do so for a moment): try again for a
// short while, pausing 1, 2, 4 ... ms.
bool replace_with_retries(const FilePath& copy, const FilePath& store) {
  const uint32_t start = platform::milliseconds();
  unsigned pause = 1;
  for (;;) {
    switch (platform::replace_file(copy, store)) {
      case platform::ReplaceOutcome::kReplaced:
        return true;
      case platform::ReplaceOutcome::kFailed:
        return false;
      case platform::ReplaceOutcome::kRefused:
        break;
    }
    const uint32_t waited = platform::milliseconds() - start;
    if (waited >= kReplaceRetryMs) return false;
    platform::pause_ms(pause < kReplaceRetryMs - waited ? pause : kReplaceRetryMs - waited);
    pause *= 2;
  }
}

// The save through a copy of `store`; false, with the store as it was and no copy left,
// when any step fails.
bool save_through_copy(const FilePath& store, const char* const (&texts)[kStoreKeyCount]) {
  if (!fits_path_limit(store.size() + kStoreCopySuffix.size())) return false;
  const FilePath copy(store.view(), kStoreCopySuffix);
  switch (platform::copy_file(store, copy)) {
    case platform::CopyOutcome::kCopied:  // over any copy a dead save left behind
      break;
    case platform::CopyOutcome::kNoSource:
      // No store yet: the keys create the copy, and a copy left behind must not become part
      // of it.
      platform::remove_file(copy);
      break;
    case platform::CopyOutcome::kFailed:
      return false;
  }
  if (write_keys(copy, texts) && platform::flush_file(copy) && replace_with_retries(copy, store)) {
    platform::flush_folder_of(store);
    return true;
  }
  platform::remove_file(copy);
  return false;
}

bool readable_store_path(std::string_view path) {
  return fits_path_limit(path.size()) && !names_device(path);
}

// The lock of the file a store path reaches, shared by every load and save of it in the
// session: a named mutex whose name comes from the file's full path.
class StoreLock {
 public:
  StoreLock(const FilePath& path, const FilePath& final_path)
      : lock_(name_of(final_path.empty() ? path : final_path, name_), kStoreLockWaitMs) {}
  bool held() const { return lock_.held(); }

 private:
  static const char* name_of(const FilePath& file, char (&name)[kStoreLockNameCapacity]) {
    FilePath full;
    store_lock_name(platform::full_path(file, &full) ? full.view() : file.view(), name);
    return name;
  }
  char name_[kStoreLockNameCapacity];
  platform::NamedLock lock_;
};

}  // namespace

void read_store_file(std::string_view path_text, StoreTexts* texts) {
  for (std::size_t& size : texts->size) size = 0;
  if (!readable_store_path(path_text)) return;
  const FilePath path(path_text);
  const platform::StoreFile inspected = platform::inspect_store(path);
  if (inspected.kind == platform::StoreFile::Kind::kDevice) return;
  // Without the lock in time the store is read all the same, as a plain load would.
  const StoreLock lock(path, inspected.final_path);
  platform::IniFile ini(path.view());
  for (unsigned i = 0; i < kStoreKeyCount; ++i) {
    const std::string_view value = ini.read(kStoreSection, kStoreKeys[i]);
    const std::size_t size =
        value.size() < StoreTexts::kCapacity ? value.size() : StoreTexts::kCapacity - 1;
    if (size > 0) std::memcpy(texts->text[i], value.data(), size);
    texts->size[i] = size;
  }
}

bool write_store_file(std::string_view path_text, const char* const (&texts)[kStoreKeyCount]) {
  if (!readable_store_path(path_text)) return false;
  const FilePath path(path_text);
  const platform::StoreFile inspected = platform::inspect_store(path);
  using Kind = platform::StoreFile::Kind;
  if (inspected.kind == Kind::kDevice || inspected.kind == Kind::kFolder) return false;
  if (inspected.read_only) return false;

  // The copy goes beside the file the store reaches, so that a link stays a link and the
  // rename stays on one volume. An existing store whose final path is unknown may be a
  // link: it is only written in place.
  const FilePath* replaced = nullptr;
  FilePath full;
  if (inspected.kind == Kind::kMissing ||
      (platform::full_path(path, &full) &&
       same_file_name(full.view(), inspected.final_path.view()))) {
    replaced = &path;
  } else if (!inspected.final_path.empty()) {
    replaced = &inspected.final_path;
  }
  // Without the lock another process may be saving through the same copy: write in place.
  const StoreLock lock(path, inspected.final_path);
  if (lock.held() && replaced && save_through_copy(*replaced, texts)) return true;
  return write_keys(path, texts);
}

}  // namespace kelvaro
