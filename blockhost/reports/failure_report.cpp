/*
 * Turns failed calls into failure lines. failed counts the call, words its message and hands it to
 * the streak, which decides what is shown now; lines then passes the result on to the event lines.
 * The streak compares whole messages, so the folder hint is part of what makes two failures the
 * same.
 */
#include "failure_report.h"

#include <windows.h>

#include "block_abi.h"
#include "call_verdict.h"
#include "command_line.h"
#include "console_text.h"

namespace blockhost {

void FailureReport::failed(const importer::CallResult& result, const std::string& raised,
                           const char* what, int run, long long cycle,
                           const std::string& failed_path) {
  ++failures_;
  // Cycle 0 marks a call made outside the cycles.
  if (cycle == 0) ++outside_cycles_;
  in_streak_ = true;
  std::string message = std::string(what) + " " + raised;
  // A failure the block raised itself carries its own message, which replaces the raised text.
  if (result.raised_code == BLOCK_FAILURE_CODE) {
    message = std::string(what) + " failed: " + console_text(result.failure_message);
    if (result.failure_kind == BLOCK_FAILURE_WRITE) message += store_folder_hint(failed_path);
  }
  lines(streak_.record(message, run, cycle));
}

// When the file whose call failed last lies in a folder that does not exist, say how to
// give the block one.
std::string FailureReport::store_folder_hint(const std::string& path) const {
  if (path.empty()) return "";
  const std::string folder = path.substr(0, path.find_last_of("\\/"));
  // A file directly under the root, such as "\x.ini", leaves an empty folder name and gets no
  // hint.
  if (folder.empty() || GetFileAttributesA(folder.c_str()) != INVALID_FILE_ATTRIBUTES) return "";
  return " (the folder " + console_text(folder) + " does not exist" +
         (store_dir_given_ ? ")"
                           : "; --store-dir DIR makes DIR\\Data the store folder beside the host)");
}

void FailureReport::lines(const std::vector<std::string>& lines) {
  for (const std::string& line : lines) lines_.line(EventStream::kFailure, line);
}

}  // namespace blockhost
