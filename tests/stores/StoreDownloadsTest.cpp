#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <functional>
#include <map>
#include <vector>
#include <optional>
#include <set>
#include <string>
#include <thread>

#include "platform/LocalizedString.h"
#include "platform/net/HttpWorker.h"
#include "storage/RemovableImage.h"
#include "stores/StoreTestSupport.h"
#include "stores/download/StoreDownloads.h"
#include "stores/download/StoreFileNames.h"
#include "stores/net/DownloadHttpManager.h"
#include "support/ChildTest.h"
#include "support/TestSupport.h"
#include "support/Waits.h"

namespace {

TEST(StoreDownloads, AFinishedTransferIsStoredOrSaysWhyNot) {
  struct Case {
    const char* name;
    std::optional<platform::Error> error;
    bool delivered;
    std::string fileName;
    bool stored;
    std::optional<std::string> messageKey;
  };
  const platform::Error cancelled{platform::kHttpErrorDomain, platform::kHttpErrorCancelled, "", {}};
  const platform::Error noSpace{kPosixErrorDomain, kPosixErrorNoSpace, "", {}};
  const platform::Error lost{platform::kHttpErrorDomain, platform::kHttpErrorNetworkConnectionLost, "", {}};
  const platform::Error noHost{platform::kHttpErrorDomain, platform::kHttpErrorCannotConnectToHost, "", {}};
  const platform::Error notFound{DownloadHttpManagerErrorDomain, kDownloadErrorBadStatus, "", {{"HTTPStatusCode", 404}}};
  const platform::Error serverFault{DownloadHttpManagerErrorDomain, kDownloadErrorBadStatus, "", {{"HTTPStatusCode", 500}}};
  const Case cases[] = {
      {"delivered", std::nullopt, true, "1_1.flac", true, std::nullopt},
      {"cancelled", cancelled, false, "1_2.flac", false, std::nullopt},
      {"disk full", noSpace, false, "1_3.flac", false, "IDS_LBL_DIALOG_DEMO_DOWNLOAD_FAILED_STORAGE"},
      {"connection lost", lost, false, "1_4.flac", false, "IDS_LBL_DIALOG_DEMO_DOWNLOAD_FAILED"},
      {"store unreachable", noHost, false, "1_5.flac", false, "IDS_LBL_DIALOG_DEMO_DOWNLOAD_FAILED"},
      {"no such file at the store", notFound, false, "1_6.flac", false, "IDS_LBL_DIALOG_DEMO_DOWNLOAD_FAILED"},
      {"store fault", serverFault, false, "1_7.flac", false, "IDS_LBL_DIALOG_DEMO_DOWNLOAD_FAILED"},
      {"name leaving the folder", std::nullopt, true, "../escaped.flac", false, "IDS_LBL_DIALOG_DEMO_DOWNLOAD_FAILED"},
  };
  const auto root = testsupport::makeTempDir("downloads");
  const auto folder = root / "music";
  std::filesystem::create_directories(folder);
  StoreDownloads downloads{StoreFolder::Mora};
  auto ports = std::make_shared<storetest::FolderImportPorts>();
  downloads.setPorts(ports);
  downloads.setFolder(folder);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::optional<std::filesystem::path> file;
    if (c.delivered) {
      file = root / "transfer.part";
      testsupport::writeFile(*file, "bytes");
    }
    const StoreDownloads::Outcome outcome = downloads.store(file, c.error, c.fileName);
    EXPECT_EQ(outcome.stored, c.stored);
    EXPECT_EQ(outcome.messageKey, c.messageKey);
    EXPECT_EQ(downloads.existsDownloadedFile(c.fileName), c.stored);
  }
  EXPECT_FALSE(std::filesystem::exists(root / "escaped.flac"));
  EXPECT_EQ(ports->added(), (std::vector<std::string>{(folder / "1_1.flac").string()}));
  EXPECT_TRUE(downloads.removeDownloadedFile("1_1.flac").removed);
  EXPECT_FALSE(downloads.removeDownloadedFile("1_1.flac").removed);
  EXPECT_FALSE(downloads.removeDownloadedFile("../transfer.part").removed);
  EXPECT_EQ(ports->removed(), (std::vector<std::string>{(folder / "1_1.flac").string()}));
}

