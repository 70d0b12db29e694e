// kelvaro.dll's counter store on real INI files through the Windows profile functions:
// path resolution, loading with normalisation, saving, failures, and runs end to end.
#include <cmath>
#include <set>

#include "kelvaro_fixture.h"

namespace test {
namespace {

const std::string kCaption = "(Anzeige nach 1.x Starten):  Pfad\\Dateiname=  ";

// The same text with the separator the locale does not use.
std::string foreign(std::string text) {
  for (char& c : text) {
    if (c == '.') c = expected_separator() == '.' ? ',' : '.';
  }
  return text;
}

// What the load makes of `whole` hours and `steps` steps: the product and the sum, each
// rounded under the word the test runs the block under.
long double normalised(long long whole, int steps, uint16_t word = importer::kExtendedMaskedWord) {
  volatile long double steps_value = steps, step = kHourStep, whole_value = whole;
  volatile long double product, sum;
  const uint16_t own = read_word();
  load_word(word);
  product = steps_value * step;
  sum = product + whole_value;
  load_word(own);
  return sum;
}

TEST_F(KelvaroDll, StorePathResolution) {
  const std::string stem = program_folder() + "Data\\BetriebsStd";
  struct Case {
    const char* text;  // nullptr: the host passes no text
    std::string path;
  };
  const Case cases[] = {
      {nullptr, stem + "7.ini"},
      {"", stem + "7.ini"},
      {"P1", stem + "P1.ini"},
      {"D:\\Werte\\p1", "D:\\Werte\\p1"},
      {"D:Werte", stem + "D:Werte.ini"},
      {"\\\\server\\x", stem + "\\\\server\\x.ini"},
      {"x", stem + "x.ini"},
      {" P1 ", stem + " P1 .ini"},  // blanks are kept
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text ? c.text : "null");
    if (c.text) {
      set_path_text(c.text);
    } else {
      path_text_null = true;
    }
    start_and_load();
    EXPECT_RETURNED(configure());
    EXPECT_EQ(importer::MessageBoxStandIn::text, kCaption + c.path);
  }
  EXPECT_EQ(importer::MessageBoxStandIn::title, "dll_tests");  // the first letter keeps its case
  EXPECT_EQ(importer::MessageBoxStandIn::flags, static_cast<UINT>(MB_OK | MB_TASKMODAL));
}

TEST_F(KelvaroDll, ConfigureBeforeTheFirstLoadAndAfterAReloadShowsNoPath) {
  EXPECT_RETURNED(configure());
  EXPECT_EQ(importer::MessageBoxStandIn::text, kCaption);
  EXPECT_EQ(importer::MessageBoxStandIn::text.size(), 46u);
  set_path_text("D:\\Werte\\p1");
  start_and_load();
  reload();  // the table is released at unload and empty at load
  EXPECT_RETURNED(configure());
  EXPECT_EQ(importer::MessageBoxStandIn::text, kCaption);
}

TEST_F(KelvaroDll, InstanceNumberOutOfRangeFailsAtLoadSaveAndConfigureBeforeAnythingIsRecorded) {
  for (const long double number : {0.4L, 51.0L}) {
    SCOPED_TRACE(static_cast<double>(number));
    set_instance(number);
    set_path_text(temp("store.ini"));
    EXPECT_RETURNED(start());
    EXPECT_TRUE(stop().raised);  // the range check comes before the no-save-before-load rule
    EXPECT_RETURNED(cycle());
    EXPECT_RETURNED(cycle());
    for (const importer::CallResult& result : {cycle(), stop(), configure()}) {
      ASSERT_TRUE(result.raised);
      EXPECT_EQ(result.failure_message,
                "Fehler bei Bereichspr\xFC"
                "fung");
    }
  }
  EXPECT_FALSE(file_exists(temp("store.ini")));
  EXPECT_EQ(ProfileWrites::values_written, 0u);
  for (const int instance : {1, 50}) {
    set_instance(instance);
    EXPECT_RETURNED(configure());
    EXPECT_EQ(importer::MessageBoxStandIn::text, kCaption);
  }
}

// Bit-exact under the extended and under the double-precision word: the sum and product
// of the normalisation are rounded under the host's word. 0.00125001 is 4.5 steps exactly
// at 53 bits, which rounds away from zero to 5; at 64 bits it lies below the half.
TEST_F(KelvaroDll, LoadNormalisesCountsToWholeHoursAndSteps) {
  struct Case {
    std::string text;
    long long whole;  // the count as whole hours and steps; beyond 2^63 hours and for
    int steps;        // a text that is no count: `as_read` instead
    int steps53;
    bool raw = false;
    long double as_read = 0;
  };
  constexpr long double kLargestDouble = 0x1.fffffffffffffp1023L;
  const Case cases[] = {
      {with_locale_separator("1234.56789"), 1234, 2044, 2044},
      {with_locale_separator("0.99999"), 0, 3600, 3600},
      {with_locale_separator("-1.5"), -1, -1800, -1800},
      {with_locale_separator("12.0001"), 12, 0, 0},
      {"25E2", 2500, 0, 0},  // whole and scientific: any locale
      {with_locale_separator("2.5e-4"), 0, 1, 1},
      {with_locale_separator("0.00125001"), 0, 4, 5},
      {with_locale_separator("-0.00125001"), 0, -4, -5},
      {" 7 ", 7, 0, 0},
      {foreign("1.5"), 0, 0, 0, true, 0},  // the other separator is not a number
      {expected_separator() == ',' ? "1.234,5" : "1,234.5", 0, 0, 0, true, 0},  // thousands
      {"", 0, 0, 0, true, 0},
      {"1e400", 0, 0, 0, true, 0},  // beyond the double range
      {"1E309", 0, 0, 0, true, 0},
      {"1e300", 0, 0, 0, true, 1e300},  // 2^63 hours and more: as read
      {"-1e19", 0, 0, 0, true, -1e19},
      {with_locale_separator("1.7976931348623158E308"), 0, 0, 0, true, kLargestDouble},
      {with_locale_separator("-1.7976931348623158E308"), 0, 0, 0, true, -kLargestDouble},
  };
  const std::string store = temp("store.ini");
  set_path_text(store);
  for (const uint16_t w : {importer::kExtendedMaskedWord, importer::kDoubleMaskedWord}) {
    word = w;
    for (const Case& c : cases) {
      SCOPED_TRACE(::testing::Message() << c.text << " word 0x" << std::hex << w);
      write_file(store, "[BetriebsStd]\r\nhGesamt=" + c.text + "\r\nhAbschn=" + c.text + "\r\n");
      start_and_load();
      const long double loaded =
          c.raw ? c.as_read
                : normalised(c.whole, w == importer::kDoubleMaskedWord ? c.steps53 : c.steps, w);
      EXPECT_EQ(bits(get(state, kTotal)), bits(loaded));
      EXPECT_EQ(bits(get(state, kSection)), bits(loaded));
    }
  }
  EXPECT_EQ(ProfileWrites::values_written, 0u);  // a load never writes
}

// The loaded "ENAbschn_old" is what the load cycle's rising-edge test of "EN_Abschn" sees;
// it is read unnormalised, so a stored 2.6 is above 2.5.
TEST_F(KelvaroDll, LoadedSectionEnableDecidesWhetherTheLoadCycleStartsASection) {
  struct Case {
    std::string stored;
    bool section_kept;
  };
  const Case cases[] = {{"5", true},
                        {with_locale_separator("2.6"), true},
                        {with_locale_separator("2.5"), false},
                        {"0", false},
                        {foreign("2.6"), false},
                        {"25E-1", false},
                        {"26E-1", true}};
  const std::string store = temp("store.ini");
  set_path_text(store);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.stored);
    write_file(store, "[BetriebsStd]\r\nhAbschn=3\r\nENAbschn_old=" + c.stored + "\r\n");
    set_inputs(0, 5, 0, 0);
    start_and_load();
    EXPECT_EQ(get(state, kSection), c.section_kept ? 3 : 0);
  }
}

