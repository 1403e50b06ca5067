/*
 * Drives MoraManager through sign-in, purchase history, re-download requests, file downloads and
 * completion reports against a fake store on a local server. A delegate turns callbacks into short
 * text lines, and the tests compare those lines, the requests the store recorded and the files in
 * a temporary folder. The usual path is to sign in, set the list of months, read the history until
 * "history" is logged, then ask for an album and wait for its tracks to end. Time-outs and pauses
 * run on a manual clock, so most tests wait on a condition and then call waitUntilIdle to catch
 * anything that comes late. The log is cleared between steps because the waits count its lines
 * from zero.
 */
#include <gtest/gtest.h>

#include <spawn.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "fakes/stores/FakeMoraStore.h"
#include "platform/BoundedJson.h"
#include "platform/LocalizedString.h"
#include "platform/SecretStore.h"
#include "platform/UserDefaults.h"
#include "stores/StoreTestSupport.h"
#include "stores/mora/MoraManager.h"
#include "stores/net/StoreJson.h"
#include "support/TestSupport.h"

namespace {

using namespace std::chrono_literals;
using storetest::EventLog;

using storetest::kMail;
using storetest::kToken;
// Characters a form must escape.
const std::string kEscapedPassword = "pa ss&w0rd=é";

// Writes each callback as one line that starts with a fixed word, so tests can count by prefix or
// compare whole lines in order. A missing result code is written as "nil", and tracks appear as
// purchase_track, for example "finish 4242_3".
class LoggingMoraDelegate : public MoraManagerDelegate {
 public:
  EventLog log;
  void moraDidSignin(const std::optional<std::string>& code) override { log.add("signin " + code.value_or("nil")); }
  void moraDidPurchaseHitory() override { log.add("history"); }
  void moraPurchaseHistoryDidStop() override { log.add("stopped"); }
  void moraDidRedownloadRequest(const nlohmann::json&) override { log.add("redownload"); }
  void moraDidGetDownloadList() override { log.add("downloadList"); }
  void moraDidDownloadComplete(const std::optional<std::string>& code) override { log.add("complete " + code.value_or("nil")); }
  void downloadProgress(int64_t p, int64_t t, int64_t size, int64_t) override {
    log.add("progress " + std::to_string(p) + "_" + std::to_string(t) + " " + std::to_string(size));
  }
  void downloadDidCancel(int64_t p, int64_t t) override { log.add("cancel " + std::to_string(p) + "_" + std::to_string(t)); }
  void downloadDidFinish(int64_t p, int64_t t) override { log.add("finish " + std::to_string(p) + "_" + std::to_string(t)); }
  void downloadAlreadyExists(int64_t p, int64_t t) override { log.add("already " + std::to_string(p) + "_" + std::to_string(t)); }
  void moraResultError(const std::string& message) override { log.add("error " + message); }
  void downloadAllCancel(int64_t p) override { log.add("allCancel " + std::to_string(p)); }
};

// Makes contents that differ between tracks and purchases, so a swapped, shifted or shortened file
// does not compare equal. Purchase 1, track 1 starts with 31 + 17 = 48 and goes on with 61, 74 and
// so on, modulo 256; track 2 of that purchase is 17 higher at every byte.
std::string trackBytes(int64_t purchase, int64_t track, size_t size) {
  std::string out(size, '\0');
  for (size_t i = 0; i < size; ++i) out[i] = char((purchase * 31 + track * 17 + i * 13) & 0xFF);
  return out;
}

// Gives each test a signed-out manager wired to the fake store, the manual clock, a temporary
// folder and the logging delegate. Tests call signIn themselves, since some check what happens
// before or without it.
class MoraManagerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    folder_ = testsupport::makeTempDir("music");
    manager_ = std::make_unique<MoraManager>();
    manager_->setHttpWorker(worker_);
    manager_->setClock(clock_);
    manager_->setReachabilityStatus([] { return 1; });
    manager_->setDownloadFolder(folder_);
    manager_->setImportPorts(ports_);
    manager_->setDelegate(&delegate_);
  }
  void TearDown() override {
    // A test that stopped early must not leave a request at the gate for the manager to wait on.
    store_.openHistoryGate();
    // The manager goes while the store, clock and delegate it was given still exist.
    manager_.reset();
  }

  // An album of `tracks` tracks in the given month.
  FakeMoraStore::Purchase album(int64_t id, int year, int month, int tracks, size_t bytes = 20000) {
    FakeMoraStore::Purchase p;
    p.purchaseId = id;
    p.year = year;
    p.month = month;
    p.title = "Album " + std::to_string(id);
    p.artistName = "Artist";
    for (int t = 1; t <= tracks; ++t)
      p.tracks.push_back({t, "Track " + std::to_string(t), id * 100 + t, trackBytes(id, t, bytes), {}});
    return p;
  }

  // The clock goes in with the condition because the manager's pauses are timed on it and not on
  // real time.
  bool waitFor(const std::function<bool()>& done) { return storetest::runUntil(clock_, done); }

  // Signs in with the accepted account and then empties the log. It waits for exactly one "signin
  // " line, so the log must hold none when it is called. The assertions here end only this helper,
  // not the test that called it.
  void signIn() {
    manager_->moraSignin(kMail, kEscapedPassword);
    ASSERT_TRUE(waitFor([&] { return delegate_.log.countPrefix("signin ") == 1; }));
    ASSERT_EQ(delegate_.log.count("signin SM0301000"), 1u);
    delegate_.log.clear();
  }

  // Re-download request, every track waiting, addresses with "now": the album's downloads.
  void downloadAlbum(int64_t id) {
    manager_->moraRedownloadRequest(id, false);
    // A refused request logs "allCancel" and no "redownload", so either line ends the wait. The
    // count must reach exactly 1, so callers clear the log before asking for another album.
    ASSERT_TRUE(waitFor([&] { return delegate_.log.count("redownload") == 1 || delegate_.log.countPrefix("allCancel") > 0; }));
    auto record = manager_->purchase(id);
    ASSERT_TRUE(record);
    // The history gives an album no track entries; they are there to mark only after the
    // re-download answer has come.
    for (auto& [n, track] : record->trackDownloadProgressInfo()) track->setDownloadStatus(kPurchaseDownloadStatusWaiting);
    // With true the file downloads follow at once; with false the request ends in a "downloadList"
    // line instead.
    manager_->moraGetDownloadURL(id, record->downloadUrlID(), true);
  }
  // Counts tracks that ended either way. An "already" line is not counted, since no download was
  // started for it.
  size_t endedTracks() { return delegate_.log.countPrefix("finish ") + delegate_.log.countPrefix("cancel "); }

  // Declared first because base_ below takes its address from it.
  FakeMoraStore store_{kToken, kMail, kEscapedPassword};
  storetest::ScopedEnv base_{"ORVALO_MORA_BASE_URL", store_.baseUrl()};
  storetest::ScopedEnv token_{"ORVALO_MORA_CLIENT_TOKEN", kToken};
  ManualClock clock_;
  std::shared_ptr<platform::HttpWorker> worker_ = platform::HttpWorker::create(clock_);
  LoggingMoraDelegate delegate_;
  std::filesystem::path folder_;
  std::shared_ptr<storetest::FolderImportPorts> ports_ = std::make_shared<storetest::FolderImportPorts>();
  // Declared last so that it would be destroyed before the objects it refers to, even if TearDown
  // had not already reset it.
  std::unique_ptr<MoraManager> manager_;
};

// A file name is the second argument padded to ten digits, an underscore, the purchase id and an
// extension chosen by media type. Types 7 and 99 have no extension, so their names end in the dot,
// and they convert to 0.
TEST(MoraParsing, FileNamesFormatsAndCompletionAddresses) {
  struct Case {
    int64_t media, code;
    const char* name;
  };
  for (const Case& c : {Case{8, 5, "0000012345_678.flac"}, Case{6, 3, "0000012345_678.m4a"}, Case{9, 6, "0000012345_678.dsf"},
                        Case{10, 6, "0000012345_678.dff"}, Case{7, 0, "0000012345_678."}, Case{99, 0, "0000012345_678."}}) {
    EXPECT_EQ(MoraManager::fileNameFromPurchase(678, 12345, c.media), c.name);
    EXPECT_EQ(MoraManager::convertMediaType(c.media), c.code);
  }
  // Everything after the first "fileUrl=" is returned, still percent-encoded and including a later
  // parameter of the same name. An address without it gives an empty string.
  EXPECT_EQ(MoraManager::subStringAtFileUrl("https://dl.invalid/get?a=1&fileUrl=AB%2FC&fileUrl=2"), "AB%2FC&fileUrl=2");
  EXPECT_EQ(MoraManager::subStringAtFileUrl("https://dl.invalid/get"), "");
  EXPECT_EQ(MoraManager::subStringAtFileUrl(""), "");
}