// A library folder on one file system with the transfers (a rename), on another (a copy beside
// the target, then a rename), or on FAT through FUSE (no links, no rename that refuses to
// replace). Skips with the reason where the machine has no such place.
class FinishedFilePlaces : public ::testing::TestWithParam<std::string> {
 protected:
  void SetUp() override {
    namespace fs = std::filesystem;
    if (GetParam() == "OneFileSystem") {
      folder = testsupport::makeTempDir("same") / "music";
    } else if (GetParam() == "TwoFileSystems") {
      char shm[] = "/dev/shm/orvalo-store-XXXXXX";
      struct stat here {}, there {};
      if (!::mkdtemp(shm)) GTEST_SKIP() << "no tmpfs in /dev/shm";
      shmFolder = shm;
      if (::stat(shm, &there) != 0 || ::stat(local.c_str(), &here) != 0 || here.st_dev == there.st_dev)
        GTEST_SKIP() << "/dev/shm is on the temporary folder's file system";
      folder = *shmFolder / "music";
    } else {
      if (const std::string why = RemovableImage::unavailableReason(RemovableImage::Kind::Fat32); !why.empty())
        GTEST_SKIP() << why;
      fat = std::make_unique<RemovableImage>(RemovableImage::Kind::Fat32, testsupport::makeTempDir("images") / "music.img",
                                             testsupport::makeTempDir("removable") / "MUSIC", 16u << 20);
      if (const std::string why = fat->mount(); !why.empty()) GTEST_SKIP() << "cannot mount a test volume here: " << why;
      folder = fat->mountPoint() / "Music";
      symlinks = false;
    }
    fs::create_directories(folder);
  }
  void TearDown() override {
    std::error_code ignored;
    if (shmFolder) std::filesystem::remove_all(*shmFolder, ignored);
  }

  const std::filesystem::path local = testsupport::makeTempDir("delivered");
  std::filesystem::path folder;
  bool symlinks = true;
  std::optional<std::filesystem::path> shmFolder;
  std::unique_ptr<RemovableImage> fat;
};

// The last step of a download replaces nothing it did not make: a file that took the track's name
// while it came stays (the track is reported as already there), as does a file of the user's
// named like the copy a move across file systems once made.
TEST_P(FinishedFilePlaces, AFinishedFileReplacesNothingItDidNotMake) {
  namespace fs = std::filesystem;
  StoreDownloads downloads{StoreFolder::Ototoy};
  auto ports = std::make_shared<storetest::FolderImportPorts>();
  downloads.setPorts(ports);
  downloads.setFolder(folder);
  const fs::path delivered = local / "download-AbCdEf";
  auto deliver = [&](const std::string& fileName) {
    testsupport::writeFile(delivered, "new file");
    return downloads.store(delivered, std::nullopt, fileName);
  };
  // Free, beside a file of the user's with the name a copy once had.
  testsupport::writeFile(folder / "1.flac.part", "mine");
  StoreDownloads::Outcome outcome = deliver("1.flac");
  EXPECT_TRUE(outcome.stored);
  EXPECT_EQ(testsupport::readFile(folder / "1.flac"), "new file");
  EXPECT_EQ(testsupport::readFile(folder / "1.flac.part"), "mine");
  EXPECT_FALSE(fs::exists(delivered));
  // Taken by a file, or by a link to one that is not there.
  std::vector<std::string> taken = {"2.flac"};
  testsupport::writeFile(folder / "2.flac", "mine");
  if (symlinks) {
    fs::create_symlink(folder / "nowhere.flac", folder / "3.flac");
    taken.push_back("3.flac");
  }
  for (const std::string& name : taken) {
    SCOPED_TRACE(name);
    outcome = deliver(name);
    EXPECT_FALSE(outcome.stored);
    EXPECT_EQ(outcome.messageKey, std::optional<std::string>("IDS_LBL_DIALOG_DEMO_DOWNLOAD_ALREADY"));
  }
  EXPECT_EQ(testsupport::readFile(folder / "2.flac"), "mine");
  EXPECT_EQ(fs::is_symlink(folder / "3.flac"), symlinks);
  std::set<std::string> expected = {"1.flac", "1.flac.part", "2.flac"};
  if (symlinks) expected.insert("3.flac");
  EXPECT_EQ(testsupport::namesIn(folder), expected);
  EXPECT_EQ(ports->added(), (std::vector<std::string>{(folder / "1.flac").string()}));
}