TEST_F(KelvaroDll, LoadOfAMissingFileGivesZerosAndRecordsThePath) {
  put(state, kTotal, 99);
  put(state, kSection, 98);
  put(state, kPrevSectionEnable, 97);
  set_path_text(temp("missing.ini"));
  start_and_load();
  for (const unsigned slot : {kTotal, kSection, kPrevSectionEnable}) EXPECT_EQ(get(state, slot), 0);
  EXPECT_RETURNED(configure());
  EXPECT_EQ(importer::MessageBoxStandIn::text, kCaption + temp("missing.ini"));
  EXPECT_FALSE(file_exists(temp("missing.ini")));
}

TEST_F(KelvaroDll, SaveCreatesTheSectionAndTheThreeKeysInOrder) {
  const std::string store = temp("store.ini");
  set_path_text(store);
  start_and_load();
  put(state, kTotal, 0);
  put(state, kSection, kHourStep);
  put(state, kPrevSectionEnable, 5);
  EXPECT_RETURNED(stop());
  EXPECT_EQ(read_file(store), "[BetriebsStd]\r\nhGesamt=0\r\nhAbschn=" +
                                  with_locale_separator("0.00027778") + "\r\nENAbschn_old=5\r\n");
  // Each value is the general text of the slot converted to double.
  put(state, kTotal, normalised(1234, 2044));
  put(state, kSection, -0x1p-70L);
  put(state, kPrevSectionEnable, 1e20L);
  EXPECT_RETURNED(stop());
  EXPECT_EQ(read_file(store), "[BetriebsStd]\r\nhGesamt=" + with_locale_separator("1234.56778232") +
                                  "\r\nhAbschn=" + with_locale_separator("-8.470329472543E-22") +
                                  "\r\nENAbschn_old=1E20\r\n");
  // The double, not the extended value: beyond the double range it is an infinity, and the
  // extended value nearest to 1.000000000000155 rounds to a double whose 15th digit is 5.
  put(state, kTotal, 1e400L);
  put(state, kSection, 1.000000000000155L);
  put(state, kPrevSectionEnable, -1e400L);
  EXPECT_RETURNED(stop());
  EXPECT_EQ(read_file(store),
            "[BetriebsStd]\r\nhGesamt=INF\r\nhAbschn=" + with_locale_separator("1.00000000000015") +
                "\r\nENAbschn_old=-INF\r\n");
}