TEST(MoraParsing, EveryResultCodeOfTheTableHasItsMessageAndOthersNone) {
  // Keyed by message, so the codes that share a text stand together. The expected message is that
  // text with the code in brackets after it.
  const std::map<std::string, std::vector<std::string>> table = {
      {"IDS_LBL_SERVER_ERROR", {"EM0301100", "EH1011001", "EM0310202"}},
      {"IDS_LBL_WRONG_ID_PWD", {"EM0301101", "EM0301102", "EH1011002", "EH1011004"}},
      {"IDS_LBL_NOT_SUPPORTED_OS_DEVICE", {"EM0301800", "EM0301801", "EM0307800", "EM0310800", "EM0308800", "EM0328801"}},
      {"IDS_LBL_MAINTENANCE_MORA", {"EM0301802", "EM0301803", "EM0301900", "EM0301901", "EM0307802"}},
      {"IDS_LBL_SYSTEM_ERROR", {"EM0301999", "EH1011999", "EM0307999", "EM0310999", "EM0308999", "EM0328999"}},
      {"IDS_LBL_ACCOUNT_LOCKED_TRY_GAIN", {"EH1011101", "EH1011103"}},
      {"IDS_LBL_ACCOUNT_LOCKED_ASK", {"EH1011104"}},
      {"IDS_LBL_NO_REGISTRATION_E_MAIL", {"EH1011105", "EH1011201"}},
      {"IDS_LBL_WRONG_PWD", {"EH1011203"}},
      {"IDS_LBL_ERR_COM_SIGN_IN_AGAIN", {"EH1011800", "EH1011801"}},
      {"IDS_LBL_ERR_PROCESS_UPDATE_PURCHASE",
       {"EM0307100", "EM0307101", "EM0307102", "EM0307103", "EM0310100", "EM0310101", "EM0310102", "EM0310103"}},
      {"IDS_LBL_TIME_OUT", {"EM0307104", "EM0310104", "EM0308104"}},
      {"IDS_LBL_NO_ACCOUNT_REGISTRATION", {"EM0307105", "EM0310105", "EM0308105"}},
      {"IDS_LBL_PRODUCT_CANCELLED", {"EM0310203"}},
      {"IDS_LBL_NO_PURCHASE_HISTORY", {"EM0310204"}},
      {"IDS_LBL_DOWNLOAD_UPPER_LIMIT", {"EM0310207"}},
      {"IDS_LBL_DOWNLOAD_EXPIRED", {"EM0310208"}},
      {"IDS_LBL_NOT_DOWNLOAD_MAINTENANCE",
       {"EM0310802", "EM0310902", "EM0310903", "EM0308802", "EM0328802", "EM0328803", "EM0328902", "EM0328903"}},
      {"IDS_LBL_SERVER_ERROR_AGAIN_HISTORY",
       {"EM0308100", "EM0308101", "EM0308102", "EM0308103", "EM0328100", "EM0328101", "EM0328102"}},
      {"IDS_LBL_SERVER_ERROR_TRY_AGAIN", {"EM0308205", "EM0308213"}},
  };
  for (const auto& [key, codes] : table)
    for (const std::string& code : codes) {
      const std::string text = platform::localizedString(key);
      // A text equal to its key would mean that no translation was found, and the comparison below
      // would then pass with the bare key.
      EXPECT_NE(text, key) << "no text for " << key;
      EXPECT_EQ(MoraManager::errorMessageFromCode(code), text + " [" + code + "]") << code;
    }
  // Near misses: neighbours of known codes, the sign-in success code, an empty string, a known
  // code with one digit too many and one in lower case. Together they show that matching is exact,
  // with no prefix or case folding.
  for (const char* unknown : {"EM0307106", "EM0328103", "EM0301104", "SM0301000", "", "EM03071000", "em0301101"})
    EXPECT_EQ(MoraManager::errorMessageFromCode(unknown), std::nullopt) << unknown;
}

TEST(MoraParsing, HistoryEntriesAreSkippedOrAddedOnceAndSingleTracksCarryTheirTrack) {
  MoraManager manager;
  manager.setDownloadFolder(testsupport::makeTempDir("none"));
  // Only 13 and 14 may be listed. The others fall out for a zero id, format 70, kind 3, a repeated
  // id, an id given as text, an id outside the 64-bit range, or for not being an object at all.
  // The first entry for 13 wins over the duplicate.
  const nlohmann::json list = nlohmann::json::parse(R"([
    {"purchaseId": 0, "title": "zero"},
    {"purchaseId": 11, "mediaFormatNo": "70", "title": "format 70"},
    {"purchaseId": 12, "kind": 3, "title": "kind 3"},
    {"purchaseId": 13, "mediaType": 6, "bitPerSample": "24", "samplingFreq": 96000, "trackCount": 1,
     "mediaFlg": 1, "trackNo": 0, "materialNo": "555", "title": "single", "artistName": "A"},
    {"purchaseId": 13, "title": "duplicate"},
    {"purchaseId": 14, "mediaType": 8, "bitPerSample": "24", "samplingFreq": 192000, "trackCount": 9, "title": "album"},
    {"purchaseId": "15", "title": "id as text"},
    {"purchaseId": 1e300, "title": "id out of range"},
    {"purchaseId": 18446744073709551615, "title": "id past int64"},
    "not an entry", 7, null
  ])");
  manager.addPurchaseList(list);
  // An object where a list is expected adds nothing, even though it holds a usable looking
  // purchase id.
  manager.addPurchaseList(nlohmann::json::parse(R"({"purchaseId": 99})"));
  EXPECT_EQ(manager.purchaseIDList(), (std::vector<int64_t>{13, 14}));
  auto single = manager.purchase(13);
  ASSERT_TRUE(single);
  EXPECT_EQ(single->title(), "single");
  // The entry's mediaType 6 is stored converted, as 3, the same mapping the file name test checks.
  EXPECT_EQ(single->mediaType(), 3);
  EXPECT_EQ(single->bitPerSample(), 16);  // AAC is 16 bits at 44.1 kHz whatever the entry says
  EXPECT_EQ(single->samplingRate(), 44100);
  ASSERT_TRUE(single->track(1));
  // The single's track is built from the history entry itself: materialNo "555" gives the padded
  // name, and the entry's trackNo 0 becomes track 1.
  EXPECT_EQ(single->track(1)->fileName(), "0000000555_13.m4a");
  EXPECT_EQ(single->track(1)->trackNo(), 1);
  auto albumRecord = manager.purchase(14);
  EXPECT_EQ(albumRecord->bitPerSample(), 24);
  EXPECT_EQ(albumRecord->samplingRate(), 192000);
  EXPECT_EQ(albumRecord->trackCount(), 9);
  // An album's tracks are unknown until a re-download request has been answered, so trackCount can
  // be 9 while this is empty.
  EXPECT_TRUE(albumRecord->trackDownloadProgressInfo().empty());
}