INSTANTIATE_TEST_SUITE_P(EachFileSystem, FinishedFilePlaces,
                         ::testing::Values("OneFileSystem", "TwoFileSystems", "Fat"),
                         [](const ::testing::TestParamInfo<std::string>& info) { return info.param; });

// ---- Copies a killed download left ------------------------------------------------------

constexpr const char* kCopyChildVariable = "ORVALO_STORE_COPY_CHILD";
// What a copy holds when its process is killed: within a pipe's buffer, so the test feeds it
// before the child reads.
constexpr size_t kCopiedBeforeTheKill = 40000;

// The names in `folder` that start as a copy's does.
std::set<std::string> copyNamesIn(const std::filesystem::path& folder) {
  std::set<std::string> names;
  for (const std::string& name : testsupport::namesIn(folder))
    if (name.rfind(StoreFileNames::kCopyPrefix, 0) == 0) names.insert(name);
  return names;
}

// A copy in `folder` other than those in `known` holding `bytes` bytes; empty while none does.
std::string copyHolding(const std::filesystem::path& folder, size_t bytes, const std::set<std::string>& known = {}) {
  for (const std::string& name : copyNamesIn(folder)) {
    std::error_code ec;
    if (!known.count(name) && std::filesystem::file_size(folder / name, ec) == bytes && !ec) return name;
  }
  return {};
}

