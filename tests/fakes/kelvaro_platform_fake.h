// The native build's platform: a fake the tests set up and read back.
#pragma once

#include <deque>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "platform.h"

namespace kelvaro::platform {

struct FakePlatform {
  // Readings handed out in order; the last one repeats once the queue is down to it.
  std::deque<LocalTime> clock{LocalTime{2026, 12, 1, 21, 12, 0, 0, 0}};
  char separator = '.';
  std::string program_path = "C:\\Sim\\Host.exe";
  // path -> "section\nkey" -> value
  using Content = std::map<std::string, std::string>;
  std::map<std::string, Content> files;
  std::set<std::string> unwritable;          // paths whose profile writes fail
  std::set<std::string> devices;             // paths the file system reports as no disk file
  std::set<std::string> folders;             // paths that are folders
  std::set<std::string> read_only;           // files marked read-only
  std::set<std::string> held_open;           // files another program holds: renames onto them fail
  std::set<std::string> held_unshared;       // held without sharing writes: no write gets in
  std::set<std::string> no_new_file;         // folders that take no new file
  std::set<std::string> full;                // folders whose volume is full: no copy is made
  std::set<std::string> cut_short;           // folders where a copy is written short: no room after
  std::map<std::string, std::string> links;  // link -> the file it names
  std::map<std::string, uint64_t> ages;      // seconds since a file was written (default 0)
  std::set<std::string> held;                // files a live load or save holds
  uint32_t mark = 0;                         // what maker_mark() gives
  std::string temporary_folder = "C:\\Temp\\";  // "": there is none
  bool final_path_unknown = false;              // the file system does not tell final paths
  bool lock_taken = false;                      // another process holds every lock past the wait
  std::vector<std::string> flushed;             // paths released, in order
  unsigned replaced = 0;                        // stores replaced by their copy
  uint32_t now_ms = 0;                          // the monotonic clock, moved by pauses
  uint32_t next_number = 1;                     // what unique_number() hands out next
  // Runs after each copy a claim makes, as another program would act meanwhile.
  std::function<void()> after_copy;
  // Every file, lock and pause call of the store, e.g. "copy C:\x.ini -> C:\x.ini~".
  std::vector<std::string> calls;
  struct Message {
    std::string text, title;
  };
  std::vector<Message> messages;

  void reset() { *this = FakePlatform(); }
  // The file a path reaches, links followed.
  std::string resolved(const std::string& path) const;
  // The folder of a path, with its final backslash.
  static std::string folder_of(const std::string& path);
  // Bumped at every change of a file: the file's version as file_version() tells it.
  std::map<std::string, uint64_t> versions;
  void changed(const std::string& path) { ++versions[path]; }
  // Which file a path reaches: a new number each time a file is made under it.
  std::map<std::string, uint32_t> identities;
  uint32_t next_identity = 1;
  void made(const std::string& path) { identities[path] = next_identity++; }
};

FakePlatform& fake();

}  // namespace kelvaro::platform
