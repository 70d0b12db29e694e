// kelvaro.dll under test control: a fake clock, the importer's message window stand-in and
// counted profile writes, all supplied through the DLL's imports; store files in a temporary
// folder.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <set>
#include <string>
#include <vector>

#include "dll_test_support.h"
#include "hours_text_cases.h"
#include "stand_ins.h"

namespace test {

// The clock the DLL reads: the importer's clock stand-in, set by weekday and time of day.
struct FakeClock : importer::ClockStandIn {
  // The date from Sunday 2026-12-20 to Saturday 2026-12-26 with that weekday (Sunday 0), at
  // that time.
  static void set(WORD day_of_week, WORD hour, WORD minute, WORD second, WORD millisecond = 0);
};

// Profile writes of a value (not the flush), passed on to the call log's stand-in; the
// writes numbered in `failing` (counting from 1 in values_written) fail instead.
struct ProfileWrites {
  static unsigned values_written;
  static std::set<unsigned> failing;
  static void* next;  // the import this one replaced
  static BOOL WINAPI write(const char* section, const char* key, const char* value,
                           const char* path);
};

// The DLL's profile, file, lock and pause calls, one line each as the importer's call log
// writes them, since the test began or last cleared them.
struct FileCalls {
  static std::vector<std::string> lines;
  static void heard(const std::string& line) { lines.push_back(line); }
  // The lines whose call names `path` in quotes (handles show as their path).
  static std::vector<std::string> naming(const std::string& path);
  // Each line cut to the function's name.
  static std::vector<std::string> names();
};

std::string read_file(const std::string& path);
// The entries of `folder` (ending with a backslash): name, size and last write time, and
// with `recursive` those of its subfolders.
std::vector<std::string> list_folder(const std::string& folder, bool recursive);
void write_file(const std::string& path, const std::string& content);
bool file_exists(const std::string& path);
// Removes `folder` (ending with a backslash) and everything in it.
void remove_tree(const std::string& folder);
// The folder of the program the DLLs see as their host, with its trailing backslash.
std::string program_folder();

// A folder of the running test's own in the temporary folder, named `prefix` and the
// test's name: emptied when made, removed with everything in it at the end.
class TestFolder {
 public:
  explicit TestFolder(const std::string& prefix);
  ~TestFolder() { remove_tree(folder_); }
  TestFolder(const TestFolder&) = delete;
  TestFolder& operator=(const TestFolder&) = delete;
  std::string path(const std::string& name) const { return folder_ + name; }

 private:
  std::string folder_;
};

inline constexpr long double kHourStep = 0.00027778L;
inline constexpr unsigned kStateSlots = 101;
inline constexpr unsigned kInstanceSlot = 100;

// State slots the tests look at.
enum Slot : unsigned {
  kTotal = 0,
  kSection = 1,
  kPrevRun = 4,
  kPrevSectionEnable = 5,
  kLastSecond = 7,
  kLastWeekday = 9,
  kStartupCount = 11,
  kPrevWrite = 12,
  kPrevReset = 13,
  kSettleCount = 14,
};

class KelvaroDll : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;

  // Loads the library again (the path table starts empty) and installs the hooks.
  void reload();

  importer::CallResult start();
  importer::CallResult cycle();
  importer::CallResult stop();
  importer::CallResult configure();
  // SimStart and the three cycles up to and including the load, all expected to succeed.
  void start_and_load();

  void set_inputs(long double run, long double enable, long double write, long double reset);
  void set_path_text(const std::string& text);  // "$PfadDatei"
  void set_instance(long double number) { put(state, kInstanceSlot, number); }

  long double total_output() const { return get(outputs, 0); }
  long double section_output() const { return get(outputs, 1); }
  std::string total_text() const { return std::string(total_text_buffer); }
  std::string section_text() const { return std::string(section_text_buffer); }

  // A file name inside this test's temporary folder.
  std::string temp(const std::string& name) const { return folder_.path(name); }

  std::unique_ptr<importer::BlockLibrary> library;
  uint16_t word = importer::kExtendedMaskedWord;
  std::vector<uint8_t> inputs = value_array(5, 0);
  std::vector<uint8_t> outputs = value_array(5, 0);
  std::vector<uint8_t> state = value_array(kStateSlots, 0);
  std::string path_text;
  bool path_text_null = true;
  char total_text_buffer[32];
  char section_text_buffer[32];
  char* strings[5] = {};

 private:
  TestFolder folder_{"kelvaro-"};
};

// Asserts that a call returned normally.
#define EXPECT_RETURNED(call)                                                     \
  do {                                                                            \
    const importer::CallResult returned_ = (call);                                \
    EXPECT_FALSE(returned_.raised)                                                \
        << std::hex << returned_.raised_code << " " << returned_.failure_message; \
  } while (0)

}  // namespace test
