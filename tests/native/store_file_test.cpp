// How the store reaches its file, natively on the fake platform: the order of a save's steps
// with each of its ways out (through a copy, retried, in place, refused) and of a load. The
// DLL tests show the same on real files under Wine.
#include "store_file.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "kelvaro_platform_fake.h"
#include "store_names.h"

namespace {

using kelvaro::platform::fake;

class StoreFile : public ::testing::Test {
 protected:
  void SetUp() override { fake().reset(); }
  static constexpr const char* kStore = "C:\\Sim\\Data\\BetriebsStd7.ini";
  static constexpr const char* kCopy = "C:\\Sim\\Data\\BetriebsStd7.ini~";
  bool save(const char* path = kStore) {
    fake().calls.clear();
    return kelvaro::write_store_file(path, {"1", "2", "3"});
  }
  static std::string lock() {
    char name[kelvaro::kStoreLockNameCapacity];
    kelvaro::store_lock_name(kStore, name);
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
};

TEST_F(StoreFile, SaveOfAStoreGoesThroughItsCopy) {
  fake().files[kStore]["BetriebsStd\nhGesamt"] = "9";
  fake().files[kStore]["Other\nx"] = "y";
  ASSERT_TRUE(save());
  const std::string store = kStore, copy = kCopy;
  EXPECT_EQ(
      fake().calls,
      joined({{"inspect " + store, lock(), "copy " + store + " -> " + copy},
              keys(copy),
              {"flush " + copy, "replace " + store, "flush folder C:\\Sim\\Data", "unlock"}}));
  EXPECT_EQ(stored(kStore, "hGesamt"), "1");
  EXPECT_EQ(stored(kStore, "ENAbschn_old"), "3");
  EXPECT_EQ(fake().files[kStore]["Other\nx"], "y");
  EXPECT_EQ(fake().files.count(kCopy), 0u);
}

TEST_F(StoreFile, FirstSaveRemovesACopyLeftBehind) {
  fake().files[kCopy]["Fremd\nx"] = "y";
  ASSERT_TRUE(save());
  const std::string store = kStore, copy = kCopy;
  EXPECT_EQ(
      fake().calls,
      joined({{"inspect " + store, lock(), "copy " + store + " -> " + copy, "remove " + copy},
              keys(copy),
              {"flush " + copy, "replace " + store, "flush folder C:\\Sim\\Data", "unlock"}}));
  EXPECT_EQ(fake().files[kStore].count("Fremd\nx"), 0u);
}

// The ways a save leaves the copy for the store itself, and what each costs.
TEST_F(StoreFile, SaveFallsBackToWritingInPlace) {
  const std::string store = kStore, copy = kCopy;
  struct Case {
    const char* name;
    void (*arrange)();
    std::vector<std::string> calls;
  };
  const Case cases[] = {
      {"held open: the rename is retried for 30 ms, then the keys go in place",
       [] { fake().held_open.insert(kStore); },
       joined({{"inspect " + store, lock(), "copy " + store + " -> " + copy},
               keys(copy),
               {"flush " + copy, "replace " + store, "pause 1", "replace " + store, "pause 2",
                "replace " + store, "pause 4", "replace " + store, "pause 8", "replace " + store,
                "pause 15", "replace " + store, "remove " + copy},
               keys(store),
               {"unlock"}})},
      {"the folder takes no new file", [] { fake().no_new_file.insert(kCopy); },
       joined({{"inspect " + store, lock(), "copy " + store + " -> " + copy},
               keys(store),
               {"unlock"}})},
      {"a key into the copy fails", [] { fake().unwritable.insert(kCopy); },
       joined({{"inspect " + store, lock(), "copy " + store + " -> " + copy,
                "write hGesamt " + copy, "remove " + copy},
               keys(store),
               {"unlock"}})},
      {"the lock is not had in time: never through the copy another save may be using",
       [] { fake().lock_taken = true; },
       joined({{"inspect " + store, lock() + " not had"}, keys(store)})},
      {"the final path is not known: the store may be a link",
       [] { fake().final_path_unknown = true; },
       joined({{"inspect " + store, lock()}, keys(store), {"unlock"}})},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fake().reset();
    fake().files[kStore]["BetriebsStd\nhGesamt"] = "9";
    c.arrange();
    EXPECT_TRUE(save());
    EXPECT_EQ(fake().calls, c.calls);
    EXPECT_EQ(stored(kStore, "hGesamt"), "1");
    EXPECT_EQ(fake().files.count(kCopy), 0u);
    EXPECT_LE(fake().now_ms, 200u + 30u);
  }
}

TEST_F(StoreFile, ALinkIsSavedThroughACopyBesideItsTarget) {
  const std::string link = "C:\\Sim\\Data\\link.ini", target = "D:\\Werte\\p1.ini";
  fake().links[link] = target;
  fake().files[target]["BetriebsStd\nhGesamt"] = "9";
  ASSERT_TRUE(save(link.c_str()));
  char name[kelvaro::kStoreLockNameCapacity];
  kelvaro::store_lock_name(target, name);
  EXPECT_EQ(
      fake().calls,
      joined({{"inspect " + link, std::string("lock ") + name,
               "copy " + target + " -> " + target + "~"},
              keys(target + "~"),
              {"flush " + target + "~", "replace " + target, "flush folder D:\\Werte", "unlock"}}));
  EXPECT_EQ(stored(target, "hGesamt"), "1");
  EXPECT_EQ(fake().links[link], target);
}

// What no way of writing gets past, and the paths that never reach a file.
TEST_F(StoreFile, SavesThatFail) {
  struct Case {
    const char* name;
    std::string path;
    void (*arrange)();
    std::vector<std::string> calls;
  };
  const std::string store = kStore;
  const Case cases[] = {
      {"a device", store, [] { fake().devices.insert(kStore); }, {"inspect " + store}},
      {"a device by its name", "C:\\Sim\\Data\\COM1.ini", [] {}, {}},
      {"a folder", store, [] { fake().folders.insert(kStore); }, {"inspect " + store}},
      {"read-only", store, [] { fake().read_only.insert(kStore); }, {"inspect " + store}},
      {"beyond the platform's limit", "C:\\" + std::string(257, 'x'), [] {}, {}},
      {"unwritable in place too",
       store,
       [] {
         fake().unwritable.insert(kStore);
         fake().no_new_file.insert(kCopy);
       },
       {"inspect " + store, lock(), "copy " + store + " -> " + store + "~",
        "write hGesamt " + store, "unlock"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fake().reset();
    fake().files[kStore]["BetriebsStd\nhGesamt"] = "9";
    c.arrange();
    EXPECT_FALSE(save(c.path.c_str()));
    EXPECT_EQ(fake().calls, c.calls);
    EXPECT_EQ(stored(kStore, "hGesamt"), "9");
  }
}

TEST_F(StoreFile, LoadReadsUnderTheLockAndNeverADevice) {
  fake().files[kStore]["BetriebsStd\nhGesamt"] = "7";
  fake().files[kStore]["BetriebsStd\nENAbschn_old"] = "5";
  kelvaro::StoreTexts texts;
  kelvaro::read_store_file(kStore, &texts);
  const std::string store = kStore;
  EXPECT_EQ(fake().calls, (std::vector<std::string>{
                              "inspect " + store, lock(), "read hGesamt " + store,
                              "read hAbschn " + store, "read ENAbschn_old " + store, "unlock"}));
  EXPECT_EQ(texts[0], "7");
  EXPECT_EQ(texts[1], "");
  EXPECT_EQ(texts[2], "5");
  for (const char* device : {"C:\\Sim\\Data\\NUL.ini", kStore}) {
    fake().calls.clear();
    fake().devices.insert(kStore);
    kelvaro::read_store_file(device, &texts);
    EXPECT_EQ(texts[0], "");
    for (const std::string& call : fake().calls) EXPECT_EQ(call.rfind("inspect ", 0), 0u) << call;
  }
}

}  // namespace
