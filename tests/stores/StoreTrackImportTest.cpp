// Purchased tracks arriving where the import location sends them, against the fake stores and
// the real places: the imported library (a database built from the files), a FAT32 image
// mounted through FUSE as the external storage, and the fake Wi-Fi storage device. Whatever
// happens to a transfer, every place holds whole files only and the library equals its folder.
#include <gtest/gtest.h>

#include <atomic>
#include <map>
#include <memory>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "fakes/stores/FakeEOrvaloStore.h"
#include "fakes/stores/FakeMoraStore.h"
#include "library/build/DocumentDataManager.h"
#include "library/db/DatabaseManager.h"
#include "library/metadata/TagFixtures.h"
#include "platform/LocalizedString.h"
#include "platform/Paths.h"
#include "storage/RemovableImage.h"
#include "storage/VolumeFixture.h"
#include "storage/WirelessFixture.h"
#include "storage/facade/OvFileManager.h"
#include "storage/manager/AppStorageFileManager.h"
#include "storage/manager/WirelessStorageSession.h"
#include "storage/removable/OvExternalStorageFileHandle.h"
#include "storage/wireless/OvWirelessStorageFileManager.h"
#include "stores/StoreTestSupport.h"
#include "stores/account/StoreAccounts.h"
#include "stores/download/AppStoreImportPorts.h"
#include "stores/eorvalo/EOrvaloManager.h"
#include "stores/mora/MoraManager.h"
#include "support/TestSupport.h"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using storetest::EventLog;

// The fake store is built with these three values, and the client must present the same ones: the
// token through ORVALO_MORA_CLIENT_TOKEN, the mail and password through moraSignin in SetUp.
// Change one side and the sign-in check there fails.
const std::string kImportToken = "0123456789abcdef0123456789abcdef0123456789abcdef0123456789abcdef";
const std::string kImportMail = "buyer@example.com";
const std::string kImportPassword = "secret";

// One delegate serves both clients. It turns callbacks into log lines that the tests count by
// prefix, such as "finish 7001_" for the finished tracks of purchase 7001, and keeps byte counts
// apart in `progress`, so progress events do not crowd the log.
class ImportDelegate : public MoraManagerDelegate, public EOrvaloManagerDelegate {
 public:
  EventLog log;
  // Guards the writes to `progress` and to the two counters below; the log has its own lock. The
  // tests read these members without it, once the client has been waited idle.
  std::mutex mutex;
  std::map<std::string, std::vector<int64_t>> progress;  // "purchase_track" -> bytes written, in order
  void record(int64_t p, int64_t t, int64_t size) {
    std::lock_guard lock(mutex);
    progress[std::to_string(p) + "_" + std::to_string(t)].push_back(size);
  }
  void downloadProgress(int64_t p, int64_t t, int64_t size, int64_t) override { record(p, t, size); }
  // record() takes and releases the same mutex, which is not recursive, so the lock here has to
  // come after that call has returned.
  void downloadProgress(int64_t p, int64_t t, int64_t size, int64_t, bool isAlbum) override {
    record(p, t, size);
    std::lock_guard lock(mutex);
    (isAlbum ? albumProgress : listProgress)++;
  }
  // Counts of progress events by the isAlbum flag. The e-onkyo-style totals are checked against
  // the number of sizes recorded under the matching keys.
  size_t albumProgress = 0, listProgress = 0;
  void downloadDidCancel(int64_t p, int64_t t) override { log.add("cancel " + std::to_string(p) + "_" + std::to_string(t)); }
  void downloadDidFinish(int64_t p, int64_t t) override { log.add("finish " + std::to_string(p) + "_" + std::to_string(t)); }
  void downloadDidFinish(int64_t p, int64_t t, bool) override { log.add("finish " + std::to_string(p) + "_" + std::to_string(t)); }
  void eOrvaloDownloadDidFinish(int64_t p, int64_t t) override { log.add("finish " + std::to_string(p) + "_" + std::to_string(t)); }
  void moraDidPurchaseHitory() override { log.add("history"); }
  void moraDidRedownloadRequest(const nlohmann::json&) override { log.add("redownload"); }
  void moraDidSignin(const std::optional<std::string>& code) override { log.add("signin " + code.value_or("nil")); }
  // The full message goes into the line, so a test can compare it with the localized text and not
  // merely see that some error came.
  void moraResultError(const std::string& message) override { log.add("error " + message); }
  void eOrvaloResultError(const std::string& message) override { log.add("error " + message); }
  void downloadAllCancel(int64_t p) override { log.add("allCancel " + std::to_string(p)); }
};

