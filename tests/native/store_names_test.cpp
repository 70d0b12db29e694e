// What a store path's text alone tells: which paths name devices, and the lock's name.
#include "store_names.h"

#include <gtest/gtest.h>

#include <string>

namespace {

TEST(StoreNames, DevicePaths) {
  struct Case {
    const char* path;
    bool device;
  };
  const Case cases[] = {
      {"C:\\COM1", true},
      {"C:\\Daten\\com1.ini", true},
      {"C:\\Daten\\Com9.tar.gz", true},
      {"C:\\Daten\\COM0", true},
      {"C:\\Daten\\lpt\xB9.ini", true},  // superscript one, 0xB9 in the ANSI code page
      {"C:\\Daten\\LPT\xB2", true},
      {"C:\\Daten\\com\xB3.txt", true},
      {"C:\\AUX", true},
      {"C:\\Daten/aux.ini", true},
      {"C:\\NUL", true},
      {"C:\\nul .ini", true},  // blanks before the extension are dropped
      {"C:\\PRN.", true},
      {"C:\\CON", true},
      {"C:\\conin$", true},
      {"C:\\CONOUT$.x", true},
      {"C:NUL", true},
      {"C:\\x\\COM1:stream", true},
      {"\\\\.\\COM1", true},
      {"\\\\.\\C:\\Sim\\Data\\BetriebsStd7.ini", true},
      {"//./pipe/x", true},
      {"C:\\Sim\\Data\\BetriebsStd\\\\.\\COM1.ini", true},
      {"C:\\Sim\\Data\\BetriebsStd\\..\\lpt1.ini", true},
      {"C:\\Sim\\Data\\BetriebsStd7.ini", false},
      {"C:\\Sim\\Data\\BetriebsStdCOM1.ini", false},
      {"C:\\COM10", false},
      {"C:\\COM", false},
      {"C:\\LPT1x.ini", false},
      {"C:\\NUL\\x.ini", false},  // a folder of that name is no device
      {"C:\\xnul", false},
      {"C:\\COMA", false},
      {"\\\\server\\share\\x.ini", false},
      {"\\\\?\\C:\\x.ini", false},
      {"", false},
  };
  // EXPECT lets the remaining rows run after a mismatch, and the streamed path tells which row
  // failed.
  for (const Case& c : cases) EXPECT_EQ(kelvaro::names_device(c.path), c.device) << c.path;
}

// The returned string copies the text up to its terminator, so it outlives the local buffer.
std::string lock_name(const char* path) {
  char name[kelvaro::kStoreLockNameCapacity];
  kelvaro::store_lock_name(path, name);
  return name;
}

TEST(StoreNames, OneLockNamePerFile) {
  const std::string name = lock_name("C:\\Sim\\Data\\BetriebsStd7.ini");
  EXPECT_EQ(name.rfind("Local\\kelvaro-store-", 0), 0u);
  // The prefix takes 20 characters, which leaves 16 to tell one path from another.
  EXPECT_EQ(name.size(), 36u);
  // Case and slash direction must not change the name, or two spellings of one file would take
  // different locks.
  EXPECT_EQ(lock_name("c:\\SIM\\data\\betriebsstd7.INI"), name);
  EXPECT_EQ(lock_name("C:/Sim/Data/BetriebsStd7.ini"), name);
  EXPECT_NE(lock_name("C:\\Sim\\Data\\BetriebsStd8.ini"), name);
  EXPECT_NE(lock_name("D:\\Sim\\Data\\BetriebsStd7.ini"), name);
  EXPECT_NE(lock_name(""), name);
  EXPECT_TRUE(kelvaro::same_file_name("C:\\A\\b.ini", "c:/a/B.INI"));
  EXPECT_FALSE(kelvaro::same_file_name("C:\\A\\b.ini", "C:\\A\\b.ini~"));
}

}  // namespace
