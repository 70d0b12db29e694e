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
};

// Runs blockhost.exe with `arguments` and `input` on its stdin, waiting at most two
// minutes (then it is ended and the test fails); line ends as a Unix program writes them.
Outcome blockhost(const std::string& arguments, const std::string& input = "");

std::string quoted(const std::string& path);
// A file of the source tree, as a Windows path.
std::string source_file(const std::string& relative);
bool has_line(const std::string& text, const std::string& line);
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