// A FLAC file the library reads (stream information and tags), padded to `bytes`.
std::string taggedFlac(const std::string& title, const std::string& album, size_t bytes) {
  using namespace tagfixtures;
  Bytes head = flacFile({{0, flacStreamInfo(96000, 2, 24, 96000 * 2)},
                         {4, flacVorbisComment({"TITLE=" + title, "ARTIST=Artist", "ALBUM=" + album})}});
  std::string out(head.begin(), head.end());
  // The last block becomes a padding block that fills the file up.
  const size_t padding = bytes > out.size() + 4 ? bytes - out.size() - 4 : 0;
  // A FLAC metadata block starts with a flag-and-type byte and a 24-bit big-endian length, which
  // counts the body without these four bytes. With a 200-byte head and `bytes` of 60000, the
  // padding is 59796, written as 00 E9 94, and the total is 200 + 4 + 59796 = 60000. When the head
  // leaves no room, the padding is empty and the file comes out longer than `bytes`.
  std::string block(4 + padding, '\0');
  // 0x80 marks the last metadata block and 1 is the padding type.
  block[0] = char(0x80 | 1);
  block[1] = char((padding >> 16) & 0xFF);
  block[2] = char((padding >> 8) & 0xFF);
  block[3] = char(padding & 0xFF);
  // Clear the last-block flag of the tags block: it is the byte after the stream information.
  const size_t tagsHeader = 4 + 4 + 34;
  // With the flag left on, a reader would stop its metadata at the tags and take the padding block
  // for audio frames.
  out[tagsHeader] = char(uint8_t(out[tagsHeader]) & 0x7F);
  return out + block;
}

// Wires a real client, library and storage manager to fakes. MoraManager fetches from the fake
// store and hands finished files to AppStoreImportPorts, which asks `location` where they go. A
// test sets `location`, then calls list(), download() and waitForEnd() in that order, and last
// compares the folders, the song table and the store's reports.
class StoreTrackImport : public WirelessFixture {
 protected:
  void SetUp() override {
    // This check precedes the base SetUp, so a machine without the tool builds nothing. googletest
    // still runs TearDown after a skip, which therefore has to cope with pointers that were not
    // filled.
    if (!testsupport::haveProgram("sqlite3")) GTEST_SKIP() << "the sqlite3 tool reads the library here";
    WirelessFixture::SetUp();
    platform::setPreferredLanguage("en");
    session = std::make_unique<OvWirelessStorageFileManagerInitializer>(*wrapper, 100ms);
    // The callback that receives a duration returns at once, so no real time passes in it.
    files = std::make_unique<OvWirelessStorageFileManager>(*session, [](std::chrono::milliseconds) {});
    OvFileManager& facade = OvFileManager::defaultManager();
    // The facade is one object for the whole process, while `files` belongs to this fixture. The
    // empty deleter lends the object without giving up ownership, so TearDown has to detach it
    // from the facade before resetting `files`.
    facade.setWirelessStorage(std::shared_ptr<IOvWirelessStorage>(files.get(), [](IOvWirelessStorage*) {}));
    facade.setWirelessStorageTopURL(OvWirelessStorageFileManager::URLForUserDirectory());
    keeper.keeper.setSupportedProtocols({"any"});
    OvRegisterExternalStorageByteStreams(keeper.keeper);
    AppStorageFileManager::Ports ports;
    ports.keeper = &keeper.keeper;
    ports.wireless = std::make_shared<WirelessStorageSession>(*files);
    storage = std::make_shared<AppStorageFileManager>(ports);

    docs = testsupport::makeTempDir("Documents");
    db = std::make_unique<DatabaseManager>(docs, DatabaseManager::templatePath());
    DocumentLibraryConfig config;
    config.rootFolder = docs;
    config.database = db.get();
    library = std::make_unique<DocumentDataManager>(config);
    AppStoreImportPorts::Parts parts;
    // The place is read through the callback when asked for, so a test can change `location` after
    // SetUp, even between two downloads.
    parts.location = [this] { return location.load(); };
    parts.storage = storage;
    parts.library = library.get();
    importPorts = std::make_shared<AppStoreImportPorts>(parts);

    mora = std::make_unique<MoraManager>();
    // The worker was created with the same ManualClock the client gets next, so moving that one
    // clock drives both.
    mora->setHttpWorker(worker);
    mora->setClock(clock);
    mora->setReachabilityStatus([] { return 1; });
    mora->setDownloadFolder(docs);
    mora->setImportPorts(importPorts);
    mora->setDelegate(&delegate);
    mora->moraSignin(kImportMail, kImportPassword);
    // Waits for a sign-in answer of any kind, then checks its code. A refused sign-in thus fails
    // with a clear count instead of running into the time limit.
    ASSERT_TRUE(waitFor([&] { return delegate.log.countPrefix("signin ") == 1; }));
    ASSERT_EQ(delegate.log.count("signin SM0301000"), 1u);
  }
  void TearDown() override {
    // The order follows who uses whom. The client goes first, since it calls into the ports; the
    // volume is withdrawn before its image is destroyed; the facade lets go of `files` before they
    // are; `files` refers to `session`, and `library` holds a plain pointer to `db`, so each user
    // goes before what it uses.
    mora.reset();
    storage.reset();
    keeper.setVolumes({});
    fat.reset();
    OvFileManager::defaultManager().setWirelessStorage(nullptr);
    OvFileManager::defaultManager().setWirelessStorageTopURL({});
    files.reset();
    session.reset();
    library.reset();
    db.reset();
    WirelessFixture::TearDown();
  }