TEST_F(KelvaroDll, SaveChangesNothingOutsideTheThreeKeys) {
  const std::string store = temp("store.ini");
  const std::string before =
      "; kept comment\r\n"
      "[Other]\r\n"
      "hGesamt=11\r\n"
      "[BetriebsStd]\r\n"
      "Kommentar=bleibt\r\n"
      "hAbschn=1\r\n"
      "hGesamt=2\r\n"
      "[Zuletzt]\r\n"
      "x=y\r\n";
  write_file(store, before);
  set_path_text(store);
  start_and_load();
  EXPECT_RETURNED(stop());
  const std::string after =
      "; kept comment\r\n"
      "[Other]\r\n"
      "hGesamt=11\r\n"
      "[BetriebsStd]\r\n"
      "Kommentar=bleibt\r\n"
      "hAbschn=1\r\n"
      "hGesamt=2\r\n"
      "ENAbschn_old=0\r\n"
      "[Zuletzt]\r\n"
      "x=y\r\n";
  EXPECT_EQ(read_file(store), after);
}

TEST_F(KelvaroDll, WriteFailureNamesTheFullPathAndStopsAtTheFailedKey) {
  struct Case {
    const char* name;
    bool default_path;  // beside the test program, whose "Data" folder does not exist
    unsigned keys_tried;
  };
  // A missing folder takes no copy and a store that is a folder cannot be replaced: both
  // fail before any key.
  for (const Case& c :
       {Case{"missing Data folder", true, 0}, Case{"path names a folder", false, 0}}) {
    SCOPED_TRACE(c.name);
    const std::string store =
        c.default_path ? program_folder() + "Data\\BetriebsStd7.ini" : temp("folder");
    if (c.default_path) {
      ASSERT_FALSE(file_exists(program_folder() + "Data"));
      set_path_text("");
    } else {
      CreateDirectoryA(store.c_str(), nullptr);
      set_path_text(store);
    }
    start_and_load();
    EXPECT_EQ(get(state, kTotal), 0);  // the load before read zeros
    put(state, kTotal, 3);
    const std::vector<uint8_t> state_before = state;
    ProfileWrites::values_written = 0;
    const importer::CallResult result = stop();
    ASSERT_TRUE(result.raised);
    EXPECT_EQ(result.raised_code, BLOCK_FAILURE_CODE);
    EXPECT_EQ(result.failure_kind, 2u);
    EXPECT_EQ(result.failure_message, "In " + store + " kann nicht geschrieben werden");
    EXPECT_EQ(ProfileWrites::values_written, c.keys_tried);  // no key after the failed one
    EXPECT_EQ(state, state_before);
  }
}