TEST_F(MoraManagerTest, SignInKeepsTheSessionSecretSendsItBackAndSignOutForgetsIt) {
  manager_->moraSignin(kMail, "wrong");
  ASSERT_TRUE(waitFor([&] { return delegate_.log.countPrefix("signin ") == 1; }));
  // The error message comes before the sign-in result. Both are compared in order, since a screen
  // may act on the second.
  EXPECT_EQ(delegate_.log.lines(),
            (std::vector<std::string>{"error " + *MoraManager::errorMessageFromCode("EM0301101"), "signin EM0301101"}));
  EXPECT_FALSE(manager_->isSignedIn());
  delegate_.log.clear();
  signIn();
  EXPECT_TRUE(manager_->isSignedIn());
  const auto requests = store_.requests();
  ASSERT_EQ(requests.size(), 2u);
  EXPECT_EQ(requests[1].method, "POST");
  EXPECT_EQ(requests[1].path, "/meta/signin.do");
  EXPECT_EQ(requests[1].header("User-Agent"), kToken);
  // The refused attempt left no session behind, so the second sign-in goes out without a cookie.
  EXPECT_EQ(requests[1].header("Cookie"), std::nullopt);
  // Letters and digits stay, everything else here is escaped byte by byte: the full stop becomes
  // %2E, the space %20, and the accented letter, two bytes in UTF-8, becomes %C3%A9.
  EXPECT_EQ(requests[1].body, "mailAddress=user%40example%2Ecom&password=pa%20ss%26w0rd%3D%C3%A9");
  // Later requests carry the session cookie (its name=value pair).
  manager_->setRequestPurchasePeriodList({{2024, 5}});
  manager_->moraPurchaseHistory(1);
  ASSERT_TRUE(waitFor([&] { return delegate_.log.count("history") == 1; }));
  EXPECT_EQ(store_.requests().back().header("Cookie"), std::string(FakeMoraStore::kSessionCookie));
  // A page holds 20 entries and the month is padded to two digits, so {2024, 5} is sent as
  // 2024/05.
  EXPECT_EQ(store_.requests().back().body, "count=20&page=1&sortColumn=3&sortOrder=2&period=2024/05");
  // Neither the password nor the session in the preferences file; both gone after sign-out.
  platform::UserDefaults::standard().synchronize();
  const std::string prefs = testsupport::readFile(platform::UserDefaults::standard().filePath());
  EXPECT_EQ(prefs.find("pa ss"), std::string::npos);
  EXPECT_EQ(prefs.find("f4k3s3ss10n"), std::string::npos);
  // The mail address is expected in the file; finding it also shows that the two searches above
  // looked at real contents.
  EXPECT_NE(prefs.find(kMail), std::string::npos);
  EXPECT_TRUE(platform::SecretStore::shared().get("dPrefKeyMoraSessionInfo"));
  manager_->moraSignout();
  EXPECT_FALSE(manager_->isSignedIn());
  EXPECT_FALSE(platform::SecretStore::shared().get("dPrefKeyMoraPassword"));
  EXPECT_FALSE(platform::SecretStore::shared().get("dPrefKeyMoraSessionInfo"));
}

TEST_F(MoraManagerTest, ThreeYearsOf500PurchasesAreListedOnceEachWithEveryMonthAndPageReadOnce) {
  // 500 purchases over 36 months, some months beyond two pages, some empty.
  std::map<std::pair<int, int>, int> perMonth;
  for (int64_t n = 0; n < 500; ++n) {
    const int monthIndex = n < 60 ? 0 : (n < 105 ? 7 : int(n % 34) + 2);  // 60 and 45 in two months
    // Index 0 is December 2022, and the month counts down while the year counts up: index 35 gives
    // 2022 + 2 = 2024 and 12 - 11 = 1, January 2024. No purchase gets index 1, so November 2022
    // stays empty.
    const int year = 2022 + monthIndex / 12, month = 12 - monthIndex % 12;
    FakeMoraStore::Purchase p = album(100000 + n, year, month, n % 3 == 0 ? 1 : 2, 10);
    if (n % 50 == 1) p.kind = 3;  // not a purchase to list
    store_.addPurchase(p);
    // Kind 3 purchases are counted too, because the store's pages include them even though the
    // manager does not list them.
    ++perMonth[{year, month}];
  }
  signIn();
  std::vector<std::pair<int64_t, int64_t>> months;
  for (int y = 2024; y >= 2022; --y)
    for (int m = 12; m >= 1; --m) months.emplace_back(y, m);
  manager_->setRequestPurchasePeriodList(months);
  // Drops the sign-in from the record, so that every request counted below belongs to the listing.
  store_.server().clearRequests();
  manager_->moraPurchaseHistory(1);
  ASSERT_TRUE(waitFor([&] { return delegate_.log.count("history") == 1; }));
  // Waiting for idle lets a second "history" or a late error turn up before the counts are
  // checked.
  manager_->waitUntilIdle();
  EXPECT_EQ(delegate_.log.count("history"), 1u);
  EXPECT_EQ(delegate_.log.countPrefix("error"), 0u);
  // Ten of the 500 are kind 3, namely n = 1, 51 and so on up to 451, which leaves 490.
  EXPECT_EQ(manager_->purchaseIDList().size(), 490u);
  const std::vector<int64_t> ids = manager_->purchaseIDList();
  std::set<int64_t> unique(ids.begin(), ids.end());
  EXPECT_EQ(unique.size(), 490u);
  // Each month's pages asked exactly once: ceil(count / 20), at least one.
  std::map<std::string, int> asked;
  for (const auto& request : store_.requests()) {
    const auto form = request.form();
    ++asked[form.at("period") + " " + form.at("page")];
  }
  size_t expectedRequests = 0;
  for (const auto& [year, month] : months) {
    // Indexing the map gives 0 for a month that received nothing.
    const int count = perMonth[{int(year), int(month)}];
    // Rounds up, with one request even for an empty month: 60 purchases give 79 / 20 = 3 pages, 61
    // give 4, and 0 gives 19 / 20 = 0, raised to 1.
    const int pages = std::max(1, (count + 19) / 20);
    expectedRequests += size_t(pages);
    char period[16];
    std::snprintf(period, sizeof period, "%04d/%02d", int(year), int(month));
    for (int page = 1; page <= pages; ++page) EXPECT_EQ(asked[std::string(period) + " " + std::to_string(page)], 1) << period;
  }
  // The loop above checks the pages that should be asked for; this total also catches a request
  // for any other month or page.
  EXPECT_EQ(store_.requests().size(), expectedRequests);
  // Months leave the list as they are read, so nothing remains for a later call.
  EXPECT_TRUE(manager_->requestPurchasePeriodList().empty());
}

