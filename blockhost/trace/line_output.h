// Lines into a stream as its own writes would put them there, in few large writes. A run
// prints hundreds of thousands of short lines: one formatted write each costs the stream's
// lock and, in a Windows text-mode stream, a line-end translation byte by byte. The lines
// are gathered (up to 64 KiB) with their line ends as the stream's mode makes them ("\r\n"
// in text mode) and written in binary; a console gets each line at once.
#pragma once

#include <cstdio>
#include <string>

namespace blockhost {

class LineOutput {
 public:
  explicit LineOutput(std::FILE* out);
  ~LineOutput() { flush(); }
  LineOutput(const LineOutput&) = delete;
  LineOutput& operator=(const LineOutput&) = delete;

  // `line` without its end.
  void line(const std::string& line);
  // What is gathered into the stream, and the stream flushed.
  void flush();

 private:
  std::FILE* out_;
  bool gather_ = false;     // false: each line straight into the stream
  bool text_mode_ = false;  // line ends the stream translates
  std::string gathered_;
};

}  // namespace blockhost
