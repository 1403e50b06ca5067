// The demo songs: the catalogue made from the configured server, and one song's download into
// the library folder against the fake demo server, on a clock the test drives: what arrives
// whole and at its size is stored under the song's hidden name and handed to the library once;
// anything else leaves the folder as it was and says why.
#include <gtest/gtest.h>

#include <condition_variable>
#include <mutex>
#include <regex>
#include <string>
#include <vector>

#include "StoreTestSupport.h"
#include "fakes/ManualClock.h"
#include "fakes/stores/FakeDemoServer.h"
#include "platform/LocalizedString.h"
#include "platform/net/HttpWorker.h"
#include "stores/demo/DemoDownload.h"
#include "stores/demo/DemoSongs.h"
#include "stores/net/DownloadHttpManager.h"
#include "support/TestSupport.h"
#include "support/Waits.h"

namespace {

using namespace std::chrono_literals;

// Makes test content in which lost or shifted data shows. The factor 13 alone would repeat every
// 256 bytes; `i / 509` moves the pattern on by one each 509 bytes. Byte 256 is 13 * 256 = 3328,
// which masks to 0 like byte 0, but byte 512 is 6656 + 1, which masks to 1.
std::string songBytes(size_t bytes) {
  std::string out(bytes, '\0');
  for (size_t i = 0; i < bytes; ++i) out[i] = char((i * 13 + i / 509) & 0xFF);
  return out;
}

TEST(DemoSongs, FiveFilesOnTheConfiguredServerUnderHiddenNames) {
  // The names below are looked up through the localized strings, so the language is pinned rather
  // than taken from the machine.
  platform::setPreferredLanguage("en");
  // The base ends in a slash here and has none in the loopback case further down; the expected
  // addresses have a single slash at the join.
  const auto items = DemoSongs::demoItems(std::string("https://demo.example/"));
  ASSERT_EQ(items.size(), 5u);
  const char* urls[] = {"https://demo.example/music/when/44.1_16.m4a", "https://demo.example/music/when/48_24.flac",
                        "https://demo.example/music/when/192_24.flac", "https://demo.example/music/when/384_24.flac",
                        "https://demo.example/music/when/5.6_1.dsf"};
  const int64_t sizes[] = {6524434, 43649596, 129145973, 246490512, 249422113};
  const uint32_t rates[] = {44100, 48000, 192000, 384000, 5644800};
  const int32_t bits[] = {16, 24, 24, 24, 1};
  const char* extensions[] = {"m4a", "flac", "flac", "flac", "dsf"};
  std::set<std::string> names;
  // The arrays above and `kEntries` are matched by index, so a song that is added or moved needs
  // the same change in each of them.
  for (size_t i = 0; i < items.size(); ++i) {
    EXPECT_EQ(items[i]->downloadURL().string(), urls[i]);
    EXPECT_EQ(items[i]->fileSize(), sizes[i]);
    EXPECT_EQ(items[i]->samplingRate(), rates[i]);
    EXPECT_EQ(items[i]->bitCount(), bits[i]);
    EXPECT_EQ(items[i]->displayName(), platform::localizedString(DemoSongs::kEntries[i].displayNameKey));
    EXPECT_NE(items[i]->displayName(), DemoSongs::kEntries[i].displayNameKey) << "no text for the name";
    // regex_match must cover the whole name: the leading dot that hides the file, five groups of
    // upper-case hex digits (8-4-4-4-12), then the song's own extension.
    EXPECT_TRUE(std::regex_match(items[i]->fileName(),
                                 std::regex(std::string(R"(\.[0-9A-F]{8}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{12}\.)") +
                                            extensions[i])))
        << items[i]->fileName();
    names.insert(items[i]->fileName());
  }
  // The set drops duplicates, so five entries mean five distinct names; two songs sharing a name
  // would land on the same file in the library folder.
  EXPECT_EQ(names.size(), 5u);
  // No server set, or one the transport would refuse: nothing to download.
  for (const char* base : {"", "http://demo.example", "ftp://demo.example", "file:///tmp"})
    EXPECT_TRUE(DemoSongs::demoItems(std::string(base)).empty()) << base;
  EXPECT_TRUE(DemoSongs::demoItems(std::nullopt).empty());
  // Plain http is taken for the loopback address though it was refused for a named host above; the
  // download tests depend on this kind of address for a local server.
  EXPECT_EQ(DemoSongs::demoItems(std::string("http://127.0.0.1:8080")).size(), 5u);

  storetest::ScopedEnv unset("ORVALO_DEMO_BASE_URL", "");
  // Without an argument the server comes from the surroundings. An empty variable and a fresh
  // configuration folder keep the settings of the machine running the test out of the result.
  storetest::ScopedEnv config("XDG_CONFIG_HOME", testsupport::makeTempDir("demo-config").string());
  EXPECT_TRUE(DemoSongs::demoItems().empty());
  // Set inside the scope of the empty value: locals are destroyed in reverse order, so this one
  // ends before the one it covers.
  storetest::ScopedEnv set("ORVALO_DEMO_BASE_URL", "https://songs.example/");
  ASSERT_EQ(DemoSongs::demoItems().size(), 5u);
  EXPECT_EQ(DemoSongs::demoItems()[1]->downloadURL().string(), "https://songs.example/music/when/48_24.flac");
}

// What one download reported.
struct Report {
  // Guards the fields below: the download's callbacks write them while the test's thread waits and
  // reads.
  std::mutex mutex;
  std::condition_variable changed;
  std::vector<std::pair<int64_t, int64_t>> progress;
  // One inner list per call to the library, so a second hand-over would show as a second entry
  // even with the same path.
  std::vector<std::vector<std::string>> added;
  // Empty until the download ends; its presence is what `wait` takes as the end, for success and
  // failure alike.
  std::optional<std::string> key;