TEST_F(MoraManagerTest, AnAlbumDownloadsWholeIntoTheFolderAfterBusyAnswersAndEachFileIsReported) {
  store_.addPurchase(album(4242, 2024, 3, 12, 150000));
  signIn();
  manager_->setRequestPurchasePeriodList({{2024, 3}});
  manager_->moraPurchaseHistory(1);
  ASSERT_TRUE(waitFor([&] { return delegate_.log.count("history") == 1; }));
  // Two busy answers of five seconds each come before the real one, which makes three address
  // requests in all.
  store_.setBusy(2, 5);
  store_.server().clearRequests();
  downloadAlbum(4242);
  // The busy answer is asked again after its five seconds on the client's clock, not before.
  ASSERT_TRUE(clock_.waitForPending(testsupport::kHangLimit));
  EXPECT_EQ(clock_.nextDelay(), std::optional<std::chrono::milliseconds>(5s));
  // A finished file and the store's reply to its completion report are separate events, so both
  // have to reach twelve.
  ASSERT_TRUE(waitFor([&] { return endedTracks() == 12 && delegate_.log.countPrefix("complete ") == 12; }));
  manager_->waitUntilIdle();
  EXPECT_EQ(delegate_.log.countPrefix("finish 4242_"), 12u);
  EXPECT_EQ(delegate_.log.countPrefix("error"), 0u);
  auto record = manager_->purchase(4242);
  for (int64_t t = 1; t <= 12; ++t) {
    const std::string name = MoraManager::fileNameFromPurchase(4242, 4242 * 100 + t, 8);
    // Compared inside EXPECT_TRUE so that a mismatch prints the file name and not 150000 bytes
    // twice.
    EXPECT_TRUE(testsupport::readFile(folder_ / name) == trackBytes(4242, t, 150000)) << name;
    EXPECT_TRUE(record->track(t)->downloadComplete());
    // Progress is a percentage, so a finished track stands at 100 and not at 1.
    EXPECT_DOUBLE_EQ(record->downloadProgressValueTrackNo(t), 100);
  }
  EXPECT_EQ(testsupport::namesIn(folder_).size(), 12u);
  // Request forms: three address requests, twelve file POSTs with token and session, twelve reports.
  int addressRequests = 0, files = 0;
  for (const auto& request : store_.requests()) {
    EXPECT_EQ(request.method, "POST");
    EXPECT_EQ(request.header("User-Agent"), kToken);
    EXPECT_EQ(request.header("Cookie"), std::string(FakeMoraStore::kSessionCookie));
    if (request.path == "/meta/getDownloadUrl.do") {
      ++addressRequests;
      // In the fake store the download URL id is 9000 plus the purchase id, here 13242.
      EXPECT_EQ(request.body, "downloadUrlId=" + std::to_string(9000 + 4242));
    }
    if (request.path == "/meta/redownloadRequest.do") {
      EXPECT_EQ(request.body, "mac=1&purchaseId=4242");
    }
    if (request.path == "/download/get.do") {
      ++files;
      EXPECT_EQ(request.body, "");
    }
  }
  EXPECT_EQ(addressRequests, 3);
  EXPECT_EQ(files, 12);
  const auto reports = store_.completionReports();
  ASSERT_EQ(reports.size(), 12u);
  std::set<std::string> reported;
  for (const auto& report : reports) {
    EXPECT_EQ(report.commoChannel, "1");
    EXPECT_EQ(report.result, "2");
    reported.insert(report.fileUrl);
  }
  // Twelve reports could still name one track twice; the set shows that each track was reported.
  EXPECT_EQ(reported.size(), 12u);
  EXPECT_TRUE(reported.count("4242_7"));
  // A file already there is not fetched again.
  delegate_.log.clear();
  manager_->moraDownloadTrackNo(4242, 3);
  // There is no wait here: the file is found during the call, and the "already" line is in the log
  // when it returns.
  EXPECT_EQ(delegate_.log.lines(), (std::vector<std::string>{"already 4242_3"}));
  // Deleting it clears its mark and the purchase's state.
  EXPECT_TRUE(manager_->moraDeleteDownloadFile(*record->track(3), 4242, 3));
  EXPECT_FALSE(record->track(3)->downloadComplete());
  // One deleted track is enough to take the whole purchase back to idle, though the other eleven
  // files stay.
  EXPECT_EQ(record->downloadStatus(), kPurchaseDownloadStatusIdle);
  EXPECT_EQ(testsupport::namesIn(folder_).size(), 11u);
}

TEST_F(MoraManagerTest, EveryStoreRefusalAndBrokenAnswerEndsWithItsMessage) {
  signIn();
  std::vector<std::string> codes;
  for (const char* code : {"EM0301100", "EH1011001", "EM0310202", "EM0301101", "EM0301102", "EH1011002", "EH1011004",
                           "EM0301800", "EM0301801", "EM0307800", "EM0310800", "EM0308800", "EM0328801", "EM0301802",
                           "EM0301803", "EM0301900", "EM0301901", "EM0307802", "EM0301999", "EH1011999", "EM0307999",
                           "EM0310999", "EM0308999", "EM0328999", "EH1011101", "EH1011103", "EH1011104", "EH1011105",
                           "EH1011201", "EH1011203", "EH1011800", "EH1011801", "EM0307100", "EM0307101", "EM0307102",
                           "EM0307103", "EM0310100", "EM0310101", "EM0310102", "EM0310103", "EM0307104", "EM0310104",
                           "EM0308104", "EM0307105", "EM0310105", "EM0308105", "EM0310203", "EM0310204", "EM0310207",
                           "EM0310208", "EM0310802", "EM0310902", "EM0310903", "EM0308802", "EM0328802", "EM0328803",
                           "EM0328902", "EM0328903", "EM0308100", "EM0308101", "EM0308102", "EM0308103", "EM0328100",
                           "EM0328101", "EM0328102", "EM0308205", "EM0308213"})
    codes.push_back(code);
  // A history month answered with a code: its message, and the listing moves on and ends.
  for (const std::string& code : codes) {
    SCOPED_TRACE(code);
    delegate_.log.clear();
    store_.scriptResultCode("/meta/purchaseHistory.do", code);
    // Two months are set but only the first gets the scripted code. A month refused with a code is
    // passed over and the next one is still read, so the log shows one error and then "history".
    manager_->setRequestPurchasePeriodList({{2024, 1}, {2023, 12}});
    manager_->moraPurchaseHistory(1);
    ASSERT_TRUE(waitFor([&] { return delegate_.log.count("history") == 1; }));
    manager_->waitUntilIdle();
    EXPECT_EQ(delegate_.log.lines(), (std::vector<std::string>{"error " + *MoraManager::errorMessageFromCode(code), "history"}));
  }
  // Answers that are no store answer at all, on each request: the network message.
  const std::string network = "error " + platform::localizedString("IDS_LBL_NETWORK_ERROR_RECONFIRM");
  store_.addPurchase(album(77, 2024, 1, 2));
  // An error status, a JSON list and a result code that is a number instead of text all count as
  // no answer from the store.
  for (const fakehttp::Response& broken :
       {fakehttp::Response::text(401, "Unauthorized"), fakehttp::Response::text(404, "<html>missing</html>"),
        fakehttp::Response::text(500, "oops"), fakehttp::Response::json("[1,2]"), fakehttp::Response::json(R"({"resultCode": 7)")}) {
    SCOPED_TRACE(broken.status);
    delegate_.log.clear();
    store_.scriptResponse("/meta/redownloadRequest.do", broken);
    manager_->moraRedownloadRequest(77, true);
    ASSERT_TRUE(waitFor([&] { return delegate_.log.countPrefix("error") == 1; }));
    manager_->waitUntilIdle();
    // For a re-download the album's downloads are called off first and the message follows. For a
    // completion report, below, the message comes first and the result, without a code, last.
    EXPECT_EQ(delegate_.log.lines(), (std::vector<std::string>{"allCancel 77", network}));
    delegate_.log.clear();
    store_.scriptResponse("/meta/downloadComplete.do", broken);
    manager_->moraDownloadComplete("https://x.invalid/a?fileUrl=77_1", true);
    ASSERT_TRUE(waitFor([&] { return delegate_.log.countPrefix("complete") == 1; }));
    EXPECT_EQ(delegate_.log.lines(), (std::vector<std::string>{network, "complete nil"}));
  }
  // A code the table does not know still reaches the user as a store refusal.
  delegate_.log.clear();
  // errorMessageFromCode has no entry for this code, so the general server error is shown with the
  // code added, which still lets the user quote it.
  store_.scriptResultCode("/meta/getDownloadUrl.do", "EM0399999");
  manager_->moraGetDownloadURL(77, 9077, true);
  ASSERT_TRUE(waitFor([&] { return delegate_.log.countPrefix("error") == 1; }));
  EXPECT_EQ(delegate_.log.lines().back(), "error " + platform::localizedString("IDS_LBL_SERVER_ERROR") + " [EM0399999]");
}

// A request the loaded libcurl cannot make tells the user the option and the libcurl version,
// not the network; nothing is sent.
TEST_F(MoraManagerTest, ARequestLibcurlCannotMakeNamesTheOptionAndItsVersion) {
  signIn();
  // Taken after the sign-in, so any increase by the end would come from the refused request.
  const size_t sent = store_.requests().size();
  {
    // Curl refuses the option only while this object lives. Signing in has to come before it, and
    // waiting for idle inside the block keeps the whole attempt within its reach.
    storetest::RefusedCurlOption refused;
    manager_->moraRedownloadRequest(77, true);
    ASSERT_TRUE(waitFor([&] { return delegate_.log.countPrefix("error") == 1; }));
    manager_->waitUntilIdle();
  }
  const std::vector<std::string> lines = delegate_.log.lines();
  ASSERT_EQ(lines.size(), 2u);
  // The downloads are called off as for any failed re-download; only the message in the second
  // line differs.
  EXPECT_EQ(lines[0], "allCancel 77");
  EXPECT_TRUE(storetest::RefusedCurlOption::named(lines[1])) << lines[1];
  EXPECT_EQ(store_.requests().size(), sent);
}

