// The native build's platform: a fake the tests set up and read back.
#pragma once

#include <deque>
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
  std::map<std::string, std::map<std::string, std::string>> files;
  std::set<std::string> unwritable;          // paths whose profile writes fail
  std::set<std::string> devices;             // paths the file system reports as no disk file
  std::set<std::string> folders;             // paths that are folders
  std::set<std::string> read_only;           // files marked read-only
  std::set<std::string> held_open;           // files another program holds: renames onto them fail
  std::set<std::string> no_new_file;         // paths that cannot be created by a copy
  std::map<std::string, std::string> links;  // link -> the file it names
  bool final_path_unknown = false;           // the file system does not tell final paths
  bool lock_taken = false;                   // another process holds every lock past the wait
  std::vector<std::string> flushed;          // paths released, in order
  unsigned replaced = 0;                     // stores replaced by their copy
  uint32_t now_ms = 0;                       // the monotonic clock, moved by pauses
  // Every file, lock and pause call of the store, e.g. "copy C:\x.ini -> C:\x.ini~".
  std::vector<std::string> calls;
  struct Message {
    std::string text, title;
  };
  std::vector<Message> messages;

  void reset() { *this = FakePlatform(); }
  // The file a path reaches, links followed.
  std::string resolved(const std::string& path) const;
};

FakePlatform& fake();

}  // namespace kelvaro::platform
