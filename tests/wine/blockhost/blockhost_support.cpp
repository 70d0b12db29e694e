#include "blockhost_support.h"

#include <algorithm>
#include <regex>
#include <sstream>
#include <thread>

#include "csv.h"
#include "dll_test_support.h"

namespace test {
namespace {

std::string drain(HANDLE pipe) {
  std::string text;
  char buffer[4096];
  DWORD read = 0;
  while (ReadFile(pipe, buffer, sizeof buffer, &read, nullptr) && read > 0)
    text.append(buffer, read);
  return text;
}

// The longest any blockhost call of these tests takes, with room for a busy machine.
constexpr DWORD kChildLimitMs = 120000;
// How long the output pipes may stay open once blockhost has ended.
constexpr DWORD kOutputHeldMs = 10000;

}  // namespace

// Runs blockhost.exe with `arguments` and `input` on its stdin; stdout and stderr are read
// on two threads so that a full pipe never stalls the child.
Outcome blockhost(const std::string& arguments, const std::string& input) {
  SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
  HANDLE out_read, out_write, err_read, err_write, in_read, in_write;
  CreatePipe(&out_read, &out_write, &inherit, 0);
  CreatePipe(&err_read, &err_write, &inherit, 0);
  CreatePipe(&in_read, &in_write, &inherit, 0);
  SetHandleInformation(out_read, HANDLE_FLAG_INHERIT, 0);
  SetHandleInformation(err_read, HANDLE_FLAG_INHERIT, 0);
  SetHandleInformation(in_write, HANDLE_FLAG_INHERIT, 0);
  STARTUPINFOA startup{};
  startup.cb = sizeof startup;
  startup.dwFlags = STARTF_USESTDHANDLES;
  startup.hStdOutput = out_write;
  startup.hStdError = err_write;
  startup.hStdInput = in_read;
  PROCESS_INFORMATION process{};
  std::string command = "\"" + dll_path("blockhost.exe") + "\" " + arguments;
  Outcome outcome;
  const ULONGLONG start = GetTickCount64();
  if (!CreateProcessA(nullptr, command.data(), nullptr, nullptr, TRUE, 0, nullptr, nullptr,
                      &startup, &process)) {
    ADD_FAILURE() << "cannot start " << command;
    for (HANDLE h : {out_read, out_write, err_read, err_write, in_read, in_write}) CloseHandle(h);
    return outcome;
  }
  CloseHandle(out_write);
  CloseHandle(err_write);
  CloseHandle(in_read);
  struct Reader {
    HANDLE pipe;
    std::string text;
    static DWORD WINAPI run(void* self) {
      auto* reader = static_cast<Reader*>(self);
      reader->text = drain(reader->pipe);
      return 0;
    }
  } out_reader{out_read, {}}, err_reader{err_read, {}};
  // The input is written as blockhost reads it: a long one does not fit the pipe's buffer.
  struct Writer {
    HANDLE pipe;
    const std::string& text;
    static DWORD WINAPI run(void* self) {
      auto* writer = static_cast<Writer*>(self);
      for (std::size_t at = 0; at < writer->text.size();) {
        DWORD written = 0;
        const DWORD chunk =
            static_cast<DWORD>(std::min<std::size_t>(writer->text.size() - at, 1 << 16));
        if (!WriteFile(writer->pipe, writer->text.data() + at, chunk, &written, nullptr)) break;
        at += written;
      }
      CloseHandle(writer->pipe);
      return 0;
    }
  } in_writer{in_write, input};
  const HANDLE threads[3] = {CreateThread(nullptr, 0, &Reader::run, &out_reader, 0, nullptr),
                             CreateThread(nullptr, 0, &Reader::run, &err_reader, 0, nullptr),
                             CreateThread(nullptr, 0, &Writer::run, &in_writer, 0, nullptr)};
  // A blockhost that hangs fails the test instead of hanging it.
  if (WaitForSingleObject(process.hProcess, kChildLimitMs) != WAIT_OBJECT_0) {
    ADD_FAILURE() << "blockhost " << arguments << " did not end within " << kChildLimitMs << " ms";
    TerminateProcess(process.hProcess, 259);
    WaitForSingleObject(process.hProcess, INFINITE);
  }
  outcome.elapsed_ms = GetTickCount64() - start;
  // A process blockhost started that outlives it holds the pipes open: the readers would
  // wait for it for ever.
  if (WaitForMultipleObjects(3, threads, TRUE, kOutputHeldMs) != WAIT_OBJECT_0) {
    ADD_FAILURE() << "blockhost " << arguments << " ended, but a process it started still holds "
                  << "its output open " << kOutputHeldMs << " ms later";
    for (const HANDLE thread : threads) TerminateThread(thread, 1);
  }
  GetExitCodeProcess(process.hProcess, &outcome.status);
  outcome.out = out_reader.text;
  outcome.err = err_reader.text;
  for (HANDLE h :
       {threads[0], threads[1], threads[2], process.hProcess, process.hThread, out_read, err_read})
    CloseHandle(h);
  // Line ends as a Windows console program writes them.
  for (std::string* text : {&outcome.out, &outcome.err}) {
    std::string plain;
    for (const char c : *text) {
      if (c != '\r') plain += c;
    }
    *text = plain;
  }
  return outcome;
}

std::vector<std::vector<Outcome>> blockhost_side_by_side(
    const std::vector<std::vector<Invocation>>& lists) {
  std::vector<std::vector<Outcome>> outcomes(lists.size());
  std::vector<std::thread> threads;
  for (std::size_t i = 0; i < lists.size(); ++i) {
    threads.emplace_back([&lists, &outcomes, i] {
      for (const Invocation& call : lists[i])
        outcomes[i].push_back(blockhost(call.arguments, call.input));
    });
  }
  for (std::thread& thread : threads) thread.join();
  return outcomes;
}

std::string quoted(const std::string& path) { return "\"" + path + "\""; }

// A file of the source tree, as a Windows path.
std::string source_file(const std::string& relative) {
  const char* root = std::getenv("BLOCK_SOURCE_DIR");
  std::string path = std::string("Z:") + (root ? root : "") + "/" + relative;
  for (char& c : path) {
    if (c == '/') c = '\\';
  }
  return path;
}

bool has_line(const std::string& text, const std::string& line) {
  std::istringstream lines(text);
  std::string l;
  while (std::getline(lines, l)) {
    if (l == line) return true;
  }
  return false;
}

bool has_line_matching(const std::string& text, const std::string& line) {
  const std::regex pattern(line);
  std::istringstream lines(text);
  std::string l;
  while (std::getline(lines, l)) {
    if (std::regex_match(l, pattern)) return true;
  }
  return false;
}

// A CSV trace as rows of cells by column name.
std::vector<std::map<std::string, std::string>> csv_rows(const std::string& csv) {
  const auto records = blockhost::parse_csv(csv);
  std::vector<std::map<std::string, std::string>> rows;
  for (std::size_t r = 1; r < records.size(); ++r) {
    std::map<std::string, std::string> row;
    for (std::size_t c = 0; c < records[0].size() && c < records[r].size(); ++c)
      row[records[0][c]] = records[r][c];
    rows.push_back(row);
  }
  return rows;
}

// The lines of `text` that contain `part`.
std::vector<std::string> lines_with(const std::string& text, const std::string& part) {
  std::istringstream lines(text);
  std::vector<std::string> found;
  for (std::string line; std::getline(lines, line);) {
    if (line.find(part) != std::string::npos) found.push_back(line);
  }
  return found;
}

std::string without_carriage_returns(const std::string& text) {
  std::string plain;
  for (const char c : text) {
    if (c != '\r') plain += c;
  }
  return plain;
}

std::string replaced(std::string text, const std::string& from, const std::string& to) {
  const std::size_t at = text.find(from);
  EXPECT_NE(at, std::string::npos) << from;
  if (at != std::string::npos) text.replace(at, from.size(), to);
  return text;
}

}  // namespace test