  // Mounts a fresh FAT32 image as the external storage; false with the reason when this
  // machine cannot.
  bool mountFat(uint64_t bytes = 64u << 20) {
    // An empty string means that the image can be used; any other text is the reason, kept in
    // skipWhy for the caller's GTEST_SKIP. The default size is 64 << 20, or 67108864 bytes.
    if (const std::string why = RemovableImage::unavailableReason(RemovableImage::Kind::Fat32); !why.empty()) {
      skipWhy = why;
      return false;
    }
    fat = std::make_unique<RemovableImage>(RemovableImage::Kind::Fat32, testsupport::makeTempDir("images") / "stick.img",
                                           testsupport::makeTempDir("removable") / "STICK", bytes);
    if (const std::string why = fat->mount(); !why.empty()) {
      skipWhy = "cannot mount a test volume here: " + why;
      return false;
    }
    keeper.setVolumes({folderVolume(fat->mountPoint(), "STICK", 1)});
    // The keeper runs on its own manual scheduler, apart from the client's clock, so the volume
    // change has to be given its time here before the connection is asked about.
    keeper.scheduler->advance(300ms);
    return storage->isConnectedExternalStorage();
  }
  // The stick goes, and the desktop's notice of it has arrived.
  void pullStick() {
    // The image object stays alive after the unmount, so a test can mount the same stick again and
    // look at what was left on it.
    keeper.setVolumes({});
    keeper.scheduler->advance(300ms);
    fat->unmount();
  }
  void discover() { discoverWith(*session); }

  // This moves the client's clock to each scheduled call, so timeouts fire without real waiting.
  // Use waitHeld() while a transfer is meant to stay stalled.
  bool waitFor(const std::function<bool()>& done) { return storetest::runUntil(clock, done); }
  // Waits with the client's clock held: a stalled transfer does not time out meanwhile.
  static bool waitHeld(const std::function<bool()>& done) {
    return platform::RunLoop::main().runUntil(done, testsupport::kHangLimit);
  }

  // An album of `tracks` tagged tracks in March 2024, listed by the client.
  FakeMoraStore::Purchase album(int64_t id, int tracks, size_t bytes) {
    FakeMoraStore::Purchase p;
    p.purchaseId = id;
    p.year = 2024;
    p.month = 3;
    p.title = "Album " + std::to_string(id);
    p.artistName = "Artist";
    // The lengths differ by 101 bytes from track to track, so contents that got swapped would not
    // match. With `bytes` at 60000, track 1 has 60101 bytes and track 12 has 61212. The number id
    // * 100 + t, 700101 for track 1 of album 7001, is the one nameOf() rebuilds.
    for (int t = 1; t <= tracks; ++t)
      p.tracks.push_back({t, "Track " + std::to_string(t), id * 100 + t,
                          taggedFlac("Track " + std::to_string(t), p.title, bytes + size_t(t) * 101), {}});
    return p;
  }
  void list(const FakeMoraStore::Purchase& p) {
    store.addPurchase(p);
    mora->setRequestPurchasePeriodList({{p.year, p.month}});
    mora->moraPurchaseHistory(1);
    // Waits for both the record and an empty period list, because the record may appear while the
    // listing is still being worked through. A failed ASSERT leaves this helper, not the test that
    // called it.
    ASSERT_TRUE(waitFor([&] { return mora->purchase(p.purchaseId) != nullptr && mora->requestPurchasePeriodList().empty(); }));
    mora->waitUntilIdle();
  }
  // Re-download request, every track waiting, addresses with "now": the album's downloads start.
  void download(int64_t id) {
    // Clearing the log makes the counts of ends and errors start anew with this album. The fake
    // store's completion reports are not cleared and keep adding up over the test.
    delegate.log.clear();
    mora->moraRedownloadRequest(id, false);
    ASSERT_TRUE(waitFor([&] { return delegate.log.count("redownload") == 1; }));
    for (auto& [n, track] : mora->purchase(id)->trackDownloadProgressInfo()) track->setDownloadStatus(kPurchaseDownloadStatusWaiting);
    mora->moraGetDownloadURL(id, mora->purchase(id)->downloadUrlID(), true);
  }
  // A failed transfer also logs a "cancel " line, beside its "error " line, so the two prefixes
  // together cover success, failure and a cancel by the user.
  size_t ended() { return delegate.log.countPrefix("finish ") + delegate.log.countPrefix("cancel "); }
  // Waits until `tracks` transfers ended and the store heard of every delivery and failure.
  void waitForEnd(size_t tracks, size_t reports) {
    // The delegate event and the report to the store arrive separately, so both are waited for.
    // `tracks` counts from the last download() call, while `reports` is the total since the
    // fixture began: after an album with two deliveries, a single new track needs (1, 3).
    ASSERT_TRUE(waitFor([&] { return ended() >= tracks && store.completionReports().size() >= reports; }));
    mora->waitUntilIdle();
    platform::RunLoop::main().performDueTasks();  // error events come through the main queue
  }
  // Whatever went wrong, the library's folder, its songs and the temporary folder agree.
  void expectLibraryIs(const std::vector<FakeMoraStore::Track>& tracks, int64_t id) {
    // Pass the tracks that should be there, all of one purchase, since `id` goes into each name.
    // An empty list demands that the library has no track and no song, and `id` then plays no
    // part.
    std::set<std::string> names;
    std::vector<std::string> rows;
    for (const auto& track : tracks) {
      names.insert(nameOf(id, track.trackNo));
      rows.push_back("/" + nameOf(id, track.trackNo) + "|" + track.title);
      // Compared inside EXPECT_TRUE, so a mismatch prints the track number and not tens of
      // kilobytes of binary data.
      EXPECT_TRUE(testsupport::readFile(docs / nameOf(id, track.trackNo)) == track.content) << track.trackNo;
    }
    // songRows() comes ordered by path, so the expected rows are brought into order before the two
    // lists are compared.
    std::sort(rows.begin(), rows.end());
    EXPECT_EQ(libraryFiles(), names);
    EXPECT_EQ(songRows(), rows);
    EXPECT_TRUE(temporaryFiles().empty()) << testing::PrintToString(temporaryFiles());
  }
  // `from` skips the reports of earlier albums. The results are sorted because parallel transfers
  // may end in any order.
  std::vector<std::string> reportResults(size_t from = 0) {
    std::vector<std::string> results;
    const auto reports = store.completionReports();
    for (size_t i = from; i < reports.size(); ++i) results.push_back(reports[i].result);
    std::sort(results.begin(), results.end());
    return results;
  }
  // The middle argument has to follow the same id * 100 + track rule as album(), or the checks
  // would look for names the client does not write.
  static std::string nameOf(int64_t id, int64_t track) { return MoraManager::fileNameFromPurchase(id, id * 100 + track, 8); }

