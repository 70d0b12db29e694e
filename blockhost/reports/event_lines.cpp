/*
 * Sends each line to the output its kind calls for, with a failure going both to report_error and
 * to the events output.
 */
#include "event_lines.h"

#include "command_line.h"

namespace blockhost {

void ShownLines::line(EventStream stream, const std::string& text) {
  switch (stream) {
    case EventStream::kEvent:
      std::fprintf(events_, "%s\n", text.c_str());
      break;
    case EventStream::kFailure:
      report_error(text);
      // With events on stderr this second copy would show the failure there twice.
      if (events_ != stderr) std::fprintf(events_, "%s\n", text.c_str());
      break;
    case EventStream::kProgress:
      std::fprintf(stderr, "blockhost: %s\n", text.c_str());
      break;
  }
}

}  // namespace blockhost
