// blockhost.exe as a user runs it, for the tests of its commands: a child process under the
// Windows loader, its output and exit status read back; the test's own folder; and helpers
// that read its output.
#pragma once

#include <gtest/gtest.h>
#include <windows.h>

#include <map>
#include <string>
#include <vector>

#include "kelvaro_fixture.h"

namespace test {

struct Outcome {
  DWORD status = 0;
  std::string out, err;
  ULONGLONG elapsed_ms = 0;  // from the start of the process to its end
};

// Runs blockhost.exe with `arguments` and `input` on its stdin, waiting at most two
// minutes (then it is ended and the test fails); line ends as a Unix program writes them.
Outcome blockhost(const std::string& arguments, const std::string& input = "");

// Runs each list of blockhost calls (arguments and input) on a thread of its own, the calls
// of one list one after the other: the outcomes in the same shape.
struct Invocation {
  std::string arguments, input;
};
std::vector<std::vector<Outcome>> blockhost_side_by_side(
    const std::vector<std::vector<Invocation>>& lists);

std::string quoted(const std::string& path);
// A file of the source tree, as a Windows path.
std::string source_file(const std::string& relative);
bool has_line(const std::string& text, const std::string& line);
// Whether a line of `text` matches the regular expression `line` as a whole.
bool has_line_matching(const std::string& text, const std::string& line);
// The lines of `text` that contain `part`.
std::vector<std::string> lines_with(const std::string& text, const std::string& part);
// A CSV trace as rows of cells by column name.
std::vector<std::map<std::string, std::string>> csv_rows(const std::string& csv);
std::string without_carriage_returns(const std::string& text);
// `text` with the first `from` replaced by `to` (which must be there).
std::string replaced(std::string text, const std::string& from, const std::string& to);

// Every test of a command gets a folder of its own.
class Blockhost : public ::testing::Test {
 protected:
  std::string temp(const std::string& name) const { return folder_.path(name); }

 private:
  TestFolder folder_{"blockhost-test-"};
};

}  // namespace test