  // The store folder of each storage, where the storage manager keeps it: at the top.
  fs::path stickFolder(const char* store = "mora") const { return fat->mountPoint() / store; }
  fs::path deviceFolder(const char* store = "mora") const { return device / "SD" / store; }
  // "path|title" of every song row, by path, as the sqlite3 tool reads the database.
  std::vector<std::string> songRows() {
    int status = 0;
    // Reading through the separate sqlite3 program checks what is in the database file itself, not
    // what the library objects hold in memory. The error output joins the normal output, so a
    // failed query shows its message in the check below.
    const std::string out = testsupport::capture(
        "sqlite3 -bail '" + db->userDBPath().string() + "' 'SELECT path, title FROM tblSong ORDER BY path' 2>&1", &status);
    EXPECT_EQ(status, 0) << out;
    std::vector<std::string> rows;
    std::istringstream lines(out);
    for (std::string line; std::getline(lines, line);) rows.push_back(line);
    return rows;
  }
  // The audio files in the library folder (the database lives there too).
  std::set<std::string> libraryFiles() const {
    std::set<std::string> names;
    for (const std::string& name : testsupport::namesIn(docs))
      if (name.ends_with(".flac")) names.insert(name);
    return names;
  }
  // Track files and transfer parts left in the temporary folder.
  static std::vector<std::string> temporaryFiles() {
    std::vector<std::string> left;
    // With the error code, a missing folder or a failing step ends the walk quietly instead of
    // throwing, and what was found so far is returned.
    std::error_code ec;
    for (auto it = fs::recursive_directory_iterator(platform::Paths::temporary(), ec); !ec && it != fs::recursive_directory_iterator();
         it.increment(ec))
      if (it->is_regular_file() && (it->path().extension() == ".flac" || it->path().extension() == ".part"))
        left.push_back(it->path().filename().string());
    return left;
  }

  // A temporary folder of this test's own: the shared one also holds other processes' downloads,
  // which the checks for left-over files would count.
  storetest::ScopedEnv tmpdir{"TMPDIR", testsupport::makeTempDir("tmp").string()};
  // Members are built in the order written: the store has to exist before its address goes into
  // the environment, and the clock before the worker that takes it. Both variables are set by the
  // time SetUp creates the client.
  FakeMoraStore store{kImportToken, kImportMail, kImportPassword};
  storetest::ScopedEnv base{"ORVALO_MORA_BASE_URL", store.baseUrl()};
  storetest::ScopedEnv token{"ORVALO_MORA_CLIENT_TOKEN", kImportToken};
  ManualClock clock;
  std::shared_ptr<platform::HttpWorker> worker = platform::HttpWorker::create(clock);
  ImportDelegate delegate;
  // Keepers live to the end of the process (readers off the main thread may still hold one).
  static TestKeeper& retainedKeeper() {
    static std::vector<std::unique_ptr<TestKeeper>> keepers;
    // Each call adds a new keeper, so tests do not share volumes. The vector holds pointers, so
    // references handed out earlier stay valid when it grows.
    keepers.push_back(std::make_unique<TestKeeper>());
    return *keepers.back();
  }
  TestKeeper& keeper = retainedKeeper();
  std::unique_ptr<OvWirelessStorageFileManagerInitializer> session;
  std::unique_ptr<OvWirelessStorageFileManager> files;
  std::shared_ptr<AppStorageFileManager> storage;
  std::unique_ptr<RemovableImage> fat;
  std::string skipWhy;
  fs::path docs;
  std::unique_ptr<DatabaseManager> db;
  std::unique_ptr<DocumentDataManager> library;
  // Atomic because the ports may ask for the place on a thread other than the one the test sets it
  // from.
  std::atomic<int64_t> location{kStoreImportLibrary};
  std::shared_ptr<AppStoreImportPorts> importPorts;
  std::unique_ptr<MoraManager> mora;
};

// ---- An album into each place ------------------------------------------------------------

class StoreTrackImportPlaces : public StoreTrackImport, public ::testing::WithParamInterface<int64_t> {};

