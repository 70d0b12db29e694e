#include "line_output.h"

#ifdef _WIN32
#include <fcntl.h>
#include <io.h>
#include <windows.h>
#endif

namespace blockhost {
namespace {

constexpr std::size_t kGatheredBytes = 64 * 1024;

}  // namespace

LineOutput::LineOutput(std::FILE* out) : out_(out) {
#ifdef _WIN32
  const int descriptor = _fileno(out);
  if (descriptor < 0) return;
  // A console shows each line as it comes (NUL, a character device too, is no console).
  DWORD console_mode = 0;
  if (GetConsoleMode(reinterpret_cast<HANDLE>(_get_osfhandle(descriptor)), &console_mode)) return;
  std::fflush(out);
  const int mode = _setmode(descriptor, _O_BINARY);
  if (mode == -1) return;
  _setmode(descriptor, mode);
  text_mode_ = (mode & _O_TEXT) != 0;
#endif
  gather_ = true;
  gathered_.reserve(kGatheredBytes + 4096);
}

void LineOutput::line(const std::string& line) {
  if (!gather_) {
    std::fwrite(line.data(), 1, line.size(), out_);
    std::fputc('\n', out_);
    return;
  }
  if (text_mode_) {
    // A line end inside the line is translated as the stream would.
    for (std::size_t from = 0;;) {
      const std::size_t end = line.find('\n', from);
      gathered_.append(line, from, end == std::string::npos ? std::string::npos : end - from);
      if (end == std::string::npos) break;
      gathered_ += "\r\n";
      from = end + 1;
    }
    gathered_ += "\r\n";
  } else {
    gathered_ += line;
    gathered_ += '\n';
  }
  if (gathered_.size() >= kGatheredBytes) flush();
}

void LineOutput::flush() {
  if (!gathered_.empty()) {
#ifdef _WIN32
    // The bytes as they are: their line ends are made already.
    const int descriptor = _fileno(out_);
    std::fflush(out_);
    const int mode = text_mode_ ? _setmode(descriptor, _O_BINARY) : -1;
    std::fwrite(gathered_.data(), 1, gathered_.size(), out_);
    std::fflush(out_);
    if (mode != -1) _setmode(descriptor, mode);
#else
    std::fwrite(gathered_.data(), 1, gathered_.size(), out_);
#endif
    gathered_.clear();
  }
  std::fflush(out_);
}

}  // namespace blockhost
