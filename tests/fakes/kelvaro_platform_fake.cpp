/*
 * Plays the platform layer in memory: one shared FakePlatform holds the files, the links, the
 * clock and the sets of paths that make a call fail. A test fills these, runs a load or save, then
 * looks at the files and at the ordered log in calls. Each file has an identity besides its path,
 * which lets a MadeFile notice that its copy was removed or replaced by another of the same name.
 * Time moves only as a lock wait or a pause adds to it.
 */
#include "kelvaro_platform_fake.h"

#include <algorithm>
#include <cctype>
#include <cstring>

namespace kelvaro::platform {

// The one instance lives as long as the process, so whatever a test sets stays for the next unless
// it is reset.
FakePlatform& fake() {
  static FakePlatform instance;
  return instance;
}

// Follows a single link: where a leads to b and b to c, a resolves to b.
std::string FakePlatform::resolved(const std::string& path) const {
  const auto link = links.find(path);
  return link == links.end() ? path : link->second;
}

// Keeps the trailing backslash, which the folder sets must have too. Without a backslash in the
// path, npos + 1 wraps to 0 and the result is empty.
std::string FakePlatform::folder_of(const std::string& path) {
  return path.substr(0, path.find_last_of('\\') + 1);
}

LocalTime local_time() {
  std::deque<LocalTime>& clock = fake().clock;
  const LocalTime now = clock.front();
  // The last time stays in the queue and answers every later call; the queue needs at least one
  // entry from the start.
  if (clock.size() > 1) clock.pop_front();
  return now;
}

char decimal_separator() { return fake().separator; }

block::Text host_program_path() { return block::Text(fake().program_path); }

IniFile::~IniFile() { fake().flushed.push_back(path_.c_str()); }

std::string_view IniFile::read(const char* section, const char* key) {
  fake().calls.push_back("read " + std::string(key) + " " + path_.c_str());
  const auto file = fake().files.find(fake().resolved(path_.c_str()));
  if (file == fake().files.end()) return "";
  const auto value = file->second.find(std::string(section) + "\n" + key);
  if (value == file->second.end()) return "";
  // Cut as the real buffer would cut it, to one byte less than its size. The view returned points
  // into value_, so the next read on this object overwrites it.
  const std::size_t length = std::min(value->second.size(), kValueBufferSize - 1);
  std::memcpy(value_, value->second.data(), length);
  return std::string_view(value_, length);
}

bool IniFile::write(const char* section, const char* key, const char* value) const {
  FakePlatform& platform = fake();
  const std::string path = platform.resolved(path_.c_str());
  platform.calls.push_back("write " + std::string(key) + " " + path_.c_str());
  if (path.empty() || platform.unwritable.count(path) || platform.devices.count(path) ||
      platform.folders.count(path)) {
    return false;
  }
  // Only a new file goes through made; an existing one is changed in place.
  if (!platform.files.count(path)) platform.made(path);
  platform.files[path][std::string(section) + "\n" + key] = value;
  platform.changed(path);
  return true;
}

StoreFile inspect_store(const FilePath& path) {
  FakePlatform& platform = fake();
  const std::string name = path.c_str();
  platform.calls.push_back("inspect " + name);
  StoreFile result;
  const std::string file = platform.resolved(name);
  if (platform.devices.count(file)) {
    result.kind = StoreFile::Kind::kDevice;
  } else if (platform.folders.count(file)) {
    result.kind = StoreFile::Kind::kFolder;
  } else if (platform.files.count(file)) {
    result.kind = StoreFile::Kind::kFile;
    result.read_only = platform.read_only.count(file) != 0;
    // For a link this is the target's path, not the name that was asked for.
    if (!platform.final_path_unknown) result.final_path = FilePath(file);
  }
  return result;
}

bool full_path(const FilePath& path, FilePath* full) {
  *full = path;
  return true;
}

NamedLock::NamedLock(const char* name, unsigned wait_ms) {
  FakePlatform& platform = fake();
  if (platform.lock_taken) {
    // A lock that is not had costs its whole wait, so the caller's time limits see it pass.
    platform.now_ms += wait_ms;
    platform.calls.push_back("lock " + std::string(name) + " not had");
    return;
  }
  held_ = true;
  platform.calls.push_back("lock " + std::string(name));
}

NamedLock::~NamedLock() {
  if (held_) fake().calls.push_back("unlock");
}

MadeFile::~MadeFile() {
  if (!handle_) return;
  FakePlatform& platform = fake();
  // The hold ends in either case; the file itself goes too unless replace has already moved it
  // over the store.
  platform.held.erase(path_.c_str());
  if (kept_) return;
  platform.calls.push_back("remove " + std::string(path_.c_str()));
  platform.files.erase(path_.c_str());
}

ClaimOutcome MadeFile::make(const FilePath& store, const FilePath& copy) {
  FakePlatform& platform = fake();
  const std::string from = platform.resolved(store.c_str()), to = copy.c_str();
  const std::string folder = FakePlatform::folder_of(to);
  platform.calls.push_back("claim " + to);
  if (platform.files.count(to) || platform.folders.count(to)) return ClaimOutcome::kTaken;
  if (platform.no_new_file.count(folder)) return ClaimOutcome::kNoNewFile;
  if (platform.full.count(folder)) return ClaimOutcome::kNoSpace;
  const auto file = platform.files.find(from);
  // A store that does not exist yet gives an empty copy, not a failure.
  platform.files[to] = file == platform.files.end() ? FakePlatform::Content{} : file->second;
  platform.made(to);
  platform.changed(to);
  platform.held.insert(to);
  handle_ = this;
  path_ = copy;
  index_ = platform.identities[to];
  // Runs once the copy is held and its identity noted, so a test can remove or swap the file here
  // and have intact or replace find out.
  if (platform.after_copy) platform.after_copy();
  return ClaimOutcome::kClaimed;
}

bool MadeFile::intact() const {
  FakePlatform& platform = fake();
  platform.calls.push_back("check " + std::string(path_.c_str()));
  return platform.files.count(path_.c_str()) && platform.identities[path_.c_str()] == index_;
}

bool MadeFile::flush() const {
  fake().calls.push_back("flush " + std::string(path_.c_str()));
  return fake().files.count(path_.c_str()) != 0;
}

// Any outcome but kReplaced leaves kept_ unset, so the destructor still removes the copy. The
// target is taken as named, without following a link as overwrite_file does.
ReplaceOutcome MadeFile::replace(const FilePath& to) {
  FakePlatform& platform = fake();
  const std::string from = path_.c_str();
  platform.calls.push_back("replace " + std::string(to.c_str()));
  if (!platform.files.count(from) || platform.identities[from] != index_) {
    return ReplaceOutcome::kGone;
  }
  if (platform.held_open.count(to.c_str())) return ReplaceOutcome::kRefused;
  if (platform.unwritable.count(to.c_str())) return ReplaceOutcome::kFailed;
  platform.files[to.c_str()] = platform.files[from];
  // The identity moves along with the content, as a rename puts the copy's own file in the store's
  // place.
  platform.identities[to.c_str()] = platform.identities[from];
  platform.files.erase(from);
  platform.changed(to.c_str());
  ++platform.replaced;
  kept_ = true;
  return ReplaceOutcome::kReplaced;
}

bool remove_if_unheld(const FilePath& path) {
  FakePlatform& platform = fake();
  // Refusals are not logged: a "remove" in calls means that a file really went.
  if (!platform.files.count(path.c_str()) || platform.held.count(path.c_str())) return false;
  platform.calls.push_back("remove " + std::string(path.c_str()));
  platform.files.erase(path.c_str());
  return true;
}

uint32_t maker_mark() { return fake().mark; }

bool volume_has_room(const FilePath& file) {
  const std::string path = file.c_str();
  fake().calls.push_back("room " + FakePlatform::folder_of(path));
  // Separate from the full set that make looks at, so a copy can be made in a folder and still be
  // found short of room afterwards.
  return fake().cut_short.count(FakePlatform::folder_of(path)) == 0;
}

void flush_folder_of(const FilePath& file) {
  const std::string path = file.c_str();
  fake().calls.push_back("flush folder " + path.substr(0, path.find_last_of('\\')));
}

OverwriteOutcome overwrite_file(const FilePath& from, const FilePath& to) {
  FakePlatform& platform = fake();
  const std::string target = platform.resolved(to.c_str());
  platform.calls.push_back("overwrite " + target + " with " + from.c_str());
  // A missing target is refused too, so an overwrite never creates the store.
  if (!platform.files.count(target) || platform.held_unshared.count(target))
    return OverwriteOutcome::kRefused;
  if (platform.unwritable.count(target)) return OverwriteOutcome::kFailed;
  platform.files[target] = platform.files[from.c_str()];
  platform.changed(target);
  return OverwriteOutcome::kWritten;
}

FileVersion file_version(const FilePath& path) {
  FakePlatform& platform = fake();
  const std::string file = platform.resolved(path.c_str());
  platform.calls.push_back("version " + file);
  FileVersion version;
  if (!platform.files.count(file)) return version;
  version.exists = true;
  version.written = platform.versions[file];
  return version;
}

bool temporary_folder(FilePath* folder) {
  if (fake().temporary_folder.empty()) return false;
  *folder = FilePath(fake().temporary_folder);
  return true;
}

void visit_files_starting_with(const FilePath& path, FileVisitor visit, void* context) {
  FakePlatform& platform = fake();
  const std::string start = path.c_str(), folder = FakePlatform::folder_of(start);
  platform.calls.push_back("list " + start + "*");
  std::vector<std::string> names;
  // Names compare without case, as the file system's do.
  const auto starts_with = [&start](const std::string& name) {
    return name.size() >= start.size() &&
           std::equal(start.begin(), start.end(), name.begin(), [](char a, char b) {
             return std::tolower(static_cast<unsigned char>(a)) ==
                    std::tolower(static_cast<unsigned char>(b));
           });
  };
  for (const auto& [name, content] : platform.files) {
    // A further backslash after the folder means a file in a subfolder, which a listing of this
    // folder leaves out.
    if (starts_with(name) && name.find('\\', folder.size()) == std::string::npos)
      names.push_back(name);
  }
  // The names are gathered first because the visitor may remove files, and erasing the entry being
  // visited would break a loop over files itself.
  for (const std::string& name : names) {
    const auto age = platform.ages.find(name);
    // The visitor gets the name without its folder. A file with no age set counts as just written,
    // so by age alone it is never stale.
    visit(std::string_view(name).substr(folder.size()),
          age == platform.ages.end() ? 0 : age->second, context);
  }
}

uint32_t unique_number() { return fake().next_number++; }

uint32_t milliseconds() { return fake().now_ms; }

void pause_ms(unsigned milliseconds) {
  fake().calls.push_back("pause " + std::to_string(milliseconds));
  // Adds the pause without sleeping: five pauses of 100 ms bring a caller to a limit of 500 ms at
  // once.
  fake().now_ms += milliseconds;
}

void show_message(const char* text, const char* title) { fake().messages.push_back({text, title}); }

}  // namespace kelvaro::platform