TEST_F(MoraManagerTest, AMonthTheStoreDoesNotAnswerStopsTheListingAndIsReadAgainNextTime) {
  signIn();
  store_.addPurchase(album(91, 2024, 2, 1));
  const std::string network = "error " + platform::localizedString("IDS_LBL_NETWORK_ERROR_RECONFIRM");
  // An answer nested deeper than any store answer is no answer: it is refused before it is read.
  const std::string deep = R"({"resultCode":"SM0307000","extra":)" + std::string(StoreJson::kMaxDepth, '[') +
                           std::string(StoreJson::kMaxDepth, ']') + "}";
  for (const fakehttp::Response& broken :
       {fakehttp::Response::text(503, "down"), fakehttp::Response::json("[1]"), fakehttp::Response::json(deep)}) {
    SCOPED_TRACE(broken.body.substr(0, 40));
    delegate_.log.clear();
    store_.scriptResponse("/meta/purchaseHistory.do", broken);
    // The first month in the list gets the broken answer and the second is never reached. Compare
    // a refusal with a result code, which does not stop the listing.
    manager_->setRequestPurchasePeriodList({{2024, 3}, {2024, 2}});
    manager_->moraPurchaseHistory(1);
    // The screen hears that nothing more comes, so its spinner can go; the listing has not ended.
    ASSERT_TRUE(waitFor([&] { return delegate_.log.count("stopped") == 1; }));
    manager_->waitUntilIdle();
    EXPECT_EQ(delegate_.log.lines(), (std::vector<std::string>{network, "stopped"}));
    // Both months are still there in their order, including the one that was being read, so a new
    // call can take up where this one stopped.
    EXPECT_EQ(manager_->requestPurchasePeriodList(), (std::vector<std::pair<int64_t, int64_t>>{{2024, 3}, {2024, 2}}));
    // The next listing reads the month again and ends.
    delegate_.log.clear();
    // The list is not set again; the call has to work from the months that were kept.
    manager_->moraPurchaseHistory(1);
    ASSERT_TRUE(waitFor([&] { return delegate_.log.count("history") == 1; }));
    manager_->waitUntilIdle();
    EXPECT_EQ(delegate_.log.count("stopped"), 0u);
    EXPECT_NE(manager_->purchase(91), nullptr);
  }
}

// An answer too large to read, by its text or by what its parsed value would cost (some hundred
// kilobytes of empty purchases), is no store answer: the month stops with a server error and is
// read again next time, and a re-download says so too. It is refused as it is read, not
// parsed whole first.
TEST_F(MoraManagerTest, AnAnswerTooLargeToReadStopsWithAServerError) {
  signIn();
  store_.addPurchase(album(92, 2024, 2, 1));
  // One empty object stands here and the loop adds as many as the parsed size allows, so these
  // nodes alone go over the bound by at least one. With a bound of 1000 and 100 per node, for
  // instance, there would be 11.
  std::string emptyPurchases = R"({"resultCode":"SM0307000","kindList":[{"kind":"05","total":1,"list":[{})";
  for (size_t i = 0; i < MoraManager::kMaxParsedAnswerBytes / platform::BoundedJson::kBytesPerNode; ++i) emptyPurchases += ",{}";
  emptyPurchases += "]}]}";
  // The text itself must stay under its own limit, or the case would be refused for its length and
  // the cost of its parsed form would go untested.
  ASSERT_LT(emptyPurchases.size(), MoraManager::kMaxAnswerBytes);
  // The padding alone fills the text limit, and the JSON around it takes the answer past it.
  const std::string longText = R"({"resultCode":"SM0307000","padding":")" + std::string(MoraManager::kMaxAnswerBytes, 'x') + R"("})";
  const std::string serverError = "error " + platform::localizedString("IDS_LBL_SERVER_ERROR");
  // Pointers avoid copying these large strings. as_const gives both the same pointer type, which
  // the braced list needs.
  for (const std::string* body : {&std::as_const(emptyPurchases), &longText}) {
    SCOPED_TRACE(body->size());
    delegate_.log.clear();
    store_.scriptResponse("/meta/purchaseHistory.do", fakehttp::Response::json(*body));
    manager_->setRequestPurchasePeriodList({{2024, 3}, {2024, 2}});
    manager_->moraPurchaseHistory(1);
    // Accepts either ending, so an answer that was wrongly read fails in the comparison below and
    // does not use up the whole wait.
    ASSERT_TRUE(waitFor([&] { return delegate_.log.count("stopped") + delegate_.log.count("history") > 0; }));
    manager_->waitUntilIdle();
    EXPECT_EQ(delegate_.log.lines(), (std::vector<std::string>{serverError, "stopped"}));
    EXPECT_EQ(manager_->requestPurchasePeriodList(), (std::vector<std::pair<int64_t, int64_t>>{{2024, 3}, {2024, 2}}));

    delegate_.log.clear();
    store_.scriptResponse("/meta/redownloadRequest.do", fakehttp::Response::json(*body));
    manager_->moraRedownloadRequest(92, true);
    ASSERT_TRUE(waitFor([&] { return delegate_.log.countPrefix("error") == 1; }));
    manager_->waitUntilIdle();
    EXPECT_EQ(delegate_.log.lines(), (std::vector<std::string>{"allCancel 92", serverError}));
  }
  // Answers of the usual size are read as before.
  delegate_.log.clear();
  // Uses the two months left in the list by the last refusal, and the answers are no longer
  // scripted.
  manager_->moraPurchaseHistory(1);
  ASSERT_TRUE(waitFor([&] { return delegate_.log.count("history") == 1; }));
  EXPECT_NE(manager_->purchase(92), nullptr);
}

// A store that always has one more page: the listing stops after a bounded number of pages or a
// bounded time with a server error, and at once without a word when its screen goes.
TEST_F(MoraManagerTest, AHistoryThatNeverEndsIsCutOffAndCanBeStopped) {
  struct Case {
    const char* name;
    bool pastTime, screenGone;
    size_t requests;
    std::vector<std::string> events;
  };
  const std::string serverError = "error " + platform::localizedString("IDS_LBL_SERVER_ERROR");
  // The page bound must be hit after exactly that many requests. The other two cases end during
  // the first request, one with an error and "stopped", the other in silence.
  const Case cases[] = {
      {"page bound", false, false, size_t(MoraManager::kMaxHistoryPages), {serverError, "stopped"}},
      {"time bound", true, false, 1, {serverError, "stopped"}},
      {"screen gone", false, true, 1, {}},
  };
  signIn();
  store_.setEndlessHistory(true);
  ManualClock listingClock;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    delegate_.log.clear();
    // Purchases and months left by the previous case are replaced, so each case begins the same
    // listing anew.
    manager_->clearPurchases();
    store_.server().clearRequests();
    manager_->setRequestPurchasePeriodList({{2024, 4}});
    // The gate keeps the first answer at the store, so time can pass or the screen can go while
    // the request is known to be in flight.
    if (c.pastTime || c.screenGone) store_.closeHistoryGate();
    // The cast gives both branches the common type platform::Clock&, since the manager takes
    // whichever clock the case needs.
    manager_->setClock(c.pastTime ? static_cast<platform::Clock&>(listingClock) : clock_);
    manager_->moraPurchaseHistory(1);
    if (c.pastTime || c.screenGone) {
      ASSERT_TRUE(store_.waitForHeldHistory(1, testsupport::kHangLimit));
      // On a clock of the client's own: the transfer's idle time-out does not run meanwhile.
      if (c.pastTime) listingClock.advance(MoraManager::kMaxListingTime + 1ms);
      if (c.screenGone) manager_->moraStopPurchaseHistory();
      store_.openHistoryGate();
    }
    if (!c.events.empty()) {
      ASSERT_TRUE(waitFor([&] { return delegate_.log.count("stopped") == 1; }));
    }
    // For the closed screen there is no event to wait for; once nothing is left to do, the empty
    // log shows that nothing was said.
    manager_->waitUntilIdle();
    EXPECT_EQ(store_.requests().size(), c.requests);
    EXPECT_EQ(delegate_.log.lines(), c.events);
  }
  // listingClock ends with this test while the manager lives on until TearDown, so the manager is
  // given back the fixture's clock.
  manager_->setClock(clock_);
}

