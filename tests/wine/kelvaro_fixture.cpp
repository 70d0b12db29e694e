#include "kelvaro_fixture.h"

#include <algorithm>
#include <fstream>
#include <iterator>
#include <sstream>

#include "call_log.h"

namespace test {

void FakeClock::set(WORD day_of_week, WORD hour, WORD minute, WORD second, WORD millisecond) {
  // 2026-12-20 is a Sunday: day 20 + the weekday gives a date with that weekday.
  importer::ClockStandIn::set(SYSTEMTIME{2026, 12, 0, static_cast<WORD>(20 + day_of_week), hour,
                                         minute, second, millisecond});
}

unsigned ProfileWrites::values_written = 0;
std::set<unsigned> ProfileWrites::failing;
void* ProfileWrites::next = nullptr;

BOOL WINAPI ProfileWrites::write(const char* section, const char* key, const char* value,
                                 const char* path) {
  // A null section is the flush call, which is passed on uncounted. A write listed as failing
  // returns here without reaching the next function, so the file stays as it was.
  if (section && failing.count(++values_written)) return FALSE;
  using Write = BOOL(WINAPI*)(const char*, const char*, const char*, const char*);
  return reinterpret_cast<Write>(next)(section, key, value, path);
}

std::vector<std::string> FileCalls::lines;

std::vector<std::string> FileCalls::naming(const std::string& path) {
  std::vector<std::string> found;
  for (const std::string& line : lines) {
    // Searching for the quoted form keeps a path from matching a longer one that merely begins
    // with it.
    if (line.find(importer::CallLogStandIn::quoted(path.c_str())) != std::string::npos) {
      found.push_back(line);
    }
  }
  return found;
}

std::vector<std::string> FileCalls::names() {
  std::vector<std::string> found;
  // A line without a parenthesis is kept whole, because find then returns npos.
  for (const std::string& line : lines) found.push_back(line.substr(0, line.find('(')));
  return found;
}

std::string read_file(const std::string& path) {
  // Binary mode keeps \r\n as it is in the file. A missing file reads as an empty string.
  std::ifstream file(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(file), {});
}

void write_file(const std::string& path, const std::string& content) {
  std::ofstream(path, std::ios::binary) << content;
}

std::vector<std::string> list_folder(const std::string& folder, bool recursive) {
  std::vector<std::string> entries;
  WIN32_FIND_DATAA entry;
  HANDLE search = FindFirstFileA((folder + "*").c_str(), &entry);
  if (search == INVALID_HANDLE_VALUE) return entries;
  do {
    const std::string name = entry.cFileName;
    if (name == "." || name == "..") continue;
    entries.push_back(folder + name + " " + std::to_string(entry.nFileSizeLow) + " " +
                      std::to_string(entry.ftLastWriteTime.dwLowDateTime));
    if (recursive && (entry.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)) {
      // The inner names already carry their full path, so they can join the same list and be
      // sorted with it.
      for (std::string& inner : list_folder(folder + name + "\\", true)) entries.push_back(inner);
    }
  } while (FindNextFileA(search, &entry));
  FindClose(search);
  // Sorting lets two listings be compared whatever order the file system returns.
  std::sort(entries.begin(), entries.end());
  return entries;
}

bool file_exists(const std::string& path) {
  return GetFileAttributesA(path.c_str()) != INVALID_FILE_ATTRIBUTES;
}

// Works from the inside out, because RemoveDirectory only removes an empty folder. If the folder
// does not exist, nothing happens.
void remove_tree(const std::string& folder) {
  WIN32_FIND_DATAA entry;
  HANDLE search = FindFirstFileA((folder + "*").c_str(), &entry);
  if (search != INVALID_HANDLE_VALUE) {
    do {
      const std::string name = entry.cFileName;
      if (name == "." || name == "..") continue;
      if (entry.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) {
        remove_tree(folder + name + "\\");
      } else {
        DeleteFileA((folder + name).c_str());
      }
    } while (FindNextFileA(search, &entry));
    // The search handle is closed first, as an open one can keep the folder from being removed.
    FindClose(search);
  }
  RemoveDirectoryA(folder.c_str());
}

std::string program_folder() {
  char path[MAX_PATH];
  const DWORD length = GetModuleFileNameA(nullptr, path, MAX_PATH);
  const std::string program(path, length);
  // Without a separator, npos + 1 wraps to 0 and the result is empty.
  return program.substr(0, program.find_last_of("\\:") + 1);
}

// Needs a running test, whose name it takes. A folder left behind by an interrupted run is removed
// first, so the test starts with an empty one.
TestFolder::TestFolder(const std::string& prefix) {
  char base[MAX_PATH];
  GetTempPathA(MAX_PATH, base);
  const ::testing::TestInfo* info = ::testing::UnitTest::GetInstance()->current_test_info();
  folder_ = std::string(base) + prefix + info->name() + "\\";
  remove_tree(folder_);
  CreateDirectoryA(folder_.c_str(), nullptr);
}

void KelvaroDll::SetUp() {
  FakeClock::set(1, 10, 0, 0);
  FakeClock::queued.clear();
  FakeClock::readings = 0;
  importer::MessageBoxStandIn::shown = 0;
  ProfileWrites::values_written = 0;
  ProfileWrites::failing.clear();
  FileCalls::lines.clear();
  set_instance(7);
  // The filler shows how far the DLL writes into each text buffer.
  std::memset(total_text_buffer, 0xCC, sizeof total_text_buffer);
  std::memset(section_text_buffer, 0xCC, sizeof section_text_buffer);
  strings[3] = total_text_buffer;
  strings[4] = section_text_buffer;
  reload();
}

void KelvaroDll::TearDown() {
  // The library goes first, so that calls it makes while unloading still find the listener in
  // place.
  library.reset();
  importer::CallLogStandIn::listener = nullptr;
}

void KelvaroDll::reload() {
  // The old library must be gone before the new one is loaded. Otherwise Windows would only raise
  // the reference count of the loaded module, and its path table would survive.
  library.reset();
  library = std::make_unique<importer::BlockLibrary>(dll_path("kelvaro.dll"));
  ASSERT_TRUE(importer::ClockStandIn::install(*library));
  ASSERT_TRUE(importer::MessageBoxStandIn::install(*library));
  importer::CallLogStandIn::listener = &FileCalls::heard;
  ASSERT_GT(importer::CallLogStandIn::install(*library), 0);
  ProfileWrites::next = library->replace_import("KERNEL32.dll", "WritePrivateProfileStringA",
                                                reinterpret_cast<void*>(&ProfileWrites::write));
  ASSERT_TRUE(ProfileWrites::next);
}

importer::CallResult KelvaroDll::start() {
  return test::BlockCalls{*library}.run("SimStart", inputs.data(), outputs.data(), state.data(),
                                        word);
}

importer::CallResult KelvaroDll::cycle() {
  // The pointer is taken anew for each cycle, since assigning a new path can move the string's
  // buffer.
  strings[1] = path_text_null ? nullptr : path_text.data();
  return test::BlockCalls{*library}.calculate_ex(inputs.data(), outputs.data(), state.data(),
                                                 strings, word);
}

importer::CallResult KelvaroDll::stop() {
  return test::BlockCalls{*library}.run("SimStop", inputs.data(), outputs.data(), state.data(),
                                        word);
}

importer::CallResult KelvaroDll::configure() {
  return test::BlockCalls{*library}.configure(state.data(), word);
}

void KelvaroDll::start_and_load() {
  EXPECT_RETURNED(start());
  // The clock does not move here, so a test starts from the loaded counts.
  for (int i = 0; i < 3; ++i) EXPECT_RETURNED(cycle());
}

void KelvaroDll::set_inputs(long double run, long double enable, long double write,
                            long double reset) {
  // Input 1 is skipped and keeps its value.
  put(inputs, 0, run);
  put(inputs, 2, enable);
  put(inputs, 3, write);
  put(inputs, 4, reset);
}

void KelvaroDll::set_path_text(const std::string& text) {
  path_text = text;
  // Until this is called, the DLL gets a null pointer as its path.
  path_text_null = false;
}

}  // namespace test