// Runs once for each place. The fixture is fresh, so the totals are exact: 12 tracks give 12 ends
// and 12 reports, and the expected files, songs and marks then depend on `location` alone.
TEST_P(StoreTrackImportPlaces, AnAlbumArrivesWholeInThePlaceAndTheStoreHearsOfEachFile) {
  location = GetParam();
  if (location == kStoreImportExternal && !mountFat()) GTEST_SKIP() << skipWhy;
  if (location == kStoreImportWireless) discover();
  const FakeMoraStore::Purchase p = album(7001, 12, 60000);
  list(p);
  download(p.purchaseId);
  waitForEnd(12, 12);
  EXPECT_EQ(delegate.log.countPrefix("finish 7001_"), 12u);
  EXPECT_EQ(delegate.log.countPrefix("error"), 0u);

  const fs::path place = location == kStoreImportLibrary    ? docs
                         : location == kStoreImportExternal ? stickFolder()
                                                            : deviceFolder();
  std::set<std::string> names;
  for (const auto& track : p.tracks) {
    const std::string name = nameOf(p.purchaseId, track.trackNo);
    names.insert(name);
    EXPECT_TRUE(testsupport::readFile(place / name) == track.content) << name;
    // Progress went up to the whole file, never back.
    const std::vector<int64_t> sizes = delegate.progress[std::to_string(p.purchaseId) + "_" + std::to_string(track.trackNo)];
    // Has to stop the test when no progress came, since back() on an empty vector below is
    // undefined.
    ASSERT_FALSE(sizes.empty()) << name;
    EXPECT_TRUE(std::is_sorted(sizes.begin(), sizes.end())) << name;
    EXPECT_EQ(sizes.back(), int64_t(track.content.size())) << name;
    // Only a file in the library carries the completion mark; any place counts as downloaded
    // but the Wi-Fi storage, which is not looked at.
    EXPECT_EQ(mora->purchase(p.purchaseId)->track(track.trackNo)->downloadComplete(), location == kStoreImportLibrary);
    EXPECT_EQ(mora->existsDownloadedFile(name), location != kStoreImportWireless) << name;
  }
  // The library folder also holds the database, so it is filtered to audio files. A storage folder
  // is compared by all its names, which would also show a stray transfer part.
  EXPECT_EQ(location == kStoreImportLibrary ? libraryFiles() : testsupport::namesIn(place), names);
  // The library holds exactly the library folder's files.
  std::vector<std::string> rows;
  // For the two storages `rows` stays empty, so the comparison below also proves that their files
  // added no song.
  if (location == kStoreImportLibrary)
    for (const auto& track : p.tracks) rows.push_back("/" + nameOf(p.purchaseId, track.trackNo) + "|" + track.title);
  std::sort(rows.begin(), rows.end());
  EXPECT_EQ(songRows(), rows);
  if (location != kStoreImportLibrary) {
    EXPECT_TRUE(libraryFiles().empty());
  }
  EXPECT_TRUE(temporaryFiles().empty()) << testing::PrintToString(temporaryFiles());
  // The store heard "2" once for each file.
  std::set<std::string> reported;
  for (const auto& report : store.completionReports()) {
    EXPECT_EQ(report.result, "2");
    // Collected as a set of addresses, so repeated reports of one file cannot stand in for another
    // that was not reported.
    reported.insert(report.fileUrl);
  }
  EXPECT_EQ(reported.size(), 12u);
}

// ---- Failures ----------------------------------------------------------------------------

fakehttp::Response faultOf(const std::function<void(fakehttp::Response&)>& change) {
  // Starts from a default response and lets the caller alter it, so the case tables can state just
  // the field that differs.
  fakehttp::Response response;
  change(response);
  return response;
}

// The stick and the Wi-Fi storage stay connected through all the cases, so each case also checks
// that the places it did not aim at stayed empty. Without a stick the other cases still run, and
// the test ends as skipped.
TEST_F(StoreTrackImport, ABrokenTransferLeavesNoFileAnywhereAndTellsTheUserAndTheStore) {
  const bool stick = mountFat();
  discover();
  const std::string failed = "error " + platform::localizedString("IDS_LBL_DIALOG_DEMO_DOWNLOAD_FAILED");
  struct Case {
    const char* name;
    int64_t location;
    fakehttp::Response response;
  };
  // The cases cover a wrong status, a connection cut while receiving and a wrong length. The cut
  // at 20000 falls well inside the track, which has 60000 + 101 = 60101 bytes.
  const Case cases[] = {
      {"202 body onto the stick", kStoreImportExternal, faultOf([](auto& r) { r.status = 202; })},
      {"cut body onto the stick", kStoreImportExternal, faultOf([](auto& r) { r.resetAt = 20000; })},
      {"202 body onto the Wi-Fi storage", kStoreImportWireless, faultOf([](auto& r) { r.status = 202; })},
      {"cut body onto the Wi-Fi storage", kStoreImportWireless, faultOf([](auto& r) { r.resetAt = 20000; })},
      {"202 body into the library", kStoreImportLibrary, faultOf([](auto& r) { r.status = 202; })},
      {"short body into the library", kStoreImportLibrary, faultOf([](auto& r) { r.lengthError = 10; })},
  };
  int64_t id = 7100;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    if (c.location == kStoreImportExternal && !stick) continue;
    location = c.location;
    // A new purchase for each case keeps file names and log keys apart: the first one run uses
    // 7101.
    FakeMoraStore::Purchase p = album(++id, 1, 60000);
    p.tracks[0].fault = c.response;
    list(p);
    const size_t reportsBefore = store.completionReports().size();
    download(id);
    // A failed transfer adds no report, so the old total is all there is to wait for. The check on
    // reportResults() then shows that none was added.
    waitForEnd(1, reportsBefore);
    EXPECT_EQ(delegate.log.count(failed), 1u);
    EXPECT_EQ(delegate.log.countPrefix("cancel "), 1u);
    EXPECT_EQ(delegate.log.countPrefix("finish"), 0u);
    EXPECT_EQ(reportResults(reportsBefore), std::vector<std::string>{}) << "the store hears only of files that arrived";
    EXPECT_FALSE(mora->purchase(id)->track(1)->downloadComplete());
    // The store folder may have been created before the transfer failed. An empty one is accepted;
    // a file in it is not.
    if (stick) {
      EXPECT_FALSE(fs::exists(stickFolder()) && !testsupport::namesIn(stickFolder()).empty());
    }
    EXPECT_FALSE(fs::exists(deviceFolder()) && !testsupport::namesIn(deviceFolder()).empty());
    expectLibraryIs({}, id);
  }
  if (!stick) GTEST_SKIP() << "the stick cases: " << skipWhy;
}

