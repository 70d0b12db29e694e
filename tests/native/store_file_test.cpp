// How the store reaches its file, natively on the fake platform: the order of a save's steps
// with each of its ways out (through a copy of its own, retried, put over the store, built
// in the temporary folder, refused) and of a load through a snapshot. The DLL tests show
// the same on real files under Wine.
#include "store_file.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "kelvaro_platform_fake.h"
#include "store_names.h"

namespace {

using kelvaro::platform::fake;

class StoreFile : public ::testing::Test {
 protected:
  void SetUp() override { fake().reset(); }
  static constexpr const char* kFolder = "C:\\Sim\\Data\\";
  static constexpr const char* kStore = "C:\\Sim\\Data\\BetriebsStd7.ini";
  // The copy of the first save, and the temporary copy a save or load makes next.
  static constexpr const char* kCopy = "C:\\Sim\\Data\\BetriebsStd7.ini~00000001";
  static constexpr const char* kTemporary = "C:\\Temp\\kelvaro-00000001.ini";
  bool save(const char* path = kStore) {
    fake().calls.clear();
    return kelvaro::write_store_file(path, {"1", "2", "3"});
  }
  static std::string lock(const std::string& path = kStore) {
    char name[kelvaro::kStoreLockNameCapacity];
    kelvaro::store_lock_name(path, name);
    return std::string("lock ") + name;
  }
  static std::vector<std::string> keys(const std::string& file) {
    return {"write hGesamt " + file, "write hAbschn " + file, "write ENAbschn_old " + file};
  }
  static std::vector<std::string> joined(std::initializer_list<std::vector<std::string>> parts) {
    std::vector<std::string> all;
    for (const auto& part : parts) all.insert(all.end(), part.begin(), part.end());
    return all;
  }
  static std::string stored(const std::string& file, const char* key) {
    return fake().files[file][std::string("BetriebsStd\n") + key];
  }
  // The steps of a copy written whole: its keys, its flush, the look at the room left.
  static std::vector<std::string> written(const std::string& copy) {
    return joined({keys(copy), {"flush " + copy, "room " + copy.substr(0, copy.rfind('\\') + 1)}});
  }
  // The look for files that dead loads and saves left in the temporary folder.
  static constexpr const char* kListTemporary = "list C:\\Temp\\kelvaro-*";
  // The renames and pauses of the 500 ms a refused rename is retried.
  static std::vector<std::string> retried_renames(const std::string& store) {
    std::vector<std::string> calls;
    for (const unsigned pause : {1, 2, 4, 8, 16, 32, 64, 64, 64, 64, 64, 64, 53}) {
      calls.push_back("replace " + store);
      calls.push_back("pause " + std::to_string(pause));
    }
    calls.push_back("replace " + store);
    return calls;
  }
  // Every file but the store is gone.
  static void only_the_store_is_left() {
    for (const auto& [path, content] : fake().files) EXPECT_EQ(path, kStore);
  }
};

TEST_F(StoreFile, SaveOfAStoreGoesThroughACopyOfItsOwn) {
  fake().files[kStore]["BetriebsStd\nhGesamt"] = "9";
  fake().files[kStore]["Other\nx"] = "y";
  ASSERT_TRUE(save());
  const std::string store = kStore, copy = kCopy;
  EXPECT_EQ(fake().calls,
            joined({{lock(), "inspect " + store, "list " + store + "*", "claim " + copy},
                    written(copy),
                    {"replace " + store, "flush folder C:\\Sim\\Data", "unlock"}}));
  EXPECT_EQ(stored(kStore, "hGesamt"), "1");
  EXPECT_EQ(stored(kStore, "ENAbschn_old"), "3");
  EXPECT_EQ(fake().files[kStore]["Other\nx"], "y");
  only_the_store_is_left();
}

// A name another save holds is never written: the next number is tried. A file that a dead
// load or save left is removed once its hold can be taken: one named with this machine's mark
// at once, whatever its age; one named with another mark (or the one copy of an earlier
// version) only once it is an hour old as well, since its maker's hold may not be seen here.
// Files that only start with the store's name stay.
TEST_F(StoreFile, ACopyIsNeverAnotherSavesAndDeadCopiesGo) {
  const std::string store = kStore;
  fake().mark = 0xabcde;
  fake().next_number = 0x00000001;
  const std::string own = store + "~abcde001";  // the save's first pick
  fake().files[store]["BetriebsStd\nhGesamt"] = "9";
  fake().files[own]["BetriebsStd\nhGesamt"] = "another save's";
  fake().held.insert(own);
  struct Left {
    std::string name;
    uint64_t age;
    bool held, goes;
  };
  const Left beside[] = {
      {"~abcde7ff", 0, false, true},  // this machine's, just left by a dead save
      {"~ABCDE123", 5, false, true},
      {"~abcde456", 7200, true, false},  // this machine's, held by a live save
      {"~0000abcd", 7200, false, true},  // another machine's, an hour old or more
      {"~DEADBEEF", kelvaro::kStaleCopySeconds, false, true},
      {"~12345678", kelvaro::kStaleCopySeconds - 1, false, false},  // may be a live save's
      {"~87654321", 7200, true, false},
      {"~", 7200, false, true},  // an earlier version's
      {"~", 10, false, false},
      {"~x.ini", 7200, false, false},  // other names
      {"~abcde0012", 7200, false, false},
      {".bak", 7200, false, false},
      {"~abcde00g", 7200, false, false},
  };
  for (const Left& left : beside) {
    SCOPED_TRACE(left.name);
    fake().files.erase(store + "~");
    for (const Left& other : beside) fake().files.erase(store + other.name);
    fake().held = {own};
    fake().files[store + left.name]["BetriebsStd\nhGesamt"] = "left";
    fake().ages[store + left.name] = left.age;
    if (left.held) fake().held.insert(store + left.name);
    fake().next_number = 1;
    ASSERT_TRUE(save());
    EXPECT_EQ(stored(kStore, "hGesamt"), "1");
    EXPECT_EQ(stored(own, "hGesamt"), "another save's");
    EXPECT_EQ(fake().files.count(store + "~abcde002"), 0u) << "the second name was the save's";
    EXPECT_NE(std::find(fake().calls.begin(), fake().calls.end(), "claim " + store + "~abcde002"),
              fake().calls.end());
    EXPECT_EQ(fake().files.count(store + left.name), left.goes ? 0u : 1u);
  }
}

// A copy that was removed or replaced under the save (by a host that does not see its hold)
// is never renamed over the store nor put over it: the save starts again with a new copy, and
// fails with the store as it was when that happens every time.
TEST_F(StoreFile, ACopyTakenUnderTheSaveStartsItAgain) {
  struct Case {
    const char* name;
    bool held_open;  // the store: the copy's bytes are put over it
    int takings;     // how many of the save's copies are taken from it
    bool saved;
  };
  const Case cases[] = {
      {"removed once", false, 1, true},
      {"removed every time", false, 3, false},
      {"removed once, the store held open", true, 1, true},
      {"removed every time, the store held open", true, 3, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fake().reset();
    fake().files[kStore]["BetriebsStd\nhGesamt"] = "9";
    fake().files[kStore]["Other\nx"] = "y";
    if (c.held_open) fake().held_open.insert(kStore);
    int takings = c.takings;
    fake().after_copy = [&takings] {
      if (takings-- <= 0) return;
      // Another host removes the copy: the profile functions then make a new file of the
      // keys alone under its name.
      for (auto& [path, content] : fake().files) {
        if (path != kStore) {
          fake().files.erase(path);
          break;
        }
      }
    };
    EXPECT_EQ(save(), c.saved);
    EXPECT_EQ(stored(kStore, "hGesamt"), c.saved ? "1" : "9");
    EXPECT_EQ(fake().files[kStore]["Other\nx"], "y");
    only_the_store_is_left();
    const auto claims = std::count_if(fake().calls.begin(), fake().calls.end(),
                                      [](auto& call) { return call.rfind("claim ", 0) == 0; });
    EXPECT_EQ(claims, std::min(c.takings + 1, 3));
  }
}

// The ways a save puts its new file over the store in one write instead of renaming a copy
// onto it, or (with nowhere to make a copy) writes the keys in place.
TEST_F(StoreFile, SavesThatCannotRenameACopyOntoTheStore) {
  const std::string store = kStore, copy = kCopy, temporary = kTemporary;
  const std::vector<std::string> retries = retried_renames(store);
  struct Case {
    const char* name;
    void (*arrange)();
    std::vector<std::string> calls;
  };
  const std::vector<std::string> start = {lock(), "inspect " + store, "list " + store + "*"};
  const Case cases[] = {
      {"held open past the retries: the copy's bytes over the store",
       [] { fake().held_open.insert(kStore); },
       joined({start,
               {"claim " + copy},
               written(copy),
               retries,
               {"check " + copy, "overwrite " + store + " with " + copy, "remove " + copy,
                "unlock"}})},
      {"the folder takes no new file: the new file is made in the temporary folder",
       [] { fake().no_new_file.insert(kFolder); },
       joined({start,
               {"claim " + copy, kListTemporary, "claim C:\\Temp\\kelvaro-00000002.ini"},
               written("C:\\Temp\\kelvaro-00000002.ini"),
               {"check C:\\Temp\\kelvaro-00000002.ini",
                "overwrite " + store + " with C:\\Temp\\kelvaro-00000002.ini",
                "remove C:\\Temp\\kelvaro-00000002.ini", "unlock"}})},
      {"nowhere to make a copy: the keys in place, as a plain save",
       [] {
         fake().no_new_file.insert(kFolder);
         fake().temporary_folder.clear();
       },
       joined({start, {"claim " + copy}, keys(store), {"unlock"}})},
      {"the final path is not known: the store may be a link, which no copy replaces",
       [] { fake().final_path_unknown = true; },
       joined({{lock(), "inspect " + store, kListTemporary, "claim " + temporary},
               written(temporary),
               {"check " + temporary, "overwrite " + store + " with " + temporary,
                "remove " + temporary, "unlock"}})},
      {"the lock is not had in time: through a copy all the same", [] { fake().lock_taken = true; },
       joined({{lock() + " not had", "inspect " + store, "list " + store + "*", "claim " + copy},
               written(copy),
               {"replace " + store, "flush folder C:\\Sim\\Data"}})},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fake().reset();
    fake().files[kStore]["BetriebsStd\nhGesamt"] = "9";
    fake().files[kStore]["Other\nx"] = "y";
    c.arrange();
    EXPECT_TRUE(save());
    EXPECT_EQ(fake().calls, c.calls);
    EXPECT_EQ(stored(kStore, "hGesamt"), "1");
    EXPECT_EQ(fake().files[kStore]["Other\nx"], "y");
    only_the_store_is_left();
    EXPECT_LE(fake().now_ms, kelvaro::kStoreLockWaitMs + kelvaro::kReplaceRetryMs);
  }
  // A path with no room for the copy's suffix: made in the temporary folder, or as a new
  // store by the profile functions.
  const std::string longest = "C:\\" + std::string(252, 'l');
  for (const bool exists : {true, false}) {
    SCOPED_TRACE(exists ? "a long store" : "a new long store");
    fake().reset();
    if (exists) fake().files[longest]["BetriebsStd\nhGesamt"] = "9";
    EXPECT_TRUE(save(longest.c_str()));
    EXPECT_EQ(stored(longest, "hGesamt"), "1");
    for (const auto& [path, content] : fake().files) EXPECT_EQ(path, longest);
  }
}

// What no way of writing gets past: the store is left as it was, and no copy of the save's
// own stays behind.
TEST_F(StoreFile, SavesThatFailLeaveTheStoreAsItWas) {
  struct Case {
    const char* name;
    std::string path;
    void (*arrange)();
    std::vector<std::string> calls;
  };
  const std::string store = kStore, copy = kCopy;
  const std::vector<std::string> start = {lock(), "inspect " + store, "list " + store + "*",
                                          "claim " + copy};
  const Case cases[] = {
      {"a device",
       store,
       [] { fake().devices.insert(kStore); },
       {lock(), "inspect " + store, "unlock"}},
      {"a device by its name", "C:\\Sim\\Data\\COM1.ini", [] {}, {}},
      {"a folder",
       store,
       [] { fake().folders.insert(kStore); },
       {lock(), "inspect " + store, "unlock"}},
      {"read-only",
       store,
       [] { fake().read_only.insert(kStore); },
       {lock(), "inspect " + store, "unlock"}},
      {"beyond the platform's limit", "C:\\" + std::string(257, 'x'), [] {}, {}},
      {"the volume is full: no copy is made", store, [] { fake().full.insert(kFolder); },
       joined({start, {"unlock"}})},
      {"the copy is cut short where the volume ran full", store,
       [] { fake().cut_short.insert(kFolder); },
       joined({start, written(copy), {"check " + copy, "remove " + copy, "unlock"}})},
      {"a key into the copy fails", store, [] { fake().unwritable.insert(kCopy); },
       joined({start, {"write hGesamt " + copy, "check " + copy, "remove " + copy, "unlock"}})},
      {"held open past the retries by a program that shares no writing", store,
       [] {
         fake().held_open.insert(kStore);
         fake().held_unshared.insert(kStore);
       },
       joined({start,
               written(copy),
               retried_renames(store),
               {"check " + copy, "overwrite " + store + " with " + copy, "remove " + copy,
                "unlock"}})},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fake().reset();
    fake().files[kStore]["BetriebsStd\nhGesamt"] = "9";
    c.arrange();
    EXPECT_FALSE(save(c.path.c_str()));
    EXPECT_EQ(fake().calls, c.calls);
    EXPECT_EQ(stored(kStore, "hGesamt"), "9");
    only_the_store_is_left();
  }
}

TEST_F(StoreFile, ALinkIsSavedThroughACopyBesideItsTarget) {
  const std::string link = "C:\\Sim\\Data\\link.ini", target = "D:\\Werte\\p1.ini";
  fake().links[link] = target;
  fake().files[target]["BetriebsStd\nhGesamt"] = "9";
  ASSERT_TRUE(save(link.c_str()));
  EXPECT_EQ(fake().calls, joined({{lock(link), "inspect " + link, "list " + target + "*",
                                   "claim " + target + "~00000001"},
                                  written(target + "~00000001"),
                                  {"replace " + target, "flush folder D:\\Werte", "unlock"}}));
  EXPECT_EQ(stored(target, "hGesamt"), "1");
  EXPECT_EQ(fake().links[link], target);
}

// A load reads the keys from a snapshot in the temporary folder, taken anew while another
// program rewrites the store in place under it; without a temporary folder, from the store.
// A device is never read.
TEST_F(StoreFile, LoadReadsOneVersionOfTheStore) {
  const std::string store = kStore;
  const auto snapshot = [](unsigned n) {
    return "C:\\Temp\\kelvaro-0000000" + std::to_string(n) + ".ini";
  };
  const auto reads = [](const std::string& file) {
    return std::vector<std::string>{"read hGesamt " + file, "read hAbschn " + file,
                                    "read ENAbschn_old " + file};
  };
  const auto load = [] {
    fake().calls.clear();
    kelvaro::StoreTexts texts;
    kelvaro::read_store_file(kStore, &texts);
    return std::vector<std::string>{std::string(texts[0]), std::string(texts[1]),
                                    std::string(texts[2])};
  };
  fake().files[store]["BetriebsStd\nhGesamt"] = "7";
  fake().files[store]["BetriebsStd\nENAbschn_old"] = "5";
  EXPECT_EQ(load(), (std::vector<std::string>{"7", "", "5"}));
  EXPECT_EQ(fake().calls, joined({{lock(), "inspect " + store, kListTemporary, "version " + store,
                                   "claim " + snapshot(1), "version " + store},
                                  reads(snapshot(1)),
                                  {"check " + snapshot(1), "remove " + snapshot(1), "unlock"}}));

  // Rewritten in place while the first snapshot was taken: a second one, of the new file.
  fake().next_number = 1;
  int rewrites = 1;
  fake().after_copy = [&rewrites] {
    if (rewrites-- <= 0) return;
    fake().files[kStore]["BetriebsStd\nhGesamt"] = "8";
    fake().files[kStore]["BetriebsStd\nENAbschn_old"] = "6";
    fake().changed(kStore);
  };
  EXPECT_EQ(load(), (std::vector<std::string>{"8", "", "6"}));
  EXPECT_EQ(fake().calls,
            joined({{lock(), "inspect " + store, kListTemporary, "version " + store,
                     "claim " + snapshot(1), "version " + store, "remove " + snapshot(1), "pause 1",
                     "version " + store, "claim " + snapshot(2), "version " + store},
                    reads(snapshot(2)),
                    {"check " + snapshot(2), "remove " + snapshot(2), "unlock"}}));

  // Removed while it was read (by a host that does not see its hold): the keys are read from
  // a snapshot taken once more, or from the store itself when that one goes too.
  for (const int takings : {1, 2}) {
    SCOPED_TRACE(::testing::Message() << takings << " snapshots taken");
    fake().next_number = 1;
    int taken = takings;
    fake().after_copy = [&taken] {
      if (taken-- > 0)
        fake().files.erase("C:\\Temp\\kelvaro-0000000" + std::to_string(fake().next_number - 1) +
                           ".ini");
    };
    EXPECT_EQ(load(), (std::vector<std::string>{"8", "", "6"}));
    const std::string last = takings == 1 ? snapshot(2) : store;
    const auto first_read =
        std::find(fake().calls.rbegin(), fake().calls.rend(), "read hGesamt " + last);
    ASSERT_NE(first_read, fake().calls.rend());
    EXPECT_EQ(std::vector<std::string>(first_read.base() - 1, first_read.base() + 2), reads(last));
    EXPECT_EQ(fake().files.count(snapshot(1)) + fake().files.count(snapshot(2)), 0u);
  }
  fake().after_copy = nullptr;

  // What dead loads and saves left in the temporary folder goes by the rule copies beside the
  // store go by; other files stay.
  fake().mark = 0x12345;
  fake().next_number = 1;
  const std::vector<std::pair<std::string, bool>> left = {
      {"kelvaro-12345abc.ini", true},  {"KELVARO-12345ABC.INI", true},
      {"kelvaro-00000abc.ini", false}, {"kelvaro-12345abc.txt", false},
      {"kelvaro-12345ab.ini", false},  {"kelvaro-save-timing.ini", false},
  };
  for (const auto& [name, goes] : left) fake().files["C:\\Temp\\" + name]["x\ny"] = "z";
  fake().held.insert("C:\\Temp\\kelvaro-12345abc.ini");
  load();
  EXPECT_EQ(fake().files.count("C:\\Temp\\kelvaro-12345abc.ini"), 1u) << "held: a live load's";
  fake().held.clear();
  load();
  for (const auto& [name, goes] : left)
    EXPECT_EQ(fake().files.count("C:\\Temp\\" + name), goes ? 0u : 1u) << name;
  fake().ages["C:\\Temp\\kelvaro-00000abc.ini"] = kelvaro::kStaleCopySeconds;
  load();
  EXPECT_EQ(fake().files.count("C:\\Temp\\kelvaro-00000abc.ini"), 0u) << "another machine's, old";

  fake().temporary_folder.clear();
  EXPECT_EQ(load(), (std::vector<std::string>{"8", "", "6"}));
  EXPECT_EQ(fake().calls, joined({{lock(), "inspect " + store}, reads(store), {"unlock"}}));

  for (const char* device : {"C:\\Sim\\Data\\NUL.ini", kStore}) {
    fake().devices.insert(kStore);
    fake().calls.clear();
    kelvaro::StoreTexts texts;
    kelvaro::read_store_file(device, &texts);
    EXPECT_EQ(texts[0], "");
    for (const std::string& call : fake().calls)
      EXPECT_EQ(call.rfind("read ", 0), std::string::npos);
  }
}

}  // namespace