// A save whose copy cannot be written whole (a key into it fails) fails with the write
// failure, the store byte for byte as it was and no copy left: the keys never go into the
// store itself after such a failure. A file in the way of the name an earlier version gave
// its copy (a folder here) is none of the save's business. A store that is a folder is never
// written.
TEST_F(KelvaroDll, ACopyThatCannotBeWrittenWholeFailsTheSave) {
  const std::string store = temp("store.ini");
  const std::string stored =
      "[BetriebsStd]\r\nhGesamt=100\r\nhAbschn=10\r\nENAbschn_old=5\r\n[Other]\r\nx=y\r\n";
  const std::string saved =
      "[BetriebsStd]\r\nhGesamt=200\r\nhAbschn=20\r\nENAbschn_old=6\r\n[Other]\r\nx=y\r\n";
  struct Case {
    const char* name;
    std::set<unsigned> failing;  // profile writes that fail, counting from 1
    bool legacy_name_taken;      // "<store>~" is a folder
    bool lands;
    unsigned writes;  // profile writes tried
  };
  const Case cases[] = {
      {"first key into the copy fails", {1}, false, false, 1},
      {"third key into the copy fails", {3}, false, false, 3},
      {"the name of an earlier version's copy is taken by a folder", {}, true, true, 3},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    write_file(store, stored);
    if (c.legacy_name_taken) CreateDirectoryA((store + "~").c_str(), nullptr);
    set_path_text(store);
    start_and_load();
    put(state, kTotal, 200);
    put(state, kSection, 20);
    put(state, kPrevSectionEnable, 6);
    ProfileWrites::values_written = 0;
    ProfileWrites::failing = c.failing;
    const importer::CallResult result = stop();
    EXPECT_EQ(result.raised, !c.lands);
    if (result.raised) {
      EXPECT_EQ(result.failure_message, "In " + store + " kann nicht geschrieben werden");
    }
    EXPECT_EQ(read_file(store), c.lands ? saved : stored);
    EXPECT_EQ(ProfileWrites::values_written, c.writes);
    if (c.legacy_name_taken) {
      EXPECT_NE(GetFileAttributesA((store + "~").c_str()) & FILE_ATTRIBUTE_DIRECTORY, 0u);
      RemoveDirectoryA((store + "~").c_str());
    }
    WIN32_FIND_DATAA entry;
    const HANDLE copies = FindFirstFileA((store + "~*").c_str(), &entry);
    EXPECT_EQ(copies, INVALID_HANDLE_VALUE) << entry.cFileName;
    if (copies != INVALID_HANDLE_VALUE) FindClose(copies);
    ProfileWrites::failing.clear();
  }
  const std::string folder = temp("folder");
  CreateDirectoryA(folder.c_str(), nullptr);
  write_file(folder + "\\inside.txt", "kept");
  set_path_text(folder);
  start_and_load();
  EXPECT_TRUE(stop().raised);  // a store that is a folder is never written
  EXPECT_EQ(read_file(folder + "\\inside.txt"), "kept");
  EXPECT_FALSE(file_exists(folder + "~"));
}

