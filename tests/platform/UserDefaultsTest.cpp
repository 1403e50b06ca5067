#include "platform/UserDefaults.h"

#include <gtest/gtest.h>
#include <grp.h>
#include <poll.h>
#include <pwd.h>
#include <sys/inotify.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <spawn.h>
#include <sys/wait.h>

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <algorithm>
#include <atomic>
#include <filesystem>
#include <fstream>
#include <functional>
#include <future>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "platform/DamagedFiles.h"
#include "platform/NotificationCenter.h"
#include "platform/PropertyList.h"
#include "support/ScopedFileSizeLimit.h"
#include "support/TestSupport.h"
#include "support/Waits.h"

namespace {

using platform::Array;
using platform::Data;
using platform::Date;
using platform::Dictionary;
using platform::Error;
using platform::UserDefaults;
using platform::Value;
namespace fs = std::filesystem;

extern "C" char** environ;

constexpr const char* kWriterChildVariable = "ORVALO_DEFAULTS_WRITER_FILE";
constexpr const char* kUnreadableChildVariable = "ORVALO_DEFAULTS_UNREADABLE_FILE";
constexpr size_t kBlobBytes = 256 * 1024;

struct UserDefaultsTest : ::testing::Test {
  fs::path file = testsupport::testHome() / "defaults.plist";
};

TEST_F(UserDefaultsTest, TypedGettersGiveFallbacksForAbsentAndMistypedValues) {
  UserDefaults d(file);
  d.setString("text", "s");
  d.setInteger(7, "n");
  d.setDouble(2.5, "x");
  d.setBool(true, "b");

  EXPECT_TRUE(d.objectForKey("absent").isNull());
  EXPECT_EQ(d.boolForKey("absent", true), true);
  EXPECT_EQ(d.integerForKey("absent", -4), -4);
  EXPECT_EQ(d.doubleForKey("absent", 1.5), 1.5);
  EXPECT_EQ(d.stringForKey("absent", "fb"), "fb");
  EXPECT_EQ(d.dataForKey("absent", Data{1}), Data{1});
  EXPECT_EQ(d.arrayForKey("absent", Array{Value(1)}).size(), 1u);
  EXPECT_EQ(d.dictionaryForKey("absent").size(), 0u);
  EXPECT_EQ(d.dateForKey("absent", Date{5}), Date{5});

  // Numbers convert among themselves; other types never do.
  EXPECT_EQ(d.integerForKey("b"), 1);
  EXPECT_EQ(d.boolForKey("n"), true);
  EXPECT_EQ(d.integerForKey("x"), 2);
  EXPECT_EQ(d.doubleForKey("n"), 7.0);
  EXPECT_EQ(d.integerForKey("text", 9), 9);
  EXPECT_EQ(d.boolForKey("text", true), true);
  EXPECT_EQ(d.stringForKey("n", "fb"), "fb");
  EXPECT_EQ(d.dateForKey("n", Date{3}), Date{3});
  EXPECT_TRUE(d.dataForKey("text").empty());
}

TEST_F(UserDefaultsTest, EveryTypePersistsAcrossAReload) {
  const std::pair<const char*, Value> values[] = {
      {"bool", Value(true)},
      {"int", Value(INT64_MIN)},
      {"real", Value(-0.125)},
      {"string", Value("日本語 🎵 café")},
      {"data", Value(Data{0, 1, 2, 255})},
      {"date", Value(Date{1700000000.5})},
      {"array", Value(Array{Value(1), Value("two"), Value(Array{})})},
      {"dictionary", Value(Dictionary{{"nested", Value(Dictionary{{"k", Value(Date{0})}})}})},
  };
  {
    UserDefaults d(file);
    for (const auto& [key, value] : values) ASSERT_TRUE(d.setObject(value, key)) << key;
    Error error;
    ASSERT_TRUE(d.synchronize(&error)) << error.description;
  }
  UserDefaults reloaded(file);
  for (const auto& [key, value] : values) EXPECT_TRUE(reloaded.objectForKey(key) == value) << key;
  EXPECT_EQ(reloaded.dictionaryRepresentation().size(), std::size(values));
}

TEST_F(UserDefaultsTest, RemovalsPersistAndNullRemoves) {
  {
    UserDefaults d(file);
    d.setInteger(1, "a");
    d.setInteger(2, "b");
    d.setInteger(3, "c");
    ASSERT_TRUE(d.synchronize());
    d.removeObject("a");
    EXPECT_TRUE(d.setObject(Value(), "b"));
    EXPECT_TRUE(d.objectForKey("b").isNull());
    ASSERT_TRUE(d.synchronize());
  }
  UserDefaults reloaded(file);
  EXPECT_EQ(reloaded.dictionaryRepresentation(), (Dictionary{{"c", Value(3)}}));
}

TEST_F(UserDefaultsTest, PresenceFollowsStoresRemovalsAndTheFile) {
  {
    UserDefaults d(file);
    EXPECT_FALSE(d.hasObjectForKey("list"));
    EXPECT_TRUE(d.setObject(Value(Data(kBlobBytes, 7)), "list"));
    d.setBool(false, "off");
    d.setString("", "empty");
    EXPECT_TRUE(d.hasObjectForKey("list"));
    // Values that read as false or empty are still there.
    EXPECT_TRUE(d.hasObjectForKey("off"));
    EXPECT_TRUE(d.hasObjectForKey("empty"));
    EXPECT_FALSE(d.setObject(Array{Value()}, "off")) << "refused: the old value stays";
    EXPECT_TRUE(d.hasObjectForKey("off"));
    EXPECT_TRUE(d.setObject(Value(), "empty"));
    EXPECT_FALSE(d.hasObjectForKey("empty"));
    ASSERT_TRUE(d.synchronize());
  }
  UserDefaults reloaded(file);
  EXPECT_TRUE(reloaded.hasObjectForKey("list"));
  EXPECT_TRUE(reloaded.hasObjectForKey("off"));
  EXPECT_FALSE(reloaded.hasObjectForKey("empty"));
  EXPECT_EQ(reloaded.dataForKey("list"), Data(kBlobBytes, 7)) << "the loaded store keeps the whole value";
  reloaded.removeObject("list");
  EXPECT_FALSE(reloaded.hasObjectForKey("list"));
}

TEST_F(UserDefaultsTest, RefusesValuesTheFileCannotHold) {
  UserDefaults d(file);
  d.setInteger(1, "k");
  EXPECT_FALSE(d.setObject(Value(Array{Value(1), Value()}), "k"));
  EXPECT_FALSE(d.setObject(Value(Date{1e10}), "k"));
  EXPECT_EQ(d.integerForKey("k"), 1);
  EXPECT_TRUE(d.synchronize());
}

TEST_F(UserDefaultsTest, FileIsOwnerOnly) {
  UserDefaults d(file);
  d.setString("secret", "k");
  ASSERT_TRUE(d.synchronize());
  struct stat st {};
  ASSERT_EQ(::stat(file.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
}

// A damaged file goes aside under a dated name the window tells; a second damage keeps the
// first copy.
TEST_F(UserDefaultsTest, DamagedFileIsSetAsideUnderADatedNameAndNothingIsLost) {
  platform::DamagedFiles::take();
  const fs::path folder = file.parent_path();
  const Data arrayBytes = *platform::PropertyList::serialize(Value(Array{Value(1)}), platform::PropertyList::Format::Binary);
  const std::string array(arrayBytes.begin(), arrayBytes.end());
  const std::string damages[] = {"not a property list", array, "bplist00 cut short"};
  std::vector<fs::path> setAside;
  for (const std::string& damaged : damages) {
    { std::ofstream(file, std::ios::binary) << damaged; }
    UserDefaults d(file);
    EXPECT_TRUE(d.dictionaryRepresentation().empty());
    EXPECT_FALSE(d.isReadOnly());
    const std::vector<platform::DamagedFile> told = platform::DamagedFiles::take();
    ASSERT_EQ(told.size(), 1u) << "the damage is told";
    EXPECT_EQ(told[0].original, file);
    EXPECT_EQ(told[0].setAside.filename().string().rfind("defaults.plist.damaged-", 0), 0u) << told[0].setAside;
    EXPECT_EQ(testsupport::readFile(told[0].setAside), damaged);
    setAside.push_back(told[0].setAside);
    d.setBool(true, "fresh");
    EXPECT_TRUE(d.synchronize());
  }
  // Each copy is still there, as it was.
  for (size_t i = 0; i < setAside.size(); ++i) EXPECT_EQ(testsupport::readFile(setAside[i]), damages[i]) << setAside[i];
  EXPECT_FALSE(fs::exists(folder / "defaults.plist.corrupt"));
  EXPECT_TRUE(UserDefaults(file).boolForKey("fresh"));
}

// Run by the next test in a child process that may not read the store's file.
TEST(UserDefaultsUnreadableChild, StaysReadOnly) {
  const char* file = std::getenv(kUnreadableChildVariable);
  if (!file) GTEST_SKIP() << "only runs as the child of UnreadableFileIsNeverWrittenOver";
  std::vector<std::string> told;
  const platform::ObserverToken observer = platform::NotificationCenter::defaultCenter().addObserver(
      platform::UserDefaultsUnreadableNotification, nullptr,
      [&told](const platform::Notification& n) { told.push_back(n.userInfo.at("path").stringValue()); });
  {
    UserDefaults d(file);
    EXPECT_TRUE(d.isReadOnly());
    EXPECT_TRUE(d.dictionaryRepresentation().empty());
    // The session goes on with what it sets, in memory.
    d.setString("changed", "kept");
    EXPECT_EQ(d.stringForKey("kept"), "changed");
    Error error;
    EXPECT_FALSE(d.synchronize(&error));
    EXPECT_EQ(error.code, UserDefaults::kErrorReadOnly);
    d.synchronizeInBackground();
    d.waitForBackgroundSaves();
  }  // nor does the destructor write
  ASSERT_TRUE(testsupport::drainMainQueue());
  EXPECT_EQ(told, std::vector<std::string>{file}) << "told once";
}

TEST_F(UserDefaultsTest, UnreadableFileIsNeverWrittenOver) {
  {
    UserDefaults d(file);
    d.setString("stored", "kept");
    ASSERT_TRUE(d.synchronize());
  }
  const std::string before = testsupport::readFile(file);
  // The file of another user (root's, mode 0600) in a folder the player's user may write: what
  // a run with sudo leaves. Root reads any file, so the child drops to an unprivileged user.
  const bool root = ::geteuid() == 0;
  const passwd* nobody = ::getpwnam("nobody");
  const uid_t uid = nobody ? nobody->pw_uid : 65534;
  const gid_t gid = nobody ? nobody->pw_gid : 65534;
  if (root) {
    ASSERT_EQ(::chown(file.parent_path().c_str(), uid, gid), 0);
  } else {
    fs::permissions(file, fs::perms::none);
  }
  std::string variable = std::string(kUnreadableChildVariable) + "=" + file.string();
  std::vector<char*> env;
  for (char** e = environ; *e; ++e) env.push_back(*e);
  env.push_back(variable.data());
  env.push_back(nullptr);
  std::string self = fs::read_symlink("/proc/self/exe");
  std::string filter = "--gtest_filter=UserDefaultsUnreadableChild.StaysReadOnly";
  char* argv[] = {self.data(), filter.data(), nullptr};
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    if (root && (::setgroups(0, nullptr) != 0 || ::setgid(gid) != 0 || ::setuid(uid) != 0)) ::_exit(126);
    ::execve(self.c_str(), argv, env.data());
    ::_exit(127);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "child status " << status;
  if (!root) fs::permissions(file, fs::perms::owner_read | fs::perms::owner_write);
  EXPECT_EQ(testsupport::readFile(file), before) << "written over";
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(file.parent_path())) names.push_back(entry.path().filename());
  EXPECT_EQ(names, std::vector<std::string>{"defaults.plist"}) << "nothing set aside or left beside it";
}

// A save cut short leaves ".defaults.plist.XXXXXX" beside the file: the next load removes such
// leftovers and nothing else.
TEST_F(UserDefaultsTest, LoadRemovesTheTemporaryFilesOfInterruptedSaves) {
  {
    UserDefaults d(file);
    d.setString("kept", "k");
    ASSERT_TRUE(d.synchronize());
  }
  const fs::path folder = file.parent_path();
  const std::string leftovers[] = {".defaults.plist.a1B2c3", ".defaults.plist.ZZZZZZ"};
  const std::string others[] = {".defaults.plist.corrupt", ".defaults.plist.a1B2c", "defaults.plist.a1B2c3",
                                ".other.plist.a1B2c3"};
  for (const auto& name : leftovers) std::ofstream(folder / name) << "half a save";
  for (const auto& name : others) std::ofstream(folder / name) << "not ours";
  UserDefaults d(file);
  EXPECT_EQ(d.stringForKey("k"), "kept");
  for (const auto& name : leftovers) EXPECT_FALSE(fs::exists(folder / name)) << name;
  for (const auto& name : others) EXPECT_TRUE(fs::exists(folder / name)) << name;
}

TEST_F(UserDefaultsTest, FailedSynchronizeKeepsTheOldFileAndTheChanges) {
  UserDefaults d(file);
  d.setInteger(1, "version");
  ASSERT_TRUE(d.synchronize());
  d.setInteger(2, "version");
  d.setObject(Value(Data(64 * 1024, 7)), "blob");
  {
    ScopedFileSizeLimit limit(4096);
    Error error;
    EXPECT_FALSE(d.synchronize(&error));
    EXPECT_FALSE(error.description.empty());
  }
  EXPECT_EQ(UserDefaults(file).integerForKey("version"), 1);
  // The changes are still pending and land with the next synchronize.
  ASSERT_TRUE(d.synchronize());
  UserDefaults reloaded(file);
  EXPECT_EQ(reloaded.integerForKey("version"), 2);
  EXPECT_EQ(reloaded.dataForKey("blob").size(), 64u * 1024);
}

ino_t inodeOf(const fs::path& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 ? st.st_ino : 0;
}

// Each save replaces the file by a rename, so a file rewritten has a new inode.
TEST_F(UserDefaultsTest, StoringTheValueAlreadyStoredWritesNothing) {
  const std::pair<const char*, Value> values[] = {
      {"bool", Value(false)},
      {"int", Value(int64_t{2})},
      {"real", Value(0.5)},
      {"string", Value("s")},
      {"data", Value(Data(kBlobBytes, 3))},
      {"array", Value(Array{Value(1), Value("x")})},
  };
  UserDefaults d(file);
  for (const auto& [key, value] : values) ASSERT_TRUE(d.setObject(value, key));
  ASSERT_TRUE(d.synchronize());
  const ino_t written = inodeOf(file);
  for (const auto& [key, value] : values) ASSERT_TRUE(d.setObject(value, key)) << key;
  d.setBool(false, "bool");
  d.setInteger(2, "int");
  d.removeObject("absent");
  ASSERT_TRUE(d.synchronize());
  EXPECT_EQ(inodeOf(file), written) << "rewritten without a change";
  d.setInteger(3, "int");
  ASSERT_TRUE(d.synchronize());
  EXPECT_NE(inodeOf(file), written);
  EXPECT_EQ(UserDefaults(file).integerForKey("int"), 3);
}

struct UserDefaultsApartTest : UserDefaultsTest {
  fs::path apartFile = file.parent_path() / "list.plist";
  Data list = Data(kBlobBytes, 9);
  // What an older version wrote: the list inside the store's file.
  void writeOldStyleFile() {
    UserDefaults d(file);
    d.setObject(Value(list), "list");
    d.setInteger(1, "setting");
    ASSERT_TRUE(d.synchronize());
  }
  Dictionary storeFileRoot() const {
    auto root = platform::PropertyList::readFile(file);
    return root && root->isDictionary() ? root->dictionaryValue() : Dictionary{};
  }
};

TEST_F(UserDefaultsApartTest, AKeptValueMovesToItsOwnFileAndASettingDoesNotRewriteIt) {
  writeOldStyleFile();
  {
    UserDefaults d(file);
    d.keepApart("list", "list.plist");
    EXPECT_EQ(d.dataForKey("list"), list);
    ASSERT_TRUE(d.synchronize());
    EXPECT_EQ(storeFileRoot(), (Dictionary{{"setting", Value(1)}})) << "the store's file let go of it";
    ASSERT_TRUE(platform::PropertyList::readFile(apartFile));
    EXPECT_EQ(platform::PropertyList::readFile(apartFile)->dataValue(), list);

    const ino_t listWritten = inodeOf(apartFile);
    const ino_t storeWritten = inodeOf(file);
    d.setInteger(2, "setting");
    ASSERT_TRUE(d.synchronize());
    EXPECT_EQ(inodeOf(apartFile), listWritten) << "a setting rewrote the list";
    d.setObject(Value(Data(16, 1)), "list");
    ASSERT_TRUE(d.synchronize());
    EXPECT_NE(inodeOf(apartFile), listWritten);
    EXPECT_NE(inodeOf(file), storeWritten);
    EXPECT_EQ(storeFileRoot(), (Dictionary{{"setting", Value(2)}}));
  }
  UserDefaults reloaded(file);
  reloaded.keepApart("list", "list.plist");
  EXPECT_EQ(reloaded.dataForKey("list"), Data(16, 1));
  EXPECT_EQ(reloaded.integerForKey("setting"), 2);
  reloaded.removeObject("list");
  ASSERT_TRUE(reloaded.synchronize());
  EXPECT_FALSE(fs::exists(apartFile));
}

// The move is two writes: whatever stops between them or fails, the value is in one of the files.
TEST_F(UserDefaultsApartTest, AMoveCutShortOrFailedLosesNothing) {
  writeOldStyleFile();
  {
    // Its own file cannot be written (a folder stands in its place): the store's file keeps it.
    UserDefaults d(file);
    d.keepApart("list", "list.plist");
    fs::create_directory(apartFile);
    d.setInteger(2, "setting");
    EXPECT_FALSE(d.synchronize());
    EXPECT_EQ(storeFileRoot().count("list"), 1u) << "dropped before its own file held it";
    EXPECT_EQ(storeFileRoot().at("setting"), Value(2));
    fs::remove(apartFile);
  }
  // Stopped between the writes: both files hold it, and its own file is the one read.
  ASSERT_TRUE(platform::PropertyList::writeFile(Value(Data(8, 4)), apartFile, platform::PropertyList::Format::Binary));
  UserDefaults d(file);
  d.keepApart("list", "list.plist");
  EXPECT_EQ(d.dataForKey("list"), Data(8, 4));
  ASSERT_TRUE(d.synchronize());
  EXPECT_EQ(storeFileRoot().count("list"), 0u);
  EXPECT_EQ(platform::PropertyList::readFile(apartFile)->dataValue(), Data(8, 4));
}

// Removed before it ever moved: the older copy in the store's file goes too, never to come back.
TEST_F(UserDefaultsApartTest, AValueRemovedBeforeItMovedIsGoneFromBothFiles) {
  writeOldStyleFile();
  {
    UserDefaults d(file);
    d.keepApart("list", "list.plist");
    ASSERT_EQ(d.dataForKey("list"), list);
    d.removeObject("list");
    ASSERT_TRUE(d.synchronize());
    EXPECT_EQ(storeFileRoot().count("list"), 0u) << "the store's file kept the older list";
    EXPECT_FALSE(fs::exists(apartFile));
  }
  UserDefaults reloaded(file);
  reloaded.keepApart("list", "list.plist");
  EXPECT_FALSE(reloaded.hasObjectForKey("list"));
  EXPECT_EQ(reloaded.integerForKey("setting"), 1);
}

// Background saves never write on the caller's thread, join requests made while one waits, and
// the store's end writes the last value.
TEST_F(UserDefaultsTest, BackgroundSavesWriteOnTheStoresThreadAndTheEndKeepsTheLastValue) {
  const std::thread::id caller = std::this_thread::get_id();
  std::promise<void> gate;
  std::shared_future<void> opened = gate.get_future().share();
  std::atomic<int> writes{0};
  std::atomic<int> writesOnCaller{0};
  std::promise<void> firstWriteHeld;
  {
    UserDefaults d(file);
    d.setWillWriteForTesting([&] {
      if (std::this_thread::get_id() == caller) {
        ++writesOnCaller;
        return;
      }
      if (writes++ == 0) {
        firstWriteHeld.set_value();
        opened.wait();
      }
    });
    d.setInteger(1, "version");
    d.synchronizeInBackground();
    ASSERT_EQ(firstWriteHeld.get_future().wait_for(testsupport::kHangLimit), std::future_status::ready);
    // The first write is held: these requests are joined into the write that follows it.
    for (int64_t version = 2; version <= 5; ++version) {
      d.setInteger(version, "version");
      d.synchronizeInBackground();
    }
    d.setInteger(6, "version");
    gate.set_value();
    d.waitForBackgroundSaves();
    EXPECT_EQ(writesOnCaller.load(), 0);
    EXPECT_EQ(writes.load(), 1) << "the held write took every change; the joined request found none left";
    EXPECT_EQ(UserDefaults(file).integerForKey("version"), 6);
    d.setInteger(7, "version");  // no save asked: the end writes it
  }
  EXPECT_EQ(UserDefaults(file).integerForKey("version"), 7);
}

// Run by the next test in a child process: rewrites the store as fast as it can until killed.
TEST(UserDefaultsWriterChild, RewriteUntilKilled) {
  const char* file = std::getenv(kWriterChildVariable);
  if (!file) GTEST_SKIP() << "only runs as the child of KillDuringSynchronizeLeavesAWholeFile";
  UserDefaults d(file);
  auto deadline = std::chrono::steady_clock::now() + testsupport::kHangLimit;
  for (int64_t version = 1; std::chrono::steady_clock::now() < deadline; ++version) {
    d.setInteger(version, "version");
    d.setObject(Value(Data(kBlobBytes, static_cast<uint8_t>(version))), "blob");
    d.synchronize();
  }
}

TEST_F(UserDefaultsTest, KillDuringSynchronizeLeavesAWholeFile) {
  std::string variable = std::string(kWriterChildVariable) + "=" + file.string();
  std::vector<char*> env;
  for (char** e = environ; *e; ++e) env.push_back(*e);
  env.push_back(variable.data());
  env.push_back(nullptr);
  std::string self = fs::read_symlink("/proc/self/exe");
  std::string filter = "--gtest_filter=UserDefaultsWriterChild.RewriteUntilKilled";
  char* argv[] = {self.data(), filter.data(), nullptr};

  for (int64_t killAfter : {2, 5, 9}) {
    fs::remove(file);
    // Each save replaces the file by a rename into its folder: the test looks again at each.
    const int renames = ::inotify_init1(IN_CLOEXEC | IN_NONBLOCK);
    ASSERT_GE(renames, 0);
    ASSERT_GE(::inotify_add_watch(renames, file.parent_path().c_str(), IN_MOVED_TO | IN_CLOSE_WRITE), 0);
    pid_t child = 0;
    ASSERT_EQ(::posix_spawn(&child, self.c_str(), nullptr, nullptr, argv, env.data()), 0);
    // Kill the writer once it has replaced the file a few times; it is then almost always
    // inside a write.
    const auto deadline = std::chrono::steady_clock::now() + testsupport::kHangLimit;
    for (;;) {
      std::error_code ec;
      if (fs::exists(file, ec)) {
        auto root = platform::PropertyList::readFile(file);
        if (root && (*root)["version"].toInt() >= killAfter) break;
      }
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
      if (left.count() <= 0) break;
      pollfd ready{renames, POLLIN, 0};
      ::poll(&ready, 1, int(left.count()));
      // Only the wake-up counts: the events are read to clear them.
      char events[4096];
      while (::read(renames, events, sizeof events) > 0) {
      }
    }
    ::close(renames);
    ::kill(child, SIGKILL);
    int status = 0;
    ::waitpid(child, &status, 0);

    UserDefaults after(file);
    int64_t version = after.integerForKey("version");
    EXPECT_GE(version, killAfter);
    Data blob = after.dataForKey("blob");
    ASSERT_EQ(blob.size(), kBlobBytes);
    EXPECT_TRUE(std::all_of(blob.begin(), blob.end(),
                            [&](uint8_t b) { return b == static_cast<uint8_t>(version); }))
        << "the file mixes two versions";
  }
}

TEST_F(UserDefaultsTest, ConcurrentWritersLoseNothing) {
  constexpr int kThreads = 6;
  constexpr int kKeys = 150;
  UserDefaults d(file);
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t)
    threads.emplace_back([&d, t] {
      for (int i = 0; i < kKeys; ++i) {
        // GCC 12 sees an overlapping copy in the inlined string building that cannot happen (its
        // bug 105651).
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wrestrict"
        std::string key = "t" + std::to_string(t) + "." + std::to_string(i);
        d.setInteger(i, key);
        d.setObject(Value(Array{Value(t), Value(key)}), key + ".list");
        EXPECT_EQ(d.integerForKey(key, -1), i);
        d.boolForKey("t" + std::to_string((t + 1) % kThreads) + "." + std::to_string(i));
#pragma GCC diagnostic pop
        if (i % 25 == 0) {
          EXPECT_TRUE(d.synchronize());
        }
      }
    });
  for (auto& th : threads) th.join();
  ASSERT_TRUE(d.synchronize());
  UserDefaults reloaded(file);
  EXPECT_EQ(reloaded.dictionaryRepresentation().size(), size_t{kThreads * kKeys * 2});
  EXPECT_EQ(reloaded.dictionaryRepresentation(), d.dictionaryRepresentation());
}

TEST_F(UserDefaultsTest, StandardLivesInHomeAndFollowsAHomeChange) {
  fs::path homeA = testsupport::testHome();
  UserDefaults& standard = UserDefaults::standard();
  EXPECT_EQ(standard.filePath(), homeA / "Preferences.plist");
  standard.setString("first home", "where");  // left unsaved on purpose

  fs::path homeB = testsupport::makeTempDir("other-home");
  ::setenv("ORVALO_HOME", homeB.c_str(), 1);
  EXPECT_TRUE(UserDefaults::standard().objectForKey("where").isNull());
  EXPECT_EQ(&UserDefaults::standard(), &standard);
  UserDefaults::standard().setString("second home", "where");
  ASSERT_TRUE(UserDefaults::standard().synchronize());

  // The first home's unsaved change was written when the home changed.
  ::setenv("ORVALO_HOME", homeA.c_str(), 1);
  EXPECT_EQ(UserDefaults::standard().stringForKey("where"), "first home");
  EXPECT_EQ(UserDefaults(homeB / "Preferences.plist").stringForKey("where"), "second home");
}

// A store's file kept elsewhere through a symbolic link (a dotfiles folder) stays a link: each
// save replaces the file the link leads to, atomically beside it.
TEST_F(UserDefaultsApartTest, SavesWriteThroughSymbolicLinks) {
  struct Case {
    const char* name;
    // Makes `link` lead to a file in `elsewhere`; the file the saves must write.
    std::function<fs::path(const fs::path& link, const fs::path& elsewhere)> make;
  };
  const Case cases[] = {
      {"absolute",
       [](const fs::path& link, const fs::path& elsewhere) {
         fs::create_symlink(elsewhere / "target.plist", link);
         return elsewhere / "target.plist";
       }},
      {"relative",
       [](const fs::path& link, const fs::path& elsewhere) {
         fs::create_symlink(fs::relative(elsewhere, link.parent_path()) / "target.plist", link);
         return elsewhere / "target.plist";
       }},
      {"a link to a link",
       [](const fs::path& link, const fs::path& elsewhere) {
         fs::create_symlink("target.plist", elsewhere / "middle.plist");
         fs::create_symlink(elsewhere / "middle.plist", link);
         return elsewhere / "target.plist";
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const fs::path folder = testsupport::makeTempDir(std::string("linked-") + c.name);
    const fs::path elsewhere = testsupport::makeTempDir(std::string("elsewhere-") + c.name);
    const fs::path store = folder / "defaults.plist", apart = folder / "list.plist";
    fs::create_directories(elsewhere / "store");
    fs::create_directories(elsewhere / "apart");
    // The first save makes the files the links lead to, the second replaces them.
    const fs::path storeTarget = c.make(store, elsewhere / "store");
    const fs::path apartTarget = c.make(apart, elsewhere / "apart");
    for (int round = 1; round <= 2; ++round) {
      UserDefaults d(store);
      d.keepApart("list", "list.plist");
      d.setInteger(round, "setting");
      d.setObject(Value(Data(16, uint8_t(round))), "list");
      ASSERT_TRUE(d.synchronize()) << "round " << round;
      EXPECT_TRUE(fs::is_symlink(store)) << "replaced by a file in round " << round;
      EXPECT_TRUE(fs::is_symlink(apart)) << "replaced by a file in round " << round;
      ASSERT_TRUE(platform::PropertyList::readFile(storeTarget)) << storeTarget;
      EXPECT_EQ(platform::PropertyList::readFile(storeTarget)->dictionaryValue().at("setting"), Value(round));
      ASSERT_TRUE(platform::PropertyList::readFile(apartTarget)) << apartTarget;
      EXPECT_EQ(platform::PropertyList::readFile(apartTarget)->dataValue(), Data(16, uint8_t(round)));
    }
    UserDefaults reloaded(store);
    reloaded.keepApart("list", "list.plist");
    EXPECT_EQ(reloaded.integerForKey("setting"), 2);
    EXPECT_EQ(reloaded.dataForKey("list"), Data(16, 2));
    // Nothing beside the links or the files but what was there.
    EXPECT_EQ(testsupport::namesIn(folder), (std::set<std::string>{"defaults.plist", "list.plist"}));
    for (const fs::path& target : {storeTarget, apartTarget})
      for (const std::string& name : testsupport::namesIn(target.parent_path()))
        EXPECT_EQ(name.find(".target.plist."), std::string::npos) << name;
  }
}

// Only the last-played list's own file cannot be read (here a link that leads to itself, which
// no user can read): that list starts empty and its file is left alone, while the settings are
// read and saved as ever, and the notice names the key that is off.
TEST_F(UserDefaultsApartTest, AKeysUnreadableFileLeavesTheSettingsReadAndSaved) {
  ASSERT_TRUE(testsupport::drainMainQueue());
  {
    UserDefaults d(file);
    d.setInteger(1, "setting");
    ASSERT_TRUE(d.synchronize());
  }
  fs::create_symlink("list.plist", apartFile);
  std::vector<Dictionary> told;
  const platform::ObserverToken observer = platform::NotificationCenter::defaultCenter().addObserver(
      platform::UserDefaultsUnreadableNotification, nullptr,
      [&told](const platform::Notification& n) { told.push_back(n.userInfo); });
  {
    UserDefaults d(file);
    d.keepApart("list", "list.plist");
    EXPECT_FALSE(d.isReadOnly());
    EXPECT_EQ(d.integerForKey("setting"), 1);
    EXPECT_FALSE(d.hasObjectForKey("list"));
    d.setInteger(2, "setting");
    d.setObject(Value(list), "list");
    Error error;
    EXPECT_TRUE(d.synchronize(&error)) << error.description;
  }
  ASSERT_TRUE(testsupport::drainMainQueue());
  ASSERT_EQ(told.size(), 1u);
  EXPECT_EQ(told[0].at("path"), Value(apartFile.string()));
  ASSERT_EQ(told[0].count("key"), 1u) << "the notice does not say which key is off";
  EXPECT_EQ(told[0].at("key"), Value(std::string("list")));
  EXPECT_TRUE(fs::is_symlink(apartFile)) << "written over";
  EXPECT_EQ(fs::read_symlink(apartFile), fs::path("list.plist"));
  // The session's list is kept in the store's file meanwhile.
  EXPECT_EQ(storeFileRoot()["setting"], Value(2));
  EXPECT_EQ(storeFileRoot()["list"], Value(list));
}

// Saves that fail (the disk is full) keep every change for a later save, and the user is told once
// for the whole run of failures; a save that works again ends the run.
TEST_F(UserDefaultsTest, FailingSavesAreToldOnceAndTheChangesWaitForALaterSave) {
  // Notices of stores of earlier tests go first.
  ASSERT_TRUE(testsupport::drainMainQueue());
  std::vector<Dictionary> told;
  const platform::ObserverToken observer = platform::NotificationCenter::defaultCenter().addObserver(
      platform::UserDefaultsSaveFailedNotification, nullptr,
      [&told](const platform::Notification& n) { told.push_back(n.userInfo); });
  UserDefaults d(file);
  d.setInteger(1, "version");
  ASSERT_TRUE(d.synchronize());
  for (int run = 1; run <= 2; ++run) {
    SCOPED_TRACE(run);
    {
      ScopedFileSizeLimit limit(4096);
      d.setObject(Value(Data(64 * 1024, uint8_t(run))), "blob");
      d.synchronizeInBackground();
      d.waitForBackgroundSaves();
      d.setInteger(1 + run, "version");
      d.synchronizeInBackground();
      d.waitForBackgroundSaves();
      EXPECT_FALSE(d.synchronize());
    }
    ASSERT_TRUE(testsupport::drainMainQueue());
    ASSERT_EQ(told.size(), size_t(run)) << "told once per run of failures";
    EXPECT_EQ(told.back().at("path"), Value(file.string()));
    EXPECT_NE(told.back().at("reason").stringValue().find("File too large"), std::string::npos)
        << told.back().at("reason").stringValue();
    EXPECT_EQ(UserDefaults(file).integerForKey("version"), run) << "the older file stays whole";
    // Room again: the next save writes every change of the session.
    ASSERT_TRUE(d.synchronize());
    UserDefaults reloaded(file);
    EXPECT_EQ(reloaded.integerForKey("version"), 1 + run);
    EXPECT_EQ(reloaded.dataForKey("blob"), Data(64 * 1024, uint8_t(run)));
  }
}

}  // namespace