TEST_F(StoreTrackImport, AFullStickTakesTheTracksThatFitAndNoPartOfTheOthers) {
  // A small stick fills quickly.
  if (!mountFat(34u << 20)) GTEST_SKIP() << skipWhy;
  location = kStoreImportExternal;
  // Fill the stick, then free about 150 KB: room for two of four 60 KB tracks.
  const fs::path volume = fat->mountPoint();
  // Writes files named prefix0, prefix1 and so on until one cannot be stored whole, removes that
  // one, and returns how many remain. The limit of 1000 keeps the loop finite.
  auto fill = [&](const std::string& prefix, size_t bytes) {
    const std::string chunk(bytes, 'f');
    int made = 0;
    for (; made < 1000; ++made) {
      const fs::path filler = volume / (prefix + std::to_string(made));
      FILE* out = std::fopen(filler.c_str(), "wb");
      if (!out) break;
      const bool whole = std::fwrite(chunk.data(), 1, chunk.size(), out) == chunk.size();
      // fwrite may leave data in the stream's buffer, so a full volume can show up as late as
      // fclose. Both results count.
      if (std::fclose(out) != 0 || !whole) {
        fs::remove(filler);
        break;
      }
    }
    return made;
  };
  fill("big", 1u << 20);
  // The large files take most of the room and the small ones the rest. More than ten are required,
  // so that the nine removed next, small0 to small8, surely exist.
  ASSERT_GT(fill("small", 16u << 10), 10);
  // Frees 9 * 16384 = 147456 bytes. The tracks have 60101, 60202, 60303 and 60404 bytes, so the
  // first two need 120303 and the first three 180606. The checks accept one to three finished
  // tracks and derive the other numbers from the count that came out.
  for (int i = 0; i < 9; ++i) fs::remove(volume / ("small" + std::to_string(i)));
  const FakeMoraStore::Purchase p = album(7200, 4, 60000);
  list(p);
  download(p.purchaseId);
  // How many tracks will fit is not known beforehand, so no number of reports is asked for here;
  // the reports are checked against `finished` at the end.
  waitForEnd(4, 0);
  const size_t finished = delegate.log.countPrefix("finish 7200_");
  EXPECT_GE(finished, 1u);
  EXPECT_LE(finished, 3u);
  EXPECT_EQ(delegate.log.countPrefix("error "), 4 - finished);
  // Every track on the stick is whole; the others left nothing anywhere.
  const std::set<std::string> onStick = testsupport::namesIn(stickFolder());
  EXPECT_EQ(onStick.size(), finished);
  for (const auto& track : p.tracks) {
    const std::string name = nameOf(p.purchaseId, track.trackNo);
    if (onStick.count(name)) {
      EXPECT_TRUE(testsupport::readFile(stickFolder() / name) == track.content) << name;
    }
  }
  expectLibraryIs({}, p.purchaseId);
  EXPECT_EQ(reportResults(), std::vector<std::string>(finished, "2"));
}

// Tracks 1 and 3 finish while track 2 hangs at byte 30000 of its 60202, which fixes the moment of
// the pull: two files delivered, one under way.
TEST_F(StoreTrackImport, AStickPulledMidAlbumKeepsWholeTracksOnlyAndLaterOnesGoToTheLibrary) {
  if (!mountFat()) GTEST_SKIP() << skipWhy;
  location = kStoreImportExternal;
  // Track 2 is half received when the stick goes; its connection then drops.
  FakeMoraStore::Purchase p = album(7300, 3, 60000);
  p.tracks[1].fault = faultOf([](auto& r) { r.stallAt = 30000; });
  list(p);
  download(p.purchaseId);
  ASSERT_TRUE(store.server().waitForStalls(1, testsupport::kHangLimit));
  // The clock must stand still here. waitFor() would move it on and could time out the stalled
  // transfer before the stick is pulled.
  ASSERT_TRUE(waitHeld([&] { return delegate.log.countPrefix("finish ") == 2 && store.completionReports().size() == 2; }));
  pullStick();
  ASSERT_FALSE(storage->isConnectedExternalStorage());
  // Released after the storage is known to be gone, so the rest of track 2 meets the missing
  // stick. It then ends as one error and one cancel, with no third report.
  store.server().releaseStalls();
  waitForEnd(3, 2);
  EXPECT_EQ(delegate.log.count("error " + platform::localizedString("IDS_LBL_DIALOG_DEMO_DOWNLOAD_FAILED")), 1u);
  EXPECT_EQ(delegate.log.count("cancel 7300_2"), 1u);
  EXPECT_EQ(reportResults(), (std::vector<std::string>{"2", "2"}));
  expectLibraryIs({}, p.purchaseId);
  // With the stick gone, the next purchase lands in the library, marked, with its song.
  const FakeMoraStore::Purchase next = album(7301, 1, 40000);
  list(next);
  download(next.purchaseId);
  // `location` still names the external storage, so it is the missing stick that sends this track
  // to the library. One end since download() cleared the log, and three reports in all: two from
  // the first album and this one.
  waitForEnd(1, 3);
  expectLibraryIs(next.tracks, next.purchaseId);
  EXPECT_TRUE(mora->purchase(next.purchaseId)->track(1)->downloadComplete());
  // The stick, plugged in again, holds the two tracks that arrived, whole, and nothing else.
  ASSERT_EQ(fat->mount(), "");
  EXPECT_EQ(testsupport::namesIn(stickFolder()), (std::set<std::string>{nameOf(7300, 1), nameOf(7300, 3)}));
  EXPECT_TRUE(testsupport::readFile(stickFolder() / nameOf(7300, 1)) == p.tracks[0].content);
  EXPECT_TRUE(testsupport::readFile(stickFolder() / nameOf(7300, 3)) == p.tracks[2].content);
}