// A listing replaced while its answer is on the way (another period chosen, a sign-out) adds
// nothing to the emptied tables, does not end the new listing and asks for no further month.
TEST_F(MoraManagerTest, TheAnswerOfAReplacedListingIsDropped) {
  store_.addPurchase(album(71, 2025, 6, 1));
  store_.addPurchase(album(72, 2025, 5, 1));
  store_.addPurchase(album(81, 2026, 3, 1));
  struct Case {
    const char* name;
    bool signOut;  // else a new period is listed
    std::vector<int64_t> listed;
    std::vector<std::string> events, periodsAsked;
  };
  // June 2025 is asked for in both cases because its request is already out when the listing is
  // replaced. May 2025 must not appear, and album 71 must not be listed although its answer does
  // arrive.
  const Case cases[] = {
      {"another period", false, {81}, {"history"}, {"2025/06", "2026/03"}},
      {"sign-out", true, {}, {}, {"2025/06"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Repeated for each case. The log may still hold "history" from the case before but no "signin
    // " line, which is what signIn counts.
    signIn();
    manager_->clearPurchases();
    store_.server().clearRequests();
    store_.closeHistoryGate();
    manager_->setRequestPurchasePeriodList({{2025, 6}, {2025, 5}});
    manager_->moraPurchaseHistory(1);
    ASSERT_TRUE(store_.waitForHeldHistory(1, testsupport::kHangLimit));
    if (c.signOut) {
      manager_->moraSignout();
    } else {
      manager_->clearPurchases();
      manager_->setRequestPurchasePeriodList({{2026, 3}});
      manager_->moraPurchaseHistory(1);
      // With two requests held, the old answer and the new one are both on the way when the gate
      // opens, and the old one must not be taken for the new.
      ASSERT_TRUE(store_.waitForHeldHistory(2, testsupport::kHangLimit));
    }
    store_.openHistoryGate();
    if (!c.signOut) {
      ASSERT_TRUE(waitFor([&] { return delegate_.log.count("history") == 1; }));
    }
    manager_->waitUntilIdle();
    // Past the pause before a next month: a month the replaced listing asked for would be out now.
    clock_.advance(MoraManager::kNextMonthDelay);
    manager_->waitUntilIdle();
    EXPECT_EQ(manager_->purchaseIDList(), c.listed);
    EXPECT_EQ(delegate_.log.lines(), c.events);
    std::vector<std::string> asked;
    for (const auto& request : store_.requests()) asked.push_back(request.form().at("period"));
    // Sorted so that the comparison does not depend on the order in which the requests were
    // recorded.
    std::sort(asked.begin(), asked.end());
    EXPECT_EQ(asked, c.periodsAsked);
  }
}

TEST_F(MoraManagerTest, BusyAnswersAreWaitedOutAtMostSixtyTimesAndCanBeCalledOff) {
  store_.addPurchase(album(31, 2024, 2, 3));
  signIn();
  manager_->setRequestPurchasePeriodList({{2024, 2}});
  manager_->moraPurchaseHistory(1);
  ASSERT_TRUE(waitFor([&] { return delegate_.log.count("history") == 1; }));
  // A zero wait is still a second.
  store_.setBusy(1000, 0);
  store_.server().clearRequests();
  delegate_.log.clear();
  manager_->moraGetDownloadURL(31, 9031, true);
  ASSERT_TRUE(clock_.waitForPending(testsupport::kHangLimit));
  EXPECT_EQ(clock_.nextDelay(), std::optional<std::chrono::milliseconds>(1s));
  ASSERT_TRUE(waitFor([&] { return delegate_.log.countPrefix("error") == 1; }));
  manager_->waitUntilIdle();
  // The first request plus one for every permitted retry.
  EXPECT_EQ(store_.requests().size(), size_t(MoraManager::kMaxBusyRetries + 1));
  // The message carries the busy result code, and the album is called off before it is shown.
  EXPECT_EQ(delegate_.log.lines(), (std::vector<std::string>{"allCancel 31", "error " + platform::localizedString("IDS_LBL_SERVER_ERROR_TRY_AGAIN") + " [SM0306010]"}));
  // Giving up leaves no timer on the clock, so no further retry is due.
  EXPECT_EQ(clock_.pending(), 0u);
  // Called off while waiting: no further request.
  store_.server().clearRequests();
  delegate_.log.clear();
  store_.setBusy(1000, 5);
  manager_->moraGetDownloadURL(31, 9031, true);
  ASSERT_TRUE(clock_.waitForPending(testsupport::kHangLimit));
  manager_->moraCancelDownloadURL(31);
  // The full five seconds pass after the cancel, so a retry still scheduled would go out now and
  // show up in the count.
  clock_.advance(5s);
  manager_->waitUntilIdle();
  EXPECT_EQ(store_.requests().size(), 1u);
  // Calling off is not a failure: the album is reported as cancelled and no error is shown.
  EXPECT_EQ(delegate_.log.lines(), (std::vector<std::string>{"allCancel 31"}));
}

// The wait is the store's number of seconds, however it is written, held between a second (a
// shorter one presses a busy store) and the longest wait the client honours.
TEST_F(MoraManagerTest, ABusyWaitIsHeldToItsBoundsWhateverNumberTheStoreWrites) {
  store_.addPurchase(album(31, 2024, 2, 1));
  signIn();
  manager_->setRequestPurchasePeriodList({{2024, 2}});
  manager_->moraPurchaseHistory(1);
  ASSERT_TRUE(waitFor([&] { return delegate_.log.count("history") == 1; }));
  manager_->moraRedownloadRequest(31, false);
  ASSERT_TRUE(waitFor([&] { return delegate_.log.count("redownload") == 1; }));
  const std::chrono::milliseconds longest = MoraManager::kMaximumBusyWait;
  struct Case {
    const char* waitTime;
    std::chrono::milliseconds wait;
  };
  // Wait times are written here as the store would send them. Fractions are kept to the
  // millisecond, so "2.5" is 2500 ms. The values near the 64-bit limits would not fit once
  // multiplied by 1000, and they must end at a bound and not wrap into some other wait.
  const Case cases[] = {
      {"5", 5s},
      {"2.5", 2500ms},
      {"0", 1s},
      {"0.001", 1s},
      {"-3", 1s},
      {"1000000", longest},  // eleven and a half days
      {"1e300", longest},
      {"18446744073709551615", longest},
      {"-1e300", 1s},
      {"9223372036854775807", longest},
      {"-9223372036854775808", 1s},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.waitTime);
    delegate_.log.clear();
    store_.server().clearRequests();
    store_.setBusy(1, c.waitTime);
    manager_->moraGetDownloadURL(31, 9031, false);
    ASSERT_TRUE(clock_.waitForPending(testsupport::kHangLimit));
    EXPECT_EQ(clock_.nextDelay(), std::optional<std::chrono::milliseconds>(c.wait));
    // Asked again when the wait is out, not a moment before.
    clock_.advance(c.wait - 1ms);
    manager_->waitUntilIdle();
    EXPECT_EQ(store_.requests().size(), 1u);
    clock_.advance(1ms);
    ASSERT_TRUE(waitFor([&] { return delegate_.log.count("downloadList") == 1; }));
    manager_->waitUntilIdle();
    EXPECT_EQ(store_.requests().size(), 2u);
    EXPECT_EQ(delegate_.log.countPrefix("error"), 0u);
  }
}

// The session cookie goes back in a header of every later request: a control character in it
// would end that header and start others of the answer's choosing.
TEST_F(MoraManagerTest, ASignInWhoseSessionCookieHoldsAControlCharacterFailsAndKeepsNothing) {
  // A carriage return, a low control character and the delete character: the rule covers the whole
  // range and not only line ends.
  for (const std::string cookie : {"MORASESSION=f4k3\rX-Injected: 1", "MORASESSION=f4k3\x01", "MORASESSION=f4k3\x7f"}) {
    SCOPED_TRACE(::testing::PrintToString(cookie));
    delegate_.log.clear();
    fakehttp::Response answer = fakehttp::Response::json(R"({"resultCode": "SM0301000"})");
    answer.headers.emplace_back("Set-Cookie", cookie + "; Path=/meta");
    store_.scriptResponse("/meta/signin.do", answer);
    manager_->moraSignin(kMail, kEscapedPassword);
    ASSERT_TRUE(waitFor([&] { return delegate_.log.countPrefix("signin ") == 1; }));
    EXPECT_EQ(delegate_.log.lines(),
              (std::vector<std::string>{"error " + platform::localizedString("IDS_LBL_SERVER_ERROR"), "signin nil"}));
    EXPECT_FALSE(manager_->isSignedIn());
    EXPECT_FALSE(platform::SecretStore::shared().get("dPrefKeyMoraSessionInfo"));
    // The password must not be kept either, since the sign-in counts as failed.
    EXPECT_FALSE(platform::SecretStore::shared().get("dPrefKeyMoraPassword"));
  }
}

// What the settings file or an older version's secret store holds is checked again where the
// header is written: nothing is sent with a control character in a header.
TEST_F(MoraManagerTest, AClientTokenOrKeptSessionWithAControlCharacterSendsNothing) {
  const std::string injected = "\r\nX-Injected: 1";
  struct Case {
    const char* name;
    std::string token, session;
    const char* messageKey;
  };
  const Case cases[] = {
      {"client token", kToken + injected, FakeMoraStore::kSessionCookie, "IDS_LBL_STORE_NOT_CONFIGURED"},
      {"kept session", kToken, FakeMoraStore::kSessionCookie + injected, "IDS_LBL_ERR_COM_SIGN_IN_AGAIN"},
  };
  store_.addPurchase(album(41, 2024, 5, 1));
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Replaces the fixture's token for this case only. The manager was built earlier, so the test
    // depends on the token being read when a request is made.
    storetest::ScopedEnv token("ORVALO_MORA_CLIENT_TOKEN", c.token);
    // Put straight into the secret store, as a session from an earlier run would be, so the check
    // made at sign-in never sees it.
    platform::SecretStore::shared().set("dPrefKeyMoraSessionInfo", c.session);
    store_.server().clearRequests();
    delegate_.log.clear();
    manager_->setRequestPurchasePeriodList({{2024, 5}});
    manager_->moraPurchaseHistory(1);
    ASSERT_TRUE(waitFor([&] { return delegate_.log.count("stopped") + delegate_.log.count("history") == 1; }));
    manager_->waitUntilIdle();
    // A bad token is reported as a store that is not configured, a bad session as a need to sign
    // in again. Both stop the listing before anything is sent.
    EXPECT_EQ(delegate_.log.lines(), (std::vector<std::string>{"error " + platform::localizedString(c.messageKey), "stopped"}));
    EXPECT_TRUE(store_.requests().empty());
  }
}