// Paths the platform cannot take (MAX_PATH, 260 characters with the NUL) never reach a
// profile or file function, in drive form and wrapped: the load reads zeros as for a
// missing file, Configure shows the recorded path, every save fails naming it, and no file
// appears or changes anywhere (a 65 537-character text once wrapped onto another
// instance's store). A path of 259 characters has no room for its copy: it saves in place.
TEST_F(KelvaroDll, PathsBeyondThePlatformLimitReachNoFile) {
  const std::string stem = program_folder() + "Data\\BetriebsStd";
  char current[MAX_PATH];
  GetCurrentDirectoryA(MAX_PATH, current);
  const std::string current_folder = std::string(current) + "\\";
  const auto listing = [&] {
    std::vector<std::string> all = list_folder(temp(""), true);
    for (const std::string& folder : {program_folder(), current_folder}) {
      for (std::string& entry : list_folder(folder, false)) all.push_back(entry);
    }
    return all;
  };
  write_file(temp("BetriebsStd9.ini"), "[BetriebsStd]\r\nhGesamt=9\r\n");
  const std::vector<std::string> before = listing();
  for (const std::size_t length : {260u, 300u, 65537u}) {
    const std::string drive = temp("") + std::string(length - temp("").size(), 'd');
    const std::string wrapped(length - stem.size() - 4, 'w');
    struct Case {
      const char* form;
      std::string text, path;
    };
    for (const Case& c :
         {Case{"drive", drive, drive}, Case{"wrapped", wrapped, stem + wrapped + ".ini"}}) {
      SCOPED_TRACE(::testing::Message() << c.form << " " << length);
      ASSERT_EQ(c.path.size(), length);
      set_path_text(c.text);
      for (const unsigned slot : {kTotal, kSection, kPrevSectionEnable}) put(state, slot, 9);
      ProfileWrites::values_written = 0;
      start_and_load();
      for (const unsigned slot : {kTotal, kSection, kPrevSectionEnable}) {
        EXPECT_EQ(get(state, slot), 0);
      }
      EXPECT_RETURNED(configure());
      EXPECT_EQ(importer::MessageBoxStandIn::text, kCaption + c.path);
      const importer::CallResult result = stop();
      ASSERT_TRUE(result.raised);
      EXPECT_EQ(result.failure_kind, 2u);
      EXPECT_EQ(result.failure_message, "In " + c.path + " kann nicht geschrieben werden");
      EXPECT_EQ(ProfileWrites::values_written, 0u);
    }
  }
  EXPECT_EQ(listing(), before);

  const std::string longest = temp("") + std::string(259 - temp("").size(), 'l');
  set_path_text(longest);
  start_and_load();
  ASSERT_FALSE(stop().raised);
  EXPECT_EQ(read_file(longest), "[BetriebsStd]\r\nhGesamt=0\r\nhAbschn=0\r\nENAbschn_old=0\r\n");
  EXPECT_TRUE(FileCalls::naming(longest + "~").empty());
}

// A path that looks like a format cannot make the message read arguments.
TEST_F(KelvaroDll, WriteFailureTakesThePathAsData) {
  const std::string store = temp("%s%n%x");
  CreateDirectoryA(store.c_str(), nullptr);
  set_path_text(store);
  start_and_load();
  const importer::CallResult result = stop();
  ASSERT_TRUE(result.raised);
  EXPECT_EQ(result.failure_message, "In " + store + " kann nicht geschrieben werden");
}

TEST_F(KelvaroDll, TwoInstancesWithOneNumberShareTheEntryOfTheLaterLoad) {
  std::vector<uint8_t> first = state;
  set_path_text(temp("first.ini"));
  start_and_load();
  first.swap(state);
  set_path_text(temp("second.ini"));
  start_and_load();
  first.swap(state);
  put(state, kTotal, 1);
  EXPECT_RETURNED(stop());  // the first instance saves to the second's path
  EXPECT_FALSE(file_exists(temp("first.ini")));
  EXPECT_EQ(read_file(temp("second.ini")),
            "[BetriebsStd]\r\nhGesamt=1\r\nhAbschn=0\r\nENAbschn_old=0\r\n");
}

TEST_F(KelvaroDll, NoSaveBeforeThisRunsLoad) {
  const std::string store = temp("store.ini");
  const std::string stored = "[BetriebsStd]\r\nhGesamt=100\r\nhAbschn=10\r\nENAbschn_old=0\r\n";
  write_file(store, stored);
  set_path_text(store);
  // First run in the process: nothing recorded yet; then a run after one that loaded.
  for (int run = 1; run <= 2; ++run) {
    SCOPED_TRACE(::testing::Message() << "run " << run);
    state = value_array(kStateSlots, 0);  // the host kept nothing of the array
    set_instance(7);
    set_inputs(5, 0, 5, 0);
    EXPECT_RETURNED(start());
    EXPECT_RETURNED(cycle());
    set_inputs(5, 0, 0, 0);  // a write request in cycle 2
    EXPECT_RETURNED(cycle());
    EXPECT_RETURNED(stop());  // and a stop before the third cycle
    EXPECT_EQ(read_file(store), stored);
    EXPECT_EQ(ProfileWrites::values_written, 0u);
    if (run == 1) start_and_load();  // records the path for run 2
  }
}