// Waits for `done`; false only when the hang limit passed first.
bool waitForCopy(const std::function<bool()>& done) {
  const auto end = std::chrono::steady_clock::now() + testsupport::kHangLimit;
  while (!done()) {
    if (std::chrono::steady_clock::now() > end) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  return true;
}

// A pipe in the local temporary folder with the first `bytes` of a file fed into it: a move
// from it across file systems copies those and then waits for the rest (none comes until the
// feed is closed).
struct FedPipe {
  std::filesystem::path path;
  int feed = -1;
  FedPipe(const std::filesystem::path& where, size_t bytes) : path(where) {
    if (::mkfifo(path.c_str(), 0600) != 0) return;
    // Read and write: the open waits for no reader, and the bytes wait in the pipe for the child.
    feed = ::open(path.c_str(), O_RDWR | O_CLOEXEC);
    const std::string part(bytes, 'c');
    if (feed >= 0 && ::write(feed, part.data(), part.size()) != ssize_t(part.size())) close();
  }
  ~FedPipe() { close(); }
  void close() {
    if (feed >= 0) ::close(feed);
    feed = -1;
  }
};

class CopiedFilePlaces : public FinishedFilePlaces {};

// A download killed while its file is copied onto the library folder's file system leaves its
// copy behind; the next download removes it. A copy another process is making meanwhile stays,
// and so do the user's files named like copies (another name, a folder, a link).
TEST_P(CopiedFilePlaces, ACopyAKilledDownloadLeftGoesWithTheNextDownload) {
  namespace fs = std::filesystem;
  const fs::path pipes = testsupport::makeTempDir("pipes");
  testsupport::writeFile(folder / ".orvalo-copy-notes.txt", "mine");
  fs::create_directory(folder / ".orvalo-copy-Folder");
  std::set<std::string> users = {".orvalo-copy-notes.txt", ".orvalo-copy-Folder"};
  if (symlinks) {
    fs::create_symlink(local / "elsewhere.flac", folder / ".orvalo-copy-LinkAb");
    users.insert(".orvalo-copy-LinkAb");
  }
  StoreDownloads downloads{StoreFolder::Mora};
  downloads.setPorts(std::make_shared<storetest::FolderImportPorts>());
  downloads.setFolder(folder);

  FedPipe livePipe(pipes / "live", kCopiedBeforeTheKill), killedPipe(pipes / "killed", kCopiedBeforeTheKill);
  ASSERT_GE(livePipe.feed, 0);
  ASSERT_GE(killedPipe.feed, 0);
  std::string liveCopy, killedCopy;
  std::optional<StoreDownloads::Outcome> next;
  std::set<std::string> afterNext;
  const testsupport::ChildEnd live = testsupport::runTestInChild(
      "StoreCopyChild.Moves", {std::string(kCopyChildVariable) + "=finish|" + livePipe.path.string() + "|" + (folder / "live.flac").string()},
      [&](int) {
        // This copy is under way (held, waiting for the rest) while a download is killed at its
        // copy and the next one moves its file.
        if (waitForCopy([&] { return !(liveCopy = copyHolding(folder, kCopiedBeforeTheKill)).empty(); })) {
          const testsupport::ChildEnd killed = testsupport::runTestInChild(
              "StoreCopyChild.Moves",
              {std::string(kCopyChildVariable) + "=kill|" + killedPipe.path.string() + "|" + (folder / "killed.flac").string()});
          EXPECT_EQ(killed.status, 128 + SIGKILL) << killed.output;
          killedCopy = copyHolding(folder, kCopiedBeforeTheKill, {liveCopy});
          const fs::path delivered = local / "download-AbCdEf";
          testsupport::writeFile(delivered, "next file");
          next = downloads.store(delivered, std::nullopt, "next.flac");
          afterNext = copyNamesIn(folder);
        }
        livePipe.close();  // the rest of the live file: nothing more
      });
  ASSERT_FALSE(liveCopy.empty()) << "the live copy never started: " << live.output;
  ASSERT_FALSE(killedCopy.empty()) << "the killed download left no copy";
  ASSERT_TRUE(next);
  EXPECT_TRUE(next->stored);
  EXPECT_EQ(testsupport::readFile(folder / "next.flac"), "next file");
  std::set<std::string> expected = users;
  expected.insert(liveCopy);
  EXPECT_EQ(afterNext, expected) << "the killed download's copy was " << killedCopy;
  // The live copy was not disturbed: its move ends as it would have.
  EXPECT_EQ(live.status, 0) << live.output;
  EXPECT_EQ(fs::file_size(folder / "live.flac"), kCopiedBeforeTheKill);
  EXPECT_EQ(copyNamesIn(folder), users);
  EXPECT_FALSE(fs::exists(folder / "killed.flac"));
}

INSTANTIATE_TEST_SUITE_P(AcrossFileSystems, CopiedFilePlaces, ::testing::Values("TwoFileSystems", "Fat"),
                         [](const ::testing::TestParamInfo<std::string>& info) { return info.param; });

// Run by the test above in a process of its own: "ROLE|PIPE|TARGET" moves the pipe's file to
// TARGET; as "kill", the process kills itself with SIGKILL once the copy holds what was fed.
TEST(StoreCopyChild, Moves) {
  const char* variable = std::getenv(kCopyChildVariable);
  if (!variable) GTEST_SKIP() << "only runs as the child of CopiedFilePlaces.ACopyAKilledDownloadLeft...";
  const std::string text = variable;
  const size_t first = text.find('|'), second = text.find('|', first + 1);
  ASSERT_NE(second, std::string::npos) << text;
  const std::string role = text.substr(0, first);
  const std::filesystem::path pipe = text.substr(first + 1, second - first - 1), target = text.substr(second + 1);
  if (role == "kill") {
    const std::set<std::string> before = copyNamesIn(target.parent_path());
    std::thread([folder = target.parent_path(), before] {
      waitForCopy([&] { return !copyHolding(folder, kCopiedBeforeTheKill, before).empty(); });
      ::kill(::getpid(), SIGKILL);
    }).detach();
  }
  int error = 0;
  EXPECT_TRUE(StoreFileNames::moveFile(pipe, target, &error)) << std::strerror(error);
}

// Storages as the test says they are: present or not, taking a file or refusing it (after
// receiving part of it, which it must not keep). What arrived is kept by name.
class ScriptedImportPorts final : public StoreImportPorts {
 public:
  int64_t location = kStoreImportLibrary;
  bool external = false, wireless = false, refuse = false;
  std::map<std::string, std::string> stored;  // "type/name" -> bytes
  std::vector<std::string> added, removed;
  int64_t importStorageLocation() override { return location; }
  bool isConnectedExternalStorage() override { return external; }
  bool isDiscoveredWirelessStorage() override { return wireless; }
  bool fileExistsOnExternalStorage(StoreFolder store, const std::string& name) override {
    return store == StoreFolder::EOrvalo && stored.count("1/" + name);
  }
  bool moveToStorage(StoreFolder store, const std::filesystem::path& file, int64_t type) override {
    if (store != StoreFolder::EOrvalo || refuse) return false;
    stored[std::to_string(type) + "/" + file.filename().string()] = testsupport::readFile(file);
    std::filesystem::remove(file);
    return true;
  }
  void libraryDidAddFiles(const std::vector<std::string>& paths) override { added.insert(added.end(), paths.begin(), paths.end()); }
  void libraryDidRemoveFile(const std::string& path) override { removed.push_back(path); }
};

TEST(StoreDownloads, AFinishedFileGoesWhereTheImportLocationSaysOrNowhere) {
  struct Case {
    const char* name;
    int64_t location;
    bool external, wireless, refuse;
    const char* storedAs;  // on a storage, else none
    bool intoLibrary;
    std::optional<std::string> messageKey;
  };
  const Case cases[] = {
      {"library", kStoreImportLibrary, true, true, false, nullptr, true, std::nullopt},
      {"external storage", kStoreImportExternal, true, true, false, "1/7_1.flac", false, std::nullopt},
      {"Wi-Fi storage", kStoreImportWireless, true, true, false, "2/7_1.flac", false, std::nullopt},
      {"external storage not connected", kStoreImportExternal, false, true, false, nullptr, true, std::nullopt},
      {"Wi-Fi storage not discovered", kStoreImportWireless, true, false, false, nullptr, true, std::nullopt},
      {"external storage refuses", kStoreImportExternal, true, false, true, nullptr, false,
       "IDS_LBL_DIALOG_DEMO_DOWNLOAD_FAILED"},
      {"Wi-Fi storage refuses", kStoreImportWireless, false, true, true, nullptr, false,
       "IDS_LBL_DIALOG_DEMO_DOWNLOAD_FAILED"},
  };
  int number = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto root = testsupport::makeTempDir("road" + std::to_string(++number));
    const auto folder = root / "Documents";
    std::filesystem::create_directories(folder);
    std::filesystem::create_directories(root / "tmp");
    storetest::ScopedEnv tmp("TMPDIR", (root / "tmp").string());
    auto ports = std::make_shared<ScriptedImportPorts>();
    ports->location = c.location;
    ports->external = c.external;
    ports->wireless = c.wireless;
    ports->refuse = c.refuse;
    StoreDownloads downloads{StoreFolder::EOrvalo};
    downloads.setPorts(ports);
    downloads.setFolder(folder);
    const auto delivered = root / "transfer.part";
    testsupport::writeFile(delivered, "track bytes");
    const StoreDownloads::Outcome outcome = downloads.store(delivered, std::nullopt, "7_1.flac");
    EXPECT_EQ(outcome.stored, c.storedAs != nullptr || c.intoLibrary);
    EXPECT_EQ(outcome.intoLibrary, c.intoLibrary);
    EXPECT_EQ(outcome.messageKey, c.messageKey);
    if (c.storedAs) EXPECT_EQ(ports->stored, (std::map<std::string, std::string>{{c.storedAs, "track bytes"}}));
    else EXPECT_TRUE(ports->stored.empty());
    EXPECT_EQ(testsupport::namesIn(folder).size(), c.intoLibrary ? 1u : 0u);
    EXPECT_EQ(ports->added.size(), c.intoLibrary ? 1u : 0u);
    // Nothing stays behind in the temporary folders, whatever happened.
    EXPECT_FALSE(std::filesystem::exists(delivered) && outcome.stored);
    for (const auto& entry : std::filesystem::recursive_directory_iterator(root / "tmp", std::filesystem::directory_options::none))
      EXPECT_TRUE(entry.is_directory()) << entry.path();
  }
}

