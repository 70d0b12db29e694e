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
  std::set<std::string> unwritable;  // paths whose writes fail and stores never replaced
  std::vector<std::string> flushed;  // paths released, in order
  unsigned replaced = 0;             // stores replaced by their copy
  struct Message {
    std::string text, title;
  };
  std::vector<Message> messages;

  void reset() { *this = FakePlatform(); }
};

FakePlatform& fake();

}  // namespace kelvaro::platform