TEST_F(StoreTrackImport, ACancelMidAlbumEndsThatTrackAloneAndLeavesNothingOfIt) {
  FakeMoraStore::Purchase p = album(7400, 3, 60000);
  p.tracks[1].fault = faultOf([](auto& r) { r.stallAt = 30000; });
  list(p);
  download(p.purchaseId);
  ASSERT_TRUE(store.server().waitForStalls(1, testsupport::kHangLimit));
  ASSERT_TRUE(waitHeld([&] { return delegate.log.countPrefix("finish ") == 2 && store.completionReports().size() == 2; }));
  // Confirms that track 2 is still under way, so the cancel below acts on a running transfer and
  // not on one that has already ended.
  EXPECT_TRUE(mora->isAlreadyDownloadingWithPurchaseID(7400, 2));
  mora->moraDownloadCancel(7400, 2);
  // Waiting with the clock held makes sure the cancel line comes from the call above and not from
  // a timeout of the stalled transfer.
  ASSERT_TRUE(waitHeld([&] { return delegate.log.count("cancel 7400_2") == 1; }));
  // The server goes on after the cancel was reported. The counts below then show that this brings
  // no second cancel and no error.
  store.server().releaseStalls();
  mora->waitUntilIdle();
  // Error events travel through the main queue. Without running it, the check for no errors could
  // pass while one was still waiting there.
  platform::RunLoop::main().performDueTasks();
  EXPECT_EQ(delegate.log.countPrefix("cancel "), 1u);
  EXPECT_EQ(delegate.log.countPrefix("error"), 0u);
  EXPECT_FALSE(mora->isAlreadyDownloadingWithPurchaseID(7400, 2));
  expectLibraryIs({p.tracks[0], p.tracks[2]}, p.purchaseId);
  // A cancel is no failed delivery: the store hears of the two files only.
  EXPECT_EQ(reportResults(), (std::vector<std::string>{"2", "2"}));
}

TEST_F(StoreTrackImport, DeletingADownloadedTrackTakesItsSongAndMarkWhereverFilesNowGo) {
  const FakeMoraStore::Purchase p = album(7500, 2, 30000);
  list(p);
  download(p.purchaseId);
  waitForEnd(2, 2);
  expectLibraryIs(p.tracks, p.purchaseId);
  auto record = mora->purchase(p.purchaseId);
  // The user has since sent downloads to a storage: the library file goes all the same.
  location = kStoreImportExternal;
  // The file was imported into the library, and deleting has to find it there although `location`
  // now points elsewhere. A second call for the same track returns false, as checked at the end.
  EXPECT_TRUE(mora->moraDeleteDownloadFile(*record->track(1), p.purchaseId, 1));
  expectLibraryIs({p.tracks[1]}, p.purchaseId);
  EXPECT_FALSE(record->track(1)->downloadComplete());
  EXPECT_TRUE(record->track(2)->downloadComplete());
  EXPECT_EQ(record->downloadStatus(), kPurchaseDownloadStatusIdle);
  EXPECT_FALSE(mora->existsDownloadedFile(nameOf(p.purchaseId, 1)));
  // Nothing left to delete.
  EXPECT_FALSE(mora->moraDeleteDownloadFile(*record->track(1), p.purchaseId, 1));
}

// ---- The other stores' folders -------------------------------------------------------------