TEST(StoreDownloads, RemovingAFileTellsTheLibraryAndWhetherAStorageCopyRemains) {
  const auto folder = testsupport::makeTempDir("Documents");
  auto ports = std::make_shared<ScriptedImportPorts>();
  ports->external = true;
  ports->stored["1/kept.flac"] = "copy";
  StoreDownloads downloads{StoreFolder::EOrvalo};
  downloads.setPorts(ports);
  downloads.setFolder(folder);
  testsupport::writeFile(folder / "kept.flac", "bytes");
  testsupport::writeFile(folder / "only.flac", "bytes");
  // A storage copy counts as downloaded; only the folder's copy stops a new download.
  EXPECT_TRUE(downloads.existsDownloadedFile("kept.flac"));
  const auto kept = downloads.removeDownloadedFile("kept.flac");
  EXPECT_TRUE(kept.removed);
  EXPECT_TRUE(kept.copyRemains);
  EXPECT_TRUE(downloads.existsDownloadedFile("kept.flac"));
  EXPECT_FALSE(downloads.existsInFolder("kept.flac"));
  const auto only = downloads.removeDownloadedFile("only.flac");
  EXPECT_TRUE(only.removed);
  EXPECT_FALSE(only.copyRemains);
  EXPECT_FALSE(downloads.existsDownloadedFile("only.flac"));
  EXPECT_EQ(ports->removed, (std::vector<std::string>{(folder / "kept.flac").string(), (folder / "only.flac").string()}));
}

