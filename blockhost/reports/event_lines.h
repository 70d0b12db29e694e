// Where the lines a run tells besides its trace go: its events (to stderr or the events
// file), its failures ("blockhost: " and the text on stderr, and in the events file when that
// is not stderr) and its progress (on stderr). Made where the lines are shown; the block's
// side of a session hands them on.
#pragma once

#include <cstdio>
#include <string>

namespace blockhost {

enum class EventStream { kEvent, kFailure, kProgress };

class EventLines {
 public:
  virtual ~EventLines() = default;
  virtual void line(EventStream stream, const std::string& text) = 0;
};

// The lines shown: events into `events` (stderr or the events file).
class ShownLines : public EventLines {
 public:
  explicit ShownLines(std::FILE* events) : events_(events) {}
  void line(EventStream stream, const std::string& text) override;
  void flush() { std::fflush(events_); }

 private:
  std::FILE* events_;
};

}  // namespace blockhost