TEST_F(MoraManagerTest, ABrokenFileEndsItsTrackWithTheFailureAndLeavesNothingBehind) {
  const std::string failed = "error " + platform::localizedString("IDS_LBL_DIALOG_DEMO_DOWNLOAD_FAILED");
  // Each case spoils one thing: the answer to the file request, through fault, or the address the
  // store hands out, through address.
  struct Case {
    const char* name;
    std::optional<fakehttp::Response> fault;
    std::optional<std::string> address;  // a hostile download address instead of the store's
  };
  // Starts from a default response and changes only what the case is about.
  auto fault = [](auto change) {
    fakehttp::Response r;
    change(r);
    return r;
  };
  const std::vector<Case> cases = {
      {"cut at half", fault([](fakehttp::Response& r) { r.resetAt = 50000; }), std::nullopt},
      {"wrong length", fault([](fakehttp::Response& r) { r.lengthError = 10; }), std::nullopt},
      {"404", fault([](fakehttp::Response& r) { r.status = 404; }), std::nullopt},
      {"500", fault([](fakehttp::Response& r) { r.status = 500; }), std::nullopt},
      {"202", fault([](fakehttp::Response& r) { r.status = 202; }), std::nullopt},
      // No length: the end of the connection, a cut as much as the end of the file.
      {"cut short without a length",
       fault([](fakehttp::Response& r) {
         r.sendLength = false;
         r.body = std::string(40000, 'x');
       }),
       std::nullopt},
      {"206 of 4 bytes",
       fault([](fakehttp::Response& r) {
         r.status = 206;
         r.body = "fLaC";
       }),
       std::nullopt},
      {"stall", fault([](fakehttp::Response& r) { r.stallAt = 30000; }), std::nullopt},
      {"file address", std::nullopt, std::string("file:///etc/passwd")},
      {"plain http elsewhere", std::nullopt, std::string("http://192.0.2.1/get.do?fileUrl=1_1")},
  };
  int64_t id = 500;
  size_t stalls = 0;
  signIn();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Every one of these failures only says that the download failed.
    const std::string& caseFailed = failed;
    // A new purchase for each case, so its log lines, file name and track state cannot be mixed up
    // with those of the case before.
    ++id;
    FakeMoraStore::Purchase p = album(id, 2024, 4, 1, 100000);
    p.tracks[0].fault = c.fault;
    store_.addPurchase(p);
    store_.setFileUrlOverride(c.address);
    manager_->setRequestPurchasePeriodList({{2024, 4}});
    manager_->moraPurchaseHistory(1);
    ASSERT_TRUE(waitFor([&] { return manager_->purchase(id) != nullptr && manager_->requestPurchasePeriodList().empty(); }));
    manager_->waitUntilIdle();
    const size_t reportsBefore = store_.completionReports().size();
    delegate_.log.clear();
    downloadAlbum(id);
    if (std::string(c.name) == "stall") {
      // The time-out may run only once the transfer has truly stalled. The server must have
      // stopped and the manager must have reported all 30000 bytes; otherwise data still arriving
      // could count as activity after the clock was moved.
      ASSERT_TRUE(store_.server().waitForStalls(++stalls, testsupport::kHangLimit));
      ASSERT_TRUE(waitFor([&] { return delegate_.log.count("progress " + std::to_string(id) + "_1 30000") == 1; }));
      clock_.advance(MoraManager::kRequestTimeout);
    }
    // A file wrongly kept ends its track too: the case fails at once, and the next case runs.
    ASSERT_TRUE(waitFor([&] {
      return delegate_.log.countPrefix("finish ") == 1 ||
             (delegate_.log.count(caseFailed) == 1 && delegate_.log.countPrefix("cancel ") == 1);
    }));
    manager_->waitUntilIdle();
    EXPECT_EQ(delegate_.log.countPrefix("finish"), 0u);
    EXPECT_EQ(delegate_.log.count(caseFailed), 1u);
    EXPECT_TRUE(testsupport::namesIn(folder_).empty());
    // After a failed expectation this clears the folder, so that a leftover file does not fail the
    // following cases as well.
    for (const auto& name : testsupport::namesIn(folder_)) std::filesystem::remove(folder_ / name);
    EXPECT_FALSE(manager_->purchase(id)->track(1)->downloadComplete());
    // The track must not stay marked as downloading, or it would look busy although its download
    // has ended.
    EXPECT_FALSE(manager_->isAlreadyDownloadingWithPurchaseID(id, 1));
    // The store hears only of files that arrived: nothing of this one.
    EXPECT_EQ(store_.completionReports().size(), reportsBefore);
  }
  store_.server().releaseStalls();
}

// Sets the process's umask and puts the old one back on leaving the scope, even when an assertion
// returns early. It cannot be copied, since a copy would restore the mask a second time, possibly
// over a later one.
class ScopedUmask {
 public:
  explicit ScopedUmask(mode_t mask) : saved_(::umask(mask)) {}
  ~ScopedUmask() { ::umask(saved_); }
  ScopedUmask(const ScopedUmask&) = delete;
  ScopedUmask& operator=(const ScopedUmask&) = delete;

 private:
  mode_t saved_;
};