// A host array that says the load ran (start-up count 3), in a process where no instance
// with this number has loaded: there is no path, and nothing is written anywhere.
TEST_F(KelvaroDll, NoSaveWithoutARecordedPath) {
  put(state, kStartupCount, 3);
  put(state, kTotal, 5);
  EXPECT_RETURNED(stop());
  set_inputs(0, 0, 5, 0);
  put(state, kLastWeekday, 1);
  EXPECT_RETURNED(cycle());
  set_inputs(0, 0, 0, 0);  // a write request
  EXPECT_RETURNED(cycle());
  EXPECT_EQ(ProfileWrites::values_written, 0u);
}

TEST_F(KelvaroDll, NetworkHostFolderKeepsTheDefaultPathAsFormed) {
  importer::ProgramPathStandIn::path = "\\\\server\\share\\Sim\\HOSTSIM.EXE";
  ASSERT_TRUE(importer::ProgramPathStandIn::install(*library));
  struct Case {
    const char* text;
    const char* path;
  };
  for (const Case& c :
       {Case{"", "\\\\server\\share\\Sim\\Data\\BetriebsStd7.ini"},
        Case{"\\\\server\\x", "\\\\server\\share\\Sim\\Data\\BetriebsStd\\\\server\\x.ini"}}) {
    set_path_text(c.text);
    start_and_load();
    EXPECT_RETURNED(configure());
    EXPECT_EQ(importer::MessageBoxStandIn::text, kCaption + c.path);
    EXPECT_EQ(importer::MessageBoxStandIn::title, "Hostsim");
  }
}

TEST_F(KelvaroDll, WriteRequestWithAResetStoresTheClearedCounts) {
  const std::string store = temp("store.ini");
  set_path_text(store);
  set_inputs(5, 5, 5, 5);
  EXPECT_RETURNED(start());
  for (int i = 0; i < 6; ++i) {
    FakeClock::advance_ms(1000);
    EXPECT_RETURNED(cycle());
  }
  set_inputs(5, 5, 0, 0);
  FakeClock::advance_ms(1000);
  EXPECT_RETURNED(cycle());
  EXPECT_EQ(bits(total_output()), bits(hour_steps(5)));  // published before the reset
  EXPECT_EQ(read_file(store), "[BetriebsStd]\r\nhGesamt=0\r\nhAbschn=0\r\nENAbschn_old=5\r\n");
}

// Two runs with an unload between them, as a host restarts: the second run continues from
// what the first stored. The counts of the second run's first two cycles, made on whatever
// the array held, are replaced by the load. No control word makes this raise.
TEST_F(KelvaroDll, RunsContinueFromTheStoreAcrossAnUnloadUnderEveryControlWord) {
  for (const uint16_t w : {importer::kDoubleMaskedWord, importer::kExtendedMaskedWord,
                           importer::kExtendedTrappingWord}) {
    SCOPED_TRACE(::testing::Message() << "word 0x" << std::hex << w);
    word = w;
    const std::string store = temp("run.ini");
    DeleteFileA(store.c_str());
    set_path_text(store);
    state = value_array(kStateSlots, 0);
    set_instance(7);
    set_inputs(5, 5, 5, 5);
    for (int run = 1; run <= 2; ++run) {
      SCOPED_TRACE(::testing::Message() << "run " << run);
      put(state, kTotal, 100);  // the host's array: never loaded, never counted on
      EXPECT_RETURNED(start());
      for (int i = 1; i <= 10; ++i) {
        FakeClock::advance_ms(1000);
        EXPECT_RETURNED(cycle());
        if (i == 2) {
          EXPECT_NEAR(static_cast<double>(total_output()), 100 + 0.00027778, 1e-9);
        }
      }
      EXPECT_NEAR(static_cast<double>(total_output()), run * 8 * 0.00027778, 1e-12);
      EXPECT_EQ(total_text(), run == 1 ? "      0:00:08" : "      0:00:16");
      EXPECT_RETURNED(stop());
      reload();
    }
    EXPECT_EQ(read_file(store), "[BetriebsStd]\r\nhGesamt=" + with_locale_separator("0.00444448") +
                                    "\r\nhAbschn=" + with_locale_separator("0.00444448") +
                                    "\r\nENAbschn_old=5\r\n");
  }
}

}  // namespace
}  // namespace test