  // The condition is checked before sleeping, so an end that came before the call is not missed.
  // False means the hang limit passed without an end.
  bool wait() {
    std::unique_lock lock(mutex);
    return changed.wait_for(lock, testsupport::kHangLimit, [&] { return key.has_value(); });
  }
  // Looks at the latest report only, which is enough as long as the written count does not go
  // back.
  bool waitForProgress(int64_t bytes) {
    std::unique_lock lock(mutex);
    return changed.wait_for(lock, testsupport::kHangLimit,
                            [&] { return !progress.empty() && progress.back().first >= bytes; });
  }
};

class DemoDownloadTest : public ::testing::Test {
 protected:
  static constexpr const char* kPath = "/music/when/48_24.flac";
  static constexpr size_t kSize = 300000;

  void SetUp() override {
    folder_ = testsupport::makeTempDir("demo-library");
    temporary_ = testsupport::makeTempDir("demo-temporary");
  }
  // `size` is what the catalogue claims for the song; it does not change what the server sends.
  OvDemoItem item(int64_t size = kSize) const {
    return OvDemoItem("FLAC 24bit/48kHz", "0.3MB", ".A81F64C9-2D37-4B05-8E6A-C4F29B7013E2.flac", size, 48000, 24,
                      platform::Url::parse(server_.baseUrl() + kPath));
  }
  // The callbacks hold `report` by reference, so it must outlive the download's last callback; the
  // tests wait for the key before they leave its scope.
  std::shared_ptr<DemoDownload> start(const OvDemoItem& song, Report& report) {
    DemoDownload::Environment environment;
    environment.folder = folder_;
    environment.worker = worker_;
    environment.temporaryFolder = temporary_;
    // No notify here, as no wait looks at `added`. The tests read it as soon as the key is there,
    // so the library has to be told before the completion callback runs.
    environment.libraryDidAddFiles = [&report](const std::vector<std::string>& paths) {
      std::lock_guard lock(report.mutex);
      report.added.push_back(paths);
    };
    return DemoDownload::start(
        song, environment,
        [&report](int64_t written, int64_t expected) {
          std::lock_guard lock(report.mutex);
          report.progress.emplace_back(written, expected);
          report.changed.notify_all();
        },
        [&report](const std::string& key) {
          // Notifying under the lock keeps the waiting test from returning, and its Report from
          // going away, while `notify_all` is still using it.
          std::lock_guard lock(report.mutex);
          report.key = key;
          report.changed.notify_all();
        });
  }