// A downloaded file is one of the library's files like any other: the mode a new file gets.
TEST_F(MoraManagerTest, AFinishedFileHasTheModeOfANewFileUnderTheUmask) {
  struct Case {
    mode_t umask, mode;
  };
  signIn();
  int64_t id = 700;
  // A new file starts from 0666 less the bits of the mask: 022 leaves 0644, 027 leaves 0640 and
  // 077 leaves 0600.
  for (const Case& c : {Case{022, 0644}, Case{027, 0640}, Case{077, 0600}}) {
    SCOPED_TRACE(c.umask);
    // Has to be in force for the whole download, since the mode must follow the mask at that time.
    // It applies to every thread of the process.
    ScopedUmask umask(c.umask);
    store_.addPurchase(album(++id, 2024, 7, 1));
    manager_->setRequestPurchasePeriodList({{2024, 7}});
    manager_->moraPurchaseHistory(1);
    ASSERT_TRUE(waitFor([&] { return manager_->purchase(id) != nullptr && manager_->requestPurchasePeriodList().empty(); }));
    manager_->waitUntilIdle();
    delegate_.log.clear();
    downloadAlbum(id);
    ASSERT_TRUE(waitFor([&] { return endedTracks() == 1; }));
    manager_->waitUntilIdle();
    ASSERT_EQ(delegate_.log.count("finish " + std::to_string(id) + "_1"), 1u);
    struct stat status {};
    ASSERT_EQ(::stat((folder_ / MoraManager::fileNameFromPurchase(id, id * 100 + 1, 8)).c_str(), &status), 0);
    // The mask drops the file type from st_mode and keeps the permission, set-id and sticky bits,
    // so an unexpected extra bit would show too.
    EXPECT_EQ(status.st_mode & 07777, c.mode);
  }
}

// Set by the parent test for the program it starts. Without it the child test skips itself, so an
// ordinary run of all tests does not lower the file size limit of the whole process.
constexpr const char* kFileSizeChildVariable = "ORVALO_MORA_FILE_SIZE_CHILD";

// Names of partial downloads in the folder. The names are returned instead of a count so that a
// failed comparison prints what was left.
std::set<std::string> downloadPartsIn(const std::filesystem::path& folder) {
  std::set<std::string> parts;
  for (const std::string& name : testsupport::namesIn(folder))
    if (name.rfind("download-", 0) == 0) parts.insert(name);
  return parts;
}

// The child of ADownloadPastTheFileSizeLimitFailsAloneAndTheNextStartClearsWhatAKillLeft: a
// program of its own, whose file size limit a download passes.
class MoraFileSizeLimitChild : public MoraManagerTest {};

TEST_F(MoraFileSizeLimitChild, DownloadPastTheLimit) {
  if (!std::getenv(kFileSizeChildVariable)) GTEST_SKIP() << "only runs as the child of ADownloadPastTheFileSizeLimit...";
  // What a program starts with, whatever its parent ignored: the signal ends it.
  std::signal(SIGXFSZ, SIG_DFL);
  store_.addPurchase(album(61, 2024, 6, 1, 300000));
  signIn();
  manager_->setRequestPurchasePeriodList({{2024, 6}});
  manager_->moraPurchaseHistory(1);
  ASSERT_TRUE(waitFor([&] { return delegate_.log.count("history") == 1; }));
  manager_->waitUntilIdle();
  // Only now: signing in and listing write small files of their own.
  rlimit limit{};
  ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &limit), 0);
  // 64 KiB is 65536 bytes, well under the track's 300000, so the limit is hit in the middle of the
  // file. Only the soft limit is lowered.
  limit.rlim_cur = 64 * 1024;
  ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &limit), 0);
  delegate_.log.clear();
  downloadAlbum(61);
  const std::string failed = "error " + platform::localizedString("IDS_LBL_DIALOG_DEMO_DOWNLOAD_FAILED");
  ASSERT_TRUE(waitFor([&] { return delegate_.log.count(failed) == 1 && delegate_.log.countPrefix("cancel ") == 1; }));
  manager_->waitUntilIdle();
  EXPECT_EQ(delegate_.log.countPrefix("finish"), 0u);
  // The part that did fit under the limit must not be left in the music folder.
  EXPECT_TRUE(testsupport::namesIn(folder_).empty());
  EXPECT_TRUE(store_.completionReports().empty()) << "the store hears only of files that arrived";
}

// A file size limit (ulimit -f) fails the one download, not the program; a program killed
// mid-download anyway leaves its partial file, which the next download removes.
TEST_F(MoraManagerTest, ADownloadPastTheFileSizeLimitFailsAloneAndTheNextStartClearsWhatAKillLeft) {
  // Has a child process download past its file size limit, then plants a partial file and
  // downloads in this process. Both use the same temporary folder, so each half can check what is
  // left in it.
  const auto temporary = testsupport::makeTempDir("tmp");
  const auto parts = temporary / ("orvalo-" + std::to_string(::getuid()));
  // env holds pointers into these strings, so the vector must stay unchanged and alive until the
  // child has been started.
  std::vector<std::string> variables = {std::string(kFileSizeChildVariable) + "=1", "TMPDIR=" + temporary.string()};
  std::vector<char*> env;
  for (char** e = environ; *e; ++e)
    if (std::string_view(*e).rfind("TMPDIR=", 0) != 0) env.push_back(*e);
  for (std::string& variable : variables) env.push_back(variable.data());
  env.push_back(nullptr);
  // The child is this same test program, and the filter makes it run the one test meant for it.
  std::string self = std::filesystem::read_symlink("/proc/self/exe");
  std::string filter = "--gtest_filter=MoraFileSizeLimitChild.DownloadPastTheLimit";
  char* argv[] = {self.data(), filter.data(), nullptr};
  pid_t child = 0;
  ASSERT_EQ(::posix_spawn(&child, self.c_str(), nullptr, nullptr, argv, env.data()), 0);
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  // A test program exits with 0 when nothing failed, and a skipped test counts as that too, so the
  // variable passed in env is what makes this result mean something. A signal is told apart from a
  // failed test in the message.
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0)
      << (WIFSIGNALED(status) ? "ended by signal " + std::to_string(WTERMSIG(status)) : "exit " + std::to_string(WEXITSTATUS(status)));
  EXPECT_EQ(downloadPartsIn(parts), std::set<std::string>{});

  // Stands for what a killed program leaves, with the name prefix of a partial download, in the
  // folder the child used.
  testsupport::writeFile(parts / "download-K1lled", "partial");
  // From here on this process uses the same temporary folder, or its download would not come
  // across the planted file.
  storetest::ScopedEnv tmpdir("TMPDIR", temporary.string());
  store_.addPurchase(album(62, 2024, 6, 1));
  signIn();
  manager_->setRequestPurchasePeriodList({{2024, 6}});
  manager_->moraPurchaseHistory(1);
  ASSERT_TRUE(waitFor([&] { return delegate_.log.count("history") == 1; }));
  manager_->waitUntilIdle();
  delegate_.log.clear();
  downloadAlbum(62);
  ASSERT_TRUE(waitFor([&] { return endedTracks() == 1; }));
  manager_->waitUntilIdle();
  EXPECT_EQ(delegate_.log.count("finish 62_1"), 1u);
  // The planted file is gone, and so is the partial file of the download that has just finished.
  EXPECT_EQ(downloadPartsIn(parts), std::set<std::string>{});
}

TEST_F(MoraManagerTest, WithoutAStoreAddressEveryRequestAnswersNotConfiguredAtOnce) {
  // Points the settings lookup at an empty folder, so that a settings file of the user running the
  // tests cannot supply an address.
  storetest::ScopedEnv config("XDG_CONFIG_HOME", testsupport::makeTempDir("config").string());
  ::unsetenv("ORVALO_MORA_BASE_URL");
  manager_->moraSignin(kMail, kEscapedPassword);
  ASSERT_TRUE(waitFor([&] { return delegate_.log.countPrefix("signin") == 1; }));
  EXPECT_EQ(delegate_.log.lines(),
            (std::vector<std::string>{"error " + platform::localizedString("IDS_LBL_STORE_NOT_CONFIGURED"), "signin nil"}));
  // The failure is found before any connection: the delegate hears of it, the store does not.
  EXPECT_TRUE(store_.requests().empty());
  // The settings file names it.
  testsupport::writeFile(testsupport::makeTempDir("config").parent_path() / "config" / "orvalo" / "stores.json",
                         R"({"moraBaseUrl": ")" + store_.baseUrl() + R"("})");
  delegate_.log.clear();
  // The same manager is used without being built again, so the address is looked up when a request
  // is made and not kept from the failed attempt.
  manager_->moraSignin(kMail, kEscapedPassword);
  ASSERT_TRUE(waitFor([&] { return delegate_.log.countPrefix("signin") == 1; }));
  EXPECT_EQ(delegate_.log.lines(), (std::vector<std::string>{"signin SM0301000"}));
}

}  // namespace