TEST_F(StoreTrackImport, EOrvaloTracksOfTheListAndOfAnAlbumGoToItsOwnFolder) {
  discover();
  location = kStoreImportWireless;
  FakeEOrvaloStore eorvalo("urn:test:eorvalo", "DEVICE-KEY");
  // The client takes its token from StoreAccounts, and the fake has to be told to accept the same
  // one. The stored token outlives the client, so the test clears it when done.
  StoreAccounts::setEOrvaloToken("token-1");
  eorvalo.acceptToken("token-1");
  EOrvaloManager client;
  client.setHttpWorker(worker);
  client.setDownloadFolder(docs);
  client.setImportPorts(importPorts);
  client.setDelegate(&delegate);
  // A track purchase of the list (ID below 1) and an album of the album screen (ID 1 and above).
  auto record = [&](int64_t id, const std::vector<FakeEOrvaloStore::Item>& items) {
    // Builds the record by hand instead of listing it from the store. Tracks are numbered from 1
    // and keyed by that number, so the progress keys become "-5_1" for the single and "12_1" to
    // "12_3" for the album.
    auto purchase = EOrvaloPurchaseItem::initWithTitle("Goods", "Artist", 8, 24, 96000, "", std::nullopt);
    purchase->setPurchaseID(id);
    int64_t number = 0;
    for (const auto& item : items) {
      auto track = std::make_shared<PurchaseTrackItem>();
      track->setTrackNo(++number);
      track->setFileName(item.itemID + "." + item.itemExt);
      track->setFileUrl(eorvalo.fileUrl(item));
      track->setDownloadStatus(kPurchaseDownloadStatusWaiting);
      purchase->trackDownloadProgressInfo()[number] = track;
    }
    return purchase;
  };
  std::vector<FakeEOrvaloStore::Item> single{{"1", "Primary", "ITEM-S", "Single", "flac", "FLAC 96kHz/24bit", taggedFlac("Single", "S", 40000)}};
  std::vector<FakeEOrvaloStore::Item> album;
  for (int t = 1; t <= 3; ++t)
    album.push_back({std::to_string(t), "Primary", "ITEM-A" + std::to_string(t), "A" + std::to_string(t), "flac",
                     "FLAC 96kHz/24bit", taggedFlac("A" + std::to_string(t), "A", 30000 + t)});
  FakeEOrvaloStore::Goods goods{"G1", "Album", "A", "Artist", album};
  // The single joins the album's goods, so one order in the fake covers all four files that the
  // client will fetch.
  goods.items.push_back(single[0]);
  eorvalo.addOrder({"ORDER-1", "2024-03-01T10:00:00", {goods}});
  // The two tables are filled separately, and the requests below start from one each: the list
  // holds -5, the album table 12.
  client.setPurchasedData({{-5, record(-5, single)}});
  client.setPurchasedAlbumData({{12, record(12, album)}});
  client.setSelectedAlbumPurchaseID(12);
  // The album screen lists the album twice among those downloading: each progress reaches it twice.
  client.setDownloadingPurchaseIDList({12, 7, 12});
  client.eOrvaloDownloadRequest(-5, true);
  client.eOrvaloDownloadAlbumPurchaseID(12);
  // One single and three album tracks make four ends. The log was not cleared here, but no Mora
  // download has run, so no other end can be in it.
  ASSERT_TRUE(waitFor([&] { return ended() == 4; }));
  client.waitUntilIdle();
  EXPECT_EQ(delegate.log.countPrefix("finish "), 4u);
  std::set<std::string> names;
  for (const auto& item : album) {
    names.insert(item.itemID + ".flac");
    EXPECT_TRUE(testsupport::readFile(deviceFolder("e-orvalo") / (item.itemID + ".flac")) == item.content);
  }
  names.insert("ITEM-S.flac");
  EXPECT_TRUE(testsupport::readFile(deviceFolder("e-orvalo") / "ITEM-S.flac") == single[0].content);
  EXPECT_EQ(testsupport::namesIn(deviceFolder("e-orvalo")), names);
  // Progress of each table, to the whole file; album progress once per listing of the album.
  size_t albumEvents = 0;
  for (const auto& [key, sizes] : delegate.progress)
    if (key.rfind("12_", 0) == 0) {
      // Each track has its own key, so its two equal events stand side by side even when tracks
      // arrive interleaved: 10000, 10000, 30001, 30001 would pass. An odd count would mean that
      // one listing missed an event.
      albumEvents += sizes.size();
      ASSERT_EQ(sizes.size() % 2, 0u) << key;
      for (size_t i = 0; i + 1 < sizes.size(); i += 2) EXPECT_EQ(sizes[i], sizes[i + 1]) << key;
    }
  // The sum runs over all album tracks and includes the doubled events, so it has to equal the
  // number of calls flagged as album progress.
  EXPECT_EQ(delegate.albumProgress, albumEvents);
  EXPECT_EQ(delegate.listProgress, delegate.progress["-5_1"].size());
  EXPECT_EQ(delegate.progress["-5_1"].back(), int64_t(single[0].content.size()));
  EXPECT_EQ(delegate.progress["12_3"].back(), int64_t(album[2].content.size()));
  EXPECT_DOUBLE_EQ(client.purchasedAlbumData().at(12)->downloadProgressValueTrackNo(2), 100);
  expectLibraryIs({}, 0);
  StoreAccounts::clearEOrvaloToken();
}

INSTANTIATE_TEST_SUITE_P(EachPlace, StoreTrackImportPlaces,
                         ::testing::Values(kStoreImportLibrary, kStoreImportExternal, kStoreImportWireless),
                         [](const auto& info) {
                           // The returned text becomes part of the test's name, where googletest
                           // accepts letters, digits and underscores and needs each name to be
                           // unique. The last branch takes any remaining value, so a further place
                           // would need a branch of its own.
                           return std::string(info.param == kStoreImportLibrary    ? "Library"
                                              : info.param == kStoreImportExternal ? "FatStick"
                                                                                   : "WifiStorage");
                         });

}  // namespace