  FakeDemoServer server_;
  ManualClock clock_;
  // Declared after `clock_` because members are initialised in order and the worker is created
  // with the clock; in reverse, the worker handle is released before the clock is destroyed.
  std::shared_ptr<platform::HttpWorker> worker_ = platform::HttpWorker::create(clock_);
  std::filesystem::path folder_, temporary_;
};

TEST_F(DemoDownloadTest, StoresOnlyAWholeFileOfTheSongsSize) {
  const std::string song = songBytes(kSize);
  struct Case {
    const char* name;
    std::optional<fakehttp::Response> answer;  // none: the file
    int64_t expectedSize;
    const char* key;
  };
  // Starts from the good 200 answer with the whole song and applies one change, so a failing case
  // can be put down to that change alone.
  auto without = [&](std::function<void(fakehttp::Response&)> change) {
    fakehttp::Response r = fakehttp::Response::text(200, song, "audio/flac");
    change(r);
    return std::optional(r);
  };
  const std::vector<Case> cases = {
      {"the file", std::nullopt, kSize, kDemoDownloadFinishedKey},
      {"no length: the song's size stands for the total", without([](auto& r) { r.sendLength = false; }), kSize,
       kDemoDownloadFinishedKey},
      // A status other than the file's is one more failure.
      {"404 page", fakehttp::Response::text(404, "not here"), kSize, kDemoDownloadFailedKey},
      {"410 page", fakehttp::Response::text(410, "gone"), kSize, kDemoDownloadFailedKey},
      {"500 page", fakehttp::Response::text(500, "broken"), kSize, kDemoDownloadFailedKey},
      {"202", fakehttp::Response::text(202, "wait"), kSize, kDemoDownloadFailedKey},
      {"cut by a reset", without([](auto& r) { r.resetAt = kSize / 2; }), kSize, kDemoDownloadFailedKey},
      {"whole body of another size", fakehttp::Response::text(200, song.substr(0, kSize - 1)), kSize,
       kDemoDownloadFailedKey},
      {"another size without a length", without([](auto& r) {
         // The body is 299999 bytes and no length is announced, so the transfer itself ends
         // normally; only the comparison with the song's 300000 can tell that a byte is missing.
         r.body.pop_back();
         r.sendLength = false;
       }),
       kSize, kDemoDownloadFailedKey},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A fresh folder for each case, so that a file stored by an earlier one cannot pass for this
    // one's result.
    std::filesystem::remove_all(folder_);
    std::filesystem::create_directories(folder_);
    server_.setFile(kPath, song);
    // The real file is set in every case; a scripted answer takes its place for this path.
    if (c.answer) server_.scriptResponse(kPath, *c.answer);
    Report report;
    const OvDemoItem song1 = item(c.expectedSize);
    auto download = start(song1, report);
    ASSERT_TRUE(download);
    ASSERT_TRUE(report.wait());
    std::lock_guard lock(report.mutex);
    EXPECT_EQ(*report.key, c.key);
    const auto target = folder_ / song1.fileName();
    // Made a std::string so that the text is compared and not two pointers.
    if (std::string(c.key) == kDemoDownloadFinishedKey) {
      EXPECT_EQ(testsupport::readFile(target), song);
      ASSERT_EQ(report.added.size(), 1u);
      EXPECT_EQ(report.added[0], std::vector<std::string>{target.string()});
      ASSERT_FALSE(report.progress.empty());
      // Equal neighbours are allowed: a report may repeat a count but not fall back.
      for (size_t i = 1; i < report.progress.size(); ++i) EXPECT_GE(report.progress[i].first, report.progress[i - 1].first);
      // The last report is (300000, 300000), also when the server sent no length and the total
      // came from the song.
      EXPECT_EQ(report.progress.back(), std::make_pair(int64_t(kSize), int64_t(kSize)));
    } else {
      EXPECT_TRUE(testsupport::namesIn(folder_).empty());
      EXPECT_TRUE(report.added.empty());
    }
  }
  // The transfer's own files are gone after each end.
  EXPECT_TRUE(storetest::runUntil(clock_, [&] { return testsupport::namesIn(temporary_).empty(); }));
}

// A server that stops sending mid-file: the transfer's idle time-out runs on the test's clock.
TEST_F(DemoDownloadTest, AStalledServerTimesOutOnTheClock) {
  fakehttp::Response stalled = fakehttp::Response::text(200, songBytes(kSize), "audio/flac");
  // The server sends 100000 of the 300000 bytes and then goes quiet with the connection open, so
  // neither an end nor an error comes from the network.
  stalled.stallAt = kSize / 3;
  server_.scriptResponse(kPath, stalled);
  Report report;
  auto download = start(item(), report);
  ASSERT_TRUE(server_.server().waitForStalls(1, testsupport::kHangLimit));
  // The client holds what was sent before the clock moves: the idle time counts from there.
  ASSERT_TRUE(report.waitForProgress(kSize / 3));
  {
    // The lock has its own block because `wait` below and the completion callback take the same
    // mutex.
    std::lock_guard lock(report.mutex);
    EXPECT_FALSE(report.key);
  }
  // One second past the idle limit, moved by hand, so the test does not sit through the real
  // time-out.
  clock_.advance(DownloadHttpManager::kPlainTimeout + 1s);
  ASSERT_TRUE(report.wait());
  // Only after the end was reported: let go earlier, the rest of the song could arrive and the
  // download could finish instead of timing out.
  server_.server().releaseStalls();
  EXPECT_EQ(*report.key, kDemoDownloadFailedKey);
  EXPECT_TRUE(testsupport::namesIn(folder_).empty());
}

// The completion step's reasons, the device-full case included.
TEST(DemoDownloadFinish, SaysWhyAndKeepsTheFolderAsItWas) {
  const auto folder = testsupport::makeTempDir("demo-finish");
  const auto delivered = testsupport::makeTempDir("demo-delivered") / "download-1";
  // The size of 4 is that of the "new!" written below, so the deliveries pass the size check and
  // each result depends on the folder alone.
  const OvDemoItem song("AAC", "1B", ".5D0C3A52-8E4B-4F7A-9C21-3B6E1F0A7D41.m4a", 4, 44100, 16,
                        platform::Url::parse("https://demo.example/music/when/44.1_16.m4a"));
  int libraryCalls = 0;
  auto library = [&](const std::vector<std::string>&) { ++libraryCalls; };
  const platform::Error noSpace{kPosixErrorDomain, kPosixErrorNoSpace, "full", {}};
  const platform::Error lost{platform::kHttpErrorDomain, platform::kHttpErrorNetworkConnectionLost, "lost", {}};
  // A full device is the one transfer error here with a key of its own; the connection errors that
  // follow share the general failure.
  EXPECT_EQ(DemoDownload::finish(song, std::nullopt, noSpace, folder, library), kDemoDownloadNoSpaceKey);
  EXPECT_EQ(DemoDownload::finish(song, std::nullopt, lost, folder, library), kDemoDownloadFailedKey);
  for (const long code : {platform::kHttpErrorCannotFindHost, platform::kHttpErrorCannotConnectToHost}) {
    const platform::Error unreachable{platform::kHttpErrorDomain, code, "unreachable", {}};
    EXPECT_EQ(DemoDownload::finish(song, std::nullopt, unreachable, folder, library), kDemoDownloadFailedKey);
  }
  // Neither a file nor an error still counts as a failure, not as a finished song.
  EXPECT_EQ(DemoDownload::finish(song, std::nullopt, std::nullopt, folder, library), kDemoDownloadFailedKey);
  EXPECT_EQ(libraryCalls, 0);
  EXPECT_TRUE(testsupport::namesIn(folder).empty());

  // A file that took the hidden name while the song came gives way to the whole song received.
  testsupport::writeFile(folder / song.fileName(), "old");
  testsupport::writeFile(delivered, "new!");
  EXPECT_EQ(DemoDownload::finish(song, delivered, std::nullopt, folder, library), kDemoDownloadFinishedKey);
  EXPECT_EQ(testsupport::readFile(folder / song.fileName()), "new!");
  // The delivered file is moved, not copied, so nothing stays behind in the temporary place.
  EXPECT_FALSE(std::filesystem::exists(delivered));
  EXPECT_EQ(libraryCalls, 1);
  // A folder at the name is never removed.
  std::filesystem::remove(folder / song.fileName());
  std::filesystem::create_directories(folder / song.fileName());
  testsupport::writeFile(delivered, "new!");
  EXPECT_EQ(DemoDownload::finish(song, delivered, std::nullopt, folder, library), kDemoDownloadAlreadyKey);
  EXPECT_TRUE(std::filesystem::is_directory(folder / song.fileName()));
  // Still 1 from the successful step above: the counter runs through the whole test, so each later
  // check shows that no further call was made.
  EXPECT_EQ(libraryCalls, 1);
  // This call removes a directory only when it is empty, so it also relies on `finish` having put
  // nothing inside.
  std::filesystem::remove(folder / song.fileName());
  std::filesystem::remove(delivered);
  // A library folder that is gone: the move fails and nothing is added.
  testsupport::writeFile(delivered, "new!");
  // "gone" was never created, and `finish` is expected to report the failure rather than make the
  // folder.
  EXPECT_EQ(DemoDownload::finish(song, delivered, std::nullopt, folder / "gone", library), kDemoDownloadFailedKey);
  EXPECT_EQ(libraryCalls, 1);
}

}  // namespace