// One transfer per track, and a few at a time: the others start in the order they were added as
// turns come free; one removed while it waits never starts.
TEST(StoreDownloads, TransfersTakeTurnsOnePerTrack) {
  StoreDownloads downloads{StoreFolder::Mora};
  EXPECT_EQ(StoreDownloads::downloadKey(12, 3), "12_3");
  std::vector<int64_t> started;
  auto add = [&](int64_t track) {
    return downloads.add(StoreDownloads::downloadKey(12, track), DownloadHttpManager::create(platform::HttpWorker::create()),
                         [&started, track] { started.push_back(track); });
  };
  for (int64_t track = 1; track <= 5; ++track) EXPECT_TRUE(add(track));
  EXPECT_FALSE(add(2));
  EXPECT_EQ(started, (std::vector<int64_t>{1, 2, 3}));
  EXPECT_EQ(downloads.runningCount(), StoreDownloads::kMaxRunning);
  EXPECT_EQ(downloads.running().size(), 5u);
  EXPECT_TRUE(downloads.isRunning("12_5"));
  downloads.remove("12_4");  // ended while waiting (a cancel)
  downloads.remove("12_2");
  EXPECT_EQ(started, (std::vector<int64_t>{1, 2, 3, 5}));
  EXPECT_FALSE(downloads.isRunning("12_4"));
  for (const char* key : {"12_1", "12_3", "12_5"}) downloads.remove(key);
  EXPECT_EQ(downloads.runningCount(), 0u);
  EXPECT_TRUE(downloads.running().empty());
  downloads.cancel("12_1");  // nothing runs: nothing happens
}

// A table that could not be read (no file, no descriptor left) is read again by a later call,
// not kept as an empty one that shows every key from then on.
TEST(StoreMessages, AStringTableThatCouldNotBeReadIsReadAgain) {
  const auto resources = testsupport::makeTempDir("resources");
  storetest::ScopedEnv env("ORVALO_RESOURCES", resources.string());
  platform::setPreferredLanguage("en");
  static int run = 0;  // tables read stay read: each run has one of its own
  const std::string table = "StoreTurns" + std::to_string(++run);
  EXPECT_EQ(platform::localizedString("IDS_X", table), "IDS_X");
  std::filesystem::create_directories(resources / "strings" / "en");
  testsupport::writeFile(resources / "strings" / "en" / (table + ".json"), R"({"IDS_X": "Text"})");
  EXPECT_EQ(platform::localizedString("IDS_X", table), "Text");
  platform::setPreferredLanguage("");
}

}  // namespace
