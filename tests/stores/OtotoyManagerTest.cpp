/*
 * Tests OtotoyManager in two ways: the OtotoyParsing tests call its naming, filtering, grouping
 * and list-reading functions on hand-built values, and the fixture tests run whole sign-ins,
 * listings and downloads against FakeOtotoyStore over HTTP. In the fixture the manager reports to
 * LoggingOtotoyDelegate, which turns callbacks into text lines, and a test waits for a line, then
 * compares the log, the store's recorded requests and the files in a temporary folder. Tests first
 * fill the store, then sign in, list a year and download by purchase ID, which is the code of the
 * purchase's first track. Time comes from a ManualClock and a fixed "now", so retries, timeouts
 * and the half-year filter don't depend on the real date.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <memory>
#include <set>
#include <string>

#include "fakes/stores/FakeOtotoyStore.h"
#include "platform/LocalizedString.h"
#include "stores/download/StoreDownloads.h"
#include "platform/SecretStore.h"
#include "platform/UserDefaults.h"
#include "stores/StoreTestSupport.h"
#include "stores/net/StoreJson.h"
#include "stores/ototoy/OtotoyManager.h"
#include "support/TestSupport.h"

namespace {

using namespace std::chrono_literals;
using storetest::EventLog;

const std::string kOtotoyMail = "listener@example.com";
// The space, the slash and the plus each need percent encoding in a form body, so the sign-in test
// can see from the sent bytes whether it happened.
const std::string kOtotoyPassword = "s3cret pass/+";

// Builds a list entry as the store sends it, with codes as JSON texts and not numbers. Title and
// format are left out, so readers of the entry must cope with their absence.
nlohmann::json track(const char* code, const char* pcode, const char* date, const char* acode = "1") {
  return nlohmann::json{{"code", code}, {"pcode", pcode}, {"purchase_date", date}, {"acode", acode}};
}

OtotoyManager::Track trackOf(const char* code, const char* pcode, const char* date, const char* acode = "1") {
  return OtotoyManager::Track::from(track(code, pcode, date, acode));
}

// Takes calendar values as people write them, while std::tm counts years from 1900 and months from
// 0: August 2024 becomes tm_year 124 and tm_mon 7. timegm reads them as UTC, so the results don't
// change with the time zone of the machine running the tests.
std::time_t utc(int year, int month, int day, int hour = 0) {
  std::tm tm{};
  tm.tm_year = year - 1900;
  tm.tm_mon = month - 1;
  tm.tm_mday = day;
  tm.tm_hour = hour;
  return timegm(&tm);
}

TEST(OtotoyParsing, FileNamesFormatsAndAddresses) {
  struct Case {
    int64_t code;
    const char* format;
    int64_t number;
    const char* title;
    const char* name;
    int64_t mediaType;
  };
  // Only a WAV name uses the number and the title: the number is padded with a space to two
  // places, so 3 gives " 3_Title.wav" and 12 gives "12_T.wav". The other formats are named by
  // track code, and both aac and alac become .m4a while keeping different media types. A format
  // the manager doesn't know, such as ogg, has media type 0 but still serves as the extension.
  for (const Case& c : {Case{5, "wav", 3, "Title", " 3_Title.wav", 1}, Case{5, "wav", 12, "T", "12_T.wav", 1},
                        Case{123, "aac", 1, "x", "123.m4a", 3}, Case{123, "alac", 1, "x", "123.m4a", 2},
                        Case{123, "flac", 1, "x", "123.flac", 5}, Case{123, "dsf", 1, "x", "123.dsf", 6},
                        Case{123, "dff", 1, "x", "123.dff", 6}, Case{123, "mp3", 1, "x", "123.mp3", 4},
                        Case{123, "ogg", 1, "x", "123.ogg", 0},
                        // Hostile store texts stay one plain name inside the folder.
                        Case{7, "wav", 2, "../../etc/passwd", " 2_.._.._etc_passwd.wav", 1},
                        Case{7, "../../x", 1, "t", "7..._.._x", 0}}) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(OtotoyManager::fileNameFromPurchase(c.code, c.format, c.number, c.title), c.name);
    EXPECT_EQ(OtotoyManager::convertOtotoyMediaType(c.format), c.mediaType);
  }
  // The two entries differ only in dsd_exists: "t" selects dsd_suffix, "f" falls back to
  // purchased_format.
  EXPECT_EQ(OtotoyManager::formatTextOf(OtotoyManager::Track::from(
                {{"dsd_exists", "t"}, {"dsd_suffix", "dsf"}, {"purchased_format", "flac"}})),
            "dsf");
  EXPECT_EQ(OtotoyManager::formatTextOf(OtotoyManager::Track::from(
                {{"dsd_exists", "f"}, {"dsd_suffix", "dsf"}, {"purchased_format", "flac"}})),
            "flac");
  storetest::ScopedEnv base("ORVALO_OTOTOY_BASE_URL", "https://api.ototoy.invalid/nas/");
  OtotoyManager manager;
  EXPECT_EQ(manager.getDownloadUrl(123, "dsf"), "https://api.ototoy.invalid/nas/track/123.dsf?stream_mode=with_meta");
  // The format text is escaped down to its dots, so "../a?b" stays inside one path segment and its
  // question mark can't start the query early.
  EXPECT_EQ(manager.getDownloadUrl(9, "../a?b"), "https://api.ototoy.invalid/nas/track/9.%2E%2E%2Fa%3Fb?stream_mode=with_meta");
  EXPECT_EQ(manager.getJacketImageUrl(77), "https://api.ototoy.invalid/nas/jacket/p/77/300");
  EXPECT_EQ(OtotoyManager::extractNumber({{"n", "42"}}, "n"), 42);
  EXPECT_EQ(OtotoyManager::extractNumber({{"n", 42}}, "n"), 0);  // numbers arrive as texts
}

// A file system takes names of at most 255 bytes; a WAV file whose name lost ".wav" is no longer
// taken for music.
TEST(OtotoyParsing, AnOverLongWavTitleIsCutOnACharacterBoundaryAndKeepsItsExtension) {
  auto repeated = [](const std::string& text, size_t times) {
    std::string out;
    for (size_t i = 0; i < times; ++i) out += text;
    return out;
  };
  struct Case {
    const char* name;
    std::string title, fileName;
  };
  // The prefix " 3_" takes 3 bytes and ".wav" 4, which leaves 248 of the 255 for the title.
  // Characters of three bytes fit 82 times, 246 bytes, because the 83rd would end at 249 and may
  // not be split; characters of four bytes fit exactly 62 times. The last title has just 248 bytes
  // and must come through uncut.
  const Case cases[] = {
      {"one byte each", std::string(300, 'a'), " 3_" + std::string(248, 'a') + ".wav"},
      {"three bytes each", repeated("\u3042", 100), " 3_" + repeated("\u3042", 82) + ".wav"},
      {"four bytes each", repeated("\U0001F3B5", 75), " 3_" + repeated("\U0001F3B5", 62) + ".wav"},
      {"just fitting", std::string(248, 'b'), " 3_" + std::string(248, 'b') + ".wav"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string name = OtotoyManager::fileNameFromPurchase(5, "wav", 3, c.title);
    EXPECT_EQ(name, c.fileName);
    // Checked beside the exact name, so a wrong expectation in the table can't hide a name that is
    // too long.
    EXPECT_LE(name.size(), 255u);
  }
}

TEST(OtotoyParsing, TheYearAndHalfYearFiltersAndTheirBoundaries) {
  const nlohmann::json tracks = nlohmann::json::array({track("1", "1", "2017-12-31"), track("2", "2", "2018-01-01"),
                                                        track("3", "3", "2018-12-31 23:59:59"), track("4", "4", "garbage"),
                                                        track("5", "5", "2019-03-01")});
  // Joins the codes of the kept tracks, so one comparison checks both which tracks stayed and
  // their order.
  auto codes = [](const std::vector<OtotoyManager::Track>& kept) {
    std::string out;
    for (const auto& t : kept) out += t.code;
    return out;
  };
  // A year other than 0 keeps that calendar year, both its ends included, and the time argument
  // plays no part. The entry whose date can't be read is dropped without an error.
  EXPECT_EQ(codes(OtotoyManager::filterAnArray(OtotoyManager::tracksOf(tracks), 2018, 0)), "23");
  // Six months back from 31 August there is no 31 February, so the day is cut to the 29th of the
  // leap year 2024. Nine hours are added as well: noon UTC becomes 21:00. The next line crosses
  // into the year before, from March 2024 to September 2023, and midnight becomes 09:00.
  EXPECT_EQ(OtotoyManager::halfYearBeforeDate(utc(2024, 8, 31, 12)), utc(2024, 2, 29, 21));
  EXPECT_EQ(OtotoyManager::halfYearBeforeDate(utc(2024, 3, 15)), utc(2023, 9, 15, 9));
  // Now 2019-09-01 00:00 UTC: the bound is 2019-03-01 09:00, so 2019-03-01 is out, 03-02 in.
  const nlohmann::json recent = nlohmann::json::array({track("1", "1", "2019-03-01"), track("2", "2", "2019-03-02"),
                                                        track("3", "3", "2019-08-31")});
  // Year 0 asks for the half year before the given time instead of a calendar year.
  EXPECT_EQ(codes(OtotoyManager::filterAnArray(OtotoyManager::tracksOf(recent), 0, utc(2019, 9, 1))), "23");
}

TEST(OtotoyParsing, TracksGroupIntoPurchasesSortedAndAlbumsListByCodeText) {
  // Tracks form one purchase when both the album code and the purchase date agree. Track 131 has
  // album code 10 like 101 and 102 but was bought in March, so it stands alone and the five tracks
  // make four groups.
  const std::vector<OtotoyManager::Track> list = {
      trackOf("101", "10", "2024-01-05", "a"), trackOf("102", "10", "2024-01-05", "a"), trackOf("111", "11", "2024-01-05", "b"),
      trackOf("121", "12", "2024-02-01", "b"), trackOf("131", "10", "2024-03-01", "a")};
  const auto groups = OtotoyManager::groupTracks(list);
  ASSERT_EQ(groups.size(), 4u);
  EXPECT_EQ(groups[0].size(), 2u);
  EXPECT_EQ(groups[1].size(), 1u);
  OtotoyManager manager;
  manager.setDownloadFolder(testsupport::makeTempDir("none"));
  manager.addPurchaseList(groups);
  // Date descending, then artist sort name, then purchase code.
  EXPECT_EQ(manager.purchaseIDList(), (std::vector<int64_t>{131, 121, 101, 111}));
  EXPECT_EQ(manager.purchase(101)->trackCount(), 2);
  EXPECT_EQ(manager.purchase(101)->albumCode(), 10);
  // The progress entries are still empty here, although the purchase already counts its two
  // tracks. That is why downloadAlbum below shows the album before it walks through those entries.
  EXPECT_TRUE(manager.purchase(101)->trackDownloadProgressInfo().empty());
  ASSERT_TRUE(manager.purchase(111)->track(1));
  manager.addPurchaseList(groups);  // nothing twice
  EXPECT_EQ(manager.purchaseIDList().size(), 4u);
}

// A WAV file is named after the track's place in its purchase, in the order of the codes as texts
// ("20" before "3", list order among equal codes); a name two purchases' tracks would take is
// kept by the track bought first.
TEST(OtotoyParsing, WavNamesFollowTheOrderOfCodesAsTextsAndTheFirstPurchaseKeepsAShared) {
  // Gives all tracks the same title, so two WAV names can differ by nothing but the position in
  // the purchase.
  auto wav = [](const char* code, const char* pcode, const char* date, const char* format = "wav") {
    return OtotoyManager::Track::from(
        {{"code", code}, {"pcode", pcode}, {"purchase_date", date}, {"title", "Same"}, {"purchased_format", format}});
  };
  // In purchase 2 the texts sort as "20", "3", "3", and the flac entry comes first among the equal
  // codes, so the WAV track 3 lands at position 3. In purchase 3 the flac track 30 takes position
  // 1 and pushes 31 to 2. Tracks in other formats thus count for the position although they get no
  // WAV name.
  const std::vector<OtotoyManager::Track> list = {
      wav("3", "2", "2023-02-01", "flac"), wav("20", "2", "2023-02-01"), wav("3", "2", "2023-02-01"),  // 1: 20, 3: 3
      wav("31", "3", "2023-01-01"), wav("30", "3", "2023-01-01", "flac"),                              // 2: 31
      wav("40", "4", "2022-12-01"),                                                                    // 1: 40
      wav("61", "6", "2023-04-01", "flac"), wav("62", "6", "2023-04-01", "flac"), wav("63", "6", "2023-04-01"),  // 3: 63
  };
  // " 1_Same.wav" is wanted by 20 and 40, and 40 was bought earlier, in December 2022. "
  // 3_Same.wav" is wanted by 3 and 63, and 3 was bought first. " 2_Same.wav" has one taker, so it
  // isn't shared and doesn't appear.
  EXPECT_EQ(OtotoyManager::sharedWavNames(list), (std::map<std::string, int64_t>{{" 1_Same.wav", 40}, {" 3_Same.wav", 3}}));
}

// A track list is read entry by entry as it is parsed; its tables change only when the answer was
// read whole and said "OK". (The bound on its entries: below, on loopback.)
TEST(OtotoyParsing, ATrackListIsKeptOnlyWhenReadWholeAndWithinTheBound) {
  // Makes one real entry followed by the given number of empty ones, so entries(most) holds one
  // entry more than the bound. The code "9" nested in "extra" must not be taken for the entry's
  // own code, which would show up as a wrong purchase ID.
  auto entries = [](size_t empty, const std::string& code = "101") {
    std::string list = R"({"code":")" + code + R"(","pcode":"1","purchase_date":"2023-05-01","extra":[{"code":"9"}]})";
    for (size_t i = 0; i < empty; ++i) list += ",{}";
    return "[" + list + "]";
  };
  const size_t most = OtotoyManager::kMaxListEntries;
  using Reading = OtotoyManager::ListReading;
  struct Case {
    const char* name;
    std::string answer;
    Reading reading;
    int64_t listed;  // the purchase then known, 0 for none
  };
  // The result member may stand after the list, so entries can't be judged until the whole answer
  // is read. A repeated "tracks" replaces what the first one gave, even when the second is no list
  // at all: that answer still counts as read, with nothing in it.
  const Case cases[] = {
      {"result after the list", R"({"tracks":)" + entries(3) + R"(,"result":"OK"})", Reading::Read, 101},
      {"refused", R"({"result":"NG","tracks":)" + entries(3) + "}", Reading::NoList, 0},
      {"cut after its entries", R"({"result":"OK","tracks":)" + entries(3) + ",", Reading::NoList, 0},
      // The parser keeps the last of repeated members, whatever came before (here a list past
      // the bound).
      {"repeated", R"({"result":"OK","tracks":)" + entries(most) + R"(,"tracks":)" + entries(0, "202") + "}",
       Reading::Read, 202},
      {"repeated as no list", R"({"result":"OK","tracks":)" + entries(0) + R"(,"tracks":"none"})", Reading::Read, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    OtotoyManager manager;
    manager.setDownloadFolder(testsupport::makeTempDir("none"));
    // The year matches the 2023-05-01 of the real entry, so the filter lets it through and an
    // empty outcome can only come from the reading itself.
    EXPECT_EQ(manager.readTracks(c.answer, 2023), c.reading);
    EXPECT_EQ(manager.purchaseIDList(), c.listed ? std::vector<int64_t>{c.listed} : std::vector<int64_t>{});
    EXPECT_EQ(manager.allAlbumListDic().size(), c.listed ? 1u : 0u);
  }
}

// Writes each callback as one line with a fixed first word, followed by purchase and track number
// as in "finish 701_10". Tests count lines by that prefix, so changing a word here changes what
// the waits and counts below look for.
class LoggingOtotoyDelegate : public OtotoyManagerDelegate {
 public:
  EventLog log;
  // Not owned; the fixture points it at its manager. Left null, a request to fetch a track again
  // is logged but not followed.
  OtotoyManager* restart = nullptr;  // starts a track again on reDownload, as the screens do
  void ototoyDidSignin(const std::optional<std::string>& r) override { log.add("signin " + r.value_or("nil")); }
  void ototoyDidPurchaseHitory() override { log.add("history"); }
  void ototoyPurchaseHistoryDidStop() override { log.add("stopped"); }
  void ototoyListInAlbum() override { log.add("album"); }
  // The line carries the number of bytes reported and leaves out the last argument. The stall case
  // waits for such a line to know how far the client has got.
  void downloadProgress(int64_t p, int64_t t, int64_t size, int64_t) override {
    log.add("progress " + std::to_string(p) + "_" + std::to_string(t) + " " + std::to_string(size));
  }
  void downloadDidCancel(int64_t p, int64_t t) override { log.add("cancel " + std::to_string(p) + "_" + std::to_string(t)); }
  void downloadDidFinish(int64_t p, int64_t t, bool again) override {
    log.add((again ? "again " : "finish ") + std::to_string(p) + "_" + std::to_string(t));
    // The manager doesn't start the track again by itself: it asks through this callback, and the
    // retry happens because the delegate calls back into it. Without this line a track still being
    // prepared would never end.
    if (again && restart) restart->ototoyDownloadTrackNo(p, t);
  }
  void downloadAlreadyExists(int64_t p, int64_t t) override { log.add("already " + std::to_string(p) + "_" + std::to_string(t)); }
  void ototoyResultError(const std::string& message) override { log.add("error " + message); }
};

// Fills a file from its track code, so a track saved under another's name or with shifted bytes is
// noticed. For code 701 the first byte is 701 * 29 = 20329, of which the low eight bits are 105,
// and the next is 116. The code must be a number, as std::stoll throws otherwise.
std::string ototoyBytes(const std::string& code, size_t size) {
  std::string out(size, '\0');
  for (size_t i = 0; i < size; ++i) out[i] = char((std::stoll(code) * 29 + i * 11) & 0xFF);
  return out;
}

// Holds the store, the clock, the HTTP worker, the delegate and the manager that uses them all.
// The manager is built anew for each test and gets its folder, clock and worker from SetUp before
// any request is made.
class OtotoyManagerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    folder_ = testsupport::makeTempDir("music");
    manager_ = std::make_unique<OtotoyManager>();
    manager_->setHttpWorker(worker_);
    manager_->setClock(clock_);
    manager_->setDownloadFolder(folder_);
    manager_->setImportPorts(ports_);
    // With this date the half-year listing of list(0) reaches back to 20 June 2024, 09:00. Tests
    // that use list(0) must date their purchases after that, as the ones in October and November
    // do.
    manager_->setNow([] { return utc(2024, 12, 20); });
    manager_->setDelegate(&delegate_);
    delegate_.restart = manager_.get();
    store_.addArtist({"1", "Artist One", "artist one"});
    store_.addArtist({"2", "Artist Two", "artist two"});
  }
  // Ends the manager while the delegate, the worker and the store it refers to are still alive.
  void TearDown() override { manager_.reset(); }

  // Returns false when the condition wasn't met, so callers wrap it in ASSERT_TRUE. Retry delays
  // on the manual clock pass during this wait too: the test with a track being prepared five times
  // advances nothing itself.
  bool waitFor(const std::function<bool()>& done) { return storetest::runUntil(clock_, done); }

  // An album of `count` tracks bought on `date`.
  void addAlbum(int64_t pcode, int count, const std::string& date, const std::string& format = "flac", size_t bytes = 3000) {
    for (int n = 1; n <= count; ++n) {
      FakeOtotoyStore::Track t;
      // Album 7 gives the codes 701, 702 and so on, and the first of them is the purchase ID the
      // tests use. An album must stay below 100 tracks, or its codes would run into those of the
      // next album.
      t.code = std::to_string(pcode * 100 + n);
      t.pcode = std::to_string(pcode);
      // Albums with an odd code belong to artist 1, those with an even code to artist 2, both
      // added in SetUp.
      t.acode = pcode % 2 ? "1" : "2";
      t.title = "Song " + std::to_string(n);
      t.ptitle = "Album " + std::to_string(pcode);
      t.purchaseDate = date;
      t.purchasedFormat = format;
      t.content = ototoyBytes(t.code, bytes);
      store_.addTrack(t);
    }
  }

  // Waits for any sign-in result before asking for "OK", so a refusal fails at once and not after
  // a long wait. The log is emptied at the end, which lets tests count from zero. An ASSERT in a
  // helper like this leaves only the helper; the calling test goes on.
  void signIn() {
    manager_->ototoySignin(kOtotoyMail, kOtotoyPassword);
    ASSERT_TRUE(waitFor([&] { return delegate_.log.countPrefix("signin ") == 1; }));
    ASSERT_EQ(delegate_.log.count("signin OK"), 1u);
    delegate_.log.clear();
  }
  // Year 0 lists the last half year, any other number that calendar year. This waits for "history"
  // alone, so tests that expect a refused listing call the manager directly and wait for
  // "stopped".
  void list(int64_t year) {
    manager_->ototoyArtistPurchaseHistory();
    manager_->ototoyTrackPurchaseHistory(year);
    ASSERT_TRUE(waitFor([&] { return delegate_.log.count("history") == 1; }));
    delegate_.log.clear();
  }
  // The order matters: showing the album creates the progress entries, then each one is marked as
  // waiting, and then the download is requested for the purchase. Marking everything makes this a
  // request for the whole album.
  void downloadAlbum(int64_t id) {
    manager_->ototoyShowAlbumContents(id);
    auto record = manager_->purchase(id);
    ASSERT_TRUE(record);
    for (auto& [n, item] : record->trackDownloadProgressInfo()) item->setDownloadStatus(kPurchaseDownloadStatusWaiting);
    manager_->ototoyDownloadRequest(id, true);
  }
  // Counts tracks that are over, whether finished or cancelled. "again" lines are left out because
  // that track is still to come, and so are "already" lines, which a test must add itself.
  size_t ended() { return delegate_.log.countPrefix("finish ") + delegate_.log.countPrefix("cancel "); }

  // The order of these members matters: the base address needs the running store, and the worker
  // needs the clock. Destruction goes the other way round, so the store and the clock outlive what
  // uses them.
  FakeOtotoyStore store_{kOtotoyMail, kOtotoyPassword};
  storetest::ScopedEnv base_{"ORVALO_OTOTOY_BASE_URL", store_.apiBase()};
  ManualClock clock_;
  std::shared_ptr<platform::HttpWorker> worker_ = platform::HttpWorker::create(clock_);
  LoggingOtotoyDelegate delegate_;
  std::filesystem::path folder_;
  std::shared_ptr<storetest::FolderImportPorts> ports_ = std::make_shared<storetest::FolderImportPorts>();
  std::unique_ptr<OtotoyManager> manager_;
};

TEST_F(OtotoyManagerTest, SignInKeepsTheTokenSecretAndSignOutLogsOutAndForgetsIt) {
  manager_->ototoySignin(kOtotoyMail, "wrong");
  ASSERT_TRUE(waitFor([&] { return delegate_.log.countPrefix("signin ") == 1; }));
  // A refused sign-in gives two callbacks, the message first and then the result "NG".
  EXPECT_EQ(delegate_.log.lines(),
            (std::vector<std::string>{"error " + platform::localizedString("IDS_LBL_WRONG_ID_PWD"), "signin NG"}));
  delegate_.log.clear();
  signIn();
  // Kept as a copy, because the status calls below send further requests and the last one recorded
  // is then no longer the login.
  const auto login = store_.requests().back();
  EXPECT_EQ(login.method, "POST");
  EXPECT_EQ(login.target, "/nas/auth/login");
  // A plain "+" in a form body would be read as a space, so it has to travel as %2B for the
  // password to arrive as typed.
  EXPECT_EQ(login.body, "email=listener%40example%2Ecom&password=s3cret%20pass%2F%2B");
  EXPECT_EQ(manager_->ototoyLoginStatus(), std::optional<std::string>("1"));
  EXPECT_EQ(manager_->ototoyLastDownloadDate(), std::optional<std::string>("2024-05-01 10:00:00"));
  EXPECT_EQ(store_.requests().back().header("Cookie"), "app_token=" + std::string(FakeOtotoyStore::kToken));
  // Writes the preferences to disk first; otherwise the search below could pass simply because the
  // file didn't hold the latest values yet.
  platform::UserDefaults::standard().synchronize();
  const std::string prefs = testsupport::readFile(platform::UserDefaults::standard().filePath());
  EXPECT_EQ(prefs.find(FakeOtotoyStore::kToken), std::string::npos);
  EXPECT_EQ(prefs.find("s3cret"), std::string::npos);
  manager_->ototoySignoutInBackground();
  // Read with no wait in between, so this proves that the sign-out takes effect here before the
  // log-out request is answered.
  EXPECT_FALSE(manager_->isSignedIn()) << "signed out before the store answers";
  ASSERT_TRUE(manager_->waitUntilIdle(std::chrono::steady_clock::now() + std::chrono::seconds(60)));
  EXPECT_EQ(store_.requests().back().target, "/nas/auth/logout");
  // The log-out still has to carry the token, although the manager has already forgotten it by
  // then. It must therefore be taken along before it is erased.
  EXPECT_EQ(store_.requests().back().header("Cookie"), "app_token=" + std::string(FakeOtotoyStore::kToken));
  EXPECT_FALSE(manager_->isSignedIn());
  EXPECT_FALSE(platform::SecretStore::shared().get("dPrefKeyOtotoySessionInfo"));
  EXPECT_FALSE(platform::SecretStore::shared().get("dPrefKeyOtotoyPassword"));

  EXPECT_EQ(delegate_.log.countPrefix("error "), 0u) << "a log-out the store takes is not told";

  // A log-out the store cannot take is told as the client's other requests are; the sign-out
  // here stands.
  signIn();
  delegate_.log.clear();
  // Replaces the store's answer to the log-out with a status 500, after a sign-in that went
  // normally.
  store_.scriptResponse("/nas/auth/logout", fakehttp::Response::text(500, "down"));
  manager_->ototoySignoutInBackground();
  ASSERT_TRUE(manager_->waitUntilIdle(std::chrono::steady_clock::now() + std::chrono::seconds(60)));
  EXPECT_TRUE(waitFor([&] { return delegate_.log.countPrefix("error ") == 1; }));
  EXPECT_FALSE(manager_->isSignedIn());
}

TEST_F(OtotoyManagerTest, ThreeYearsOf500PurchasesListByYearOnceEach) {
  int64_t pcode = 1000;
  for (int n = 0; n < 500; ++n) {
    char date[32];
    // Spreads the purchases over 2022 to 2024, about 167 a year, with one to three tracks each.
    // Days stop at 28 so that each date exists in whichever month it falls.
    std::snprintf(date, sizeof date, "%04d-%02d-%02d 12:00:00", 2022 + n % 3, 1 + n % 12, 1 + n % 28);
    addAlbum(++pcode, 1 + n % 3, date);
  }
  signIn();
  size_t total = 0;
  for (int year : {2024, 2023, 2022}) {
    list(year);
    // Purchases listed for earlier years stay in the manager, so the number after the last year is
    // the sum of all three.
    total = manager_->purchaseIDList().size();
  }
  EXPECT_EQ(total, 500u);
  const auto ids = manager_->purchaseIDList();
  // A set drops repeats, so the same size as the list means that no purchase is listed twice.
  EXPECT_EQ(std::set<int64_t>(ids.begin(), ids.end()).size(), 500u);
  // Purchase 100101 belongs to album 1001, the first one made by the loop; its odd code means
  // artist 1.
  EXPECT_EQ(manager_->purchase(100101)->artistName(), "Artist One");
  EXPECT_EQ(manager_->allAlbumListDic().size(), 500u);
  // The track list was asked once a year, with the token.
  int lists = 0;
  for (const auto& request : store_.requests())
    if (request.target == "/nas/list/tracks") {
      ++lists;
      EXPECT_EQ(request.header("Cookie"), "app_token=" + std::string(FakeOtotoyStore::kToken));
    }
  EXPECT_EQ(lists, 3);
}

TEST_F(OtotoyManagerTest, AnAlbumDownloadsWholeAndATrackBeingPreparedIsFetchedAgainASecondLater) {
  addAlbum(7, 9, "2024-11-02 10:00:00", "flac", 120000);
  {
    FakeOtotoyStore::Track dsd;
    dsd.code = "710";
    dsd.pcode = "7";
    dsd.acode = "1";
    dsd.title = "Ten";
    dsd.ptitle = "Album 7";
    dsd.purchaseDate = "2024-11-02 10:00:00";
    dsd.dsdExists = "t";
    dsd.dsdSuffix = "dsf";
    dsd.content = ototoyBytes("710", 50000);
    // The store answers five requests by saying that the file is still being prepared and hands it
    // out on the sixth. This gives the five "again" lines and the six file requests checked below.
    dsd.acceptedCount = 5;
    store_.addTrack(dsd);
  }
  signIn();
  list(0);
  ASSERT_TRUE(manager_->purchase(701));
  downloadAlbum(701);
  // The re-download waits its second on the client's clock.
  ASSERT_TRUE(clock_.waitForPending(testsupport::kHangLimit));
  EXPECT_EQ(clock_.nextDelay(), std::optional<std::chrono::milliseconds>(1s));
  ASSERT_TRUE(waitFor([&] { return ended() == 10; }));
  manager_->waitUntilIdle();
  EXPECT_EQ(delegate_.log.countPrefix("finish 701_"), 10u);
  EXPECT_EQ(delegate_.log.countPrefix("again 701_"), 5u);
  EXPECT_EQ(delegate_.log.countPrefix("error"), 0u);
  EXPECT_EQ(store_.fileRequests("710"), 6);
  auto record = manager_->purchase(701);
  // Tracks in the order of their codes as texts: "701" ... "709", "710".
  for (int n = 1; n <= 9; ++n) {
    const std::string code = std::to_string(700 + n);
    // Compared inside EXPECT_TRUE and not with EXPECT_EQ, which would print both files of 120000
    // bytes on a difference.
    EXPECT_TRUE(testsupport::readFile(folder_ / (code + ".flac")) == ototoyBytes(code, 120000)) << code;
    EXPECT_TRUE(record->track(n)->downloadComplete());
  }
  EXPECT_TRUE(testsupport::readFile(folder_ / "710.dsf") == ototoyBytes("710", 50000));
  EXPECT_EQ(record->track(10)->mediaType(), 6);
  EXPECT_EQ(testsupport::namesIn(folder_).size(), 10u);
  // Success clears the five retries counted for this track, so a later download starts with the
  // full number again.
  EXPECT_EQ(manager_->retryCount(701, 10), 0);
  for (const auto& request : store_.requests())
    if (request.path.rfind("/nas/track/", 0) == 0) {
      EXPECT_EQ(request.method, "GET");
      EXPECT_EQ(request.query, "stream_mode=with_meta");
      EXPECT_EQ(request.header("Cookie"), "app_token=" + std::string(FakeOtotoyStore::kToken));
    }
  // A finished track can be started again (here: it is already there).
  delegate_.log.clear();
  manager_->ototoyDownloadTrackNo(701, 10);
  // The log is read without waiting, because this callback comes before ototoyDownloadTrackNo
  // returns.
  EXPECT_EQ(delegate_.log.lines(), (std::vector<std::string>{"already 701_10"}));
}

// Counts the entries of a directory. On Linux /proc/self/task has one per thread and /proc/self/fd
// one per open descriptor, including the one used for reading the directory; that one is in both
// the earlier and the later count and cancels out.
size_t entriesIn(const char* folder) {
  size_t n = 0;
  for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator(folder)) ++n;
  return n;
}

// Downloading a long album at once takes a few turns, not a thread, a socket and a file per track;
// a track still waiting for its turn can be called off and is never asked for.
TEST_F(OtotoyManagerTest, ALongAlbumDownloadsAFewTracksAtATime) {
  constexpr int kTracks = 60;
  addAlbum(9, kTracks, "2024-11-02 10:00:00", "flac", 2000);
  signIn();
  list(0);
  // With the gate closed no file can be completed, so the running downloads stay open while
  // threads and descriptors are counted. The counts before the start are taken after sign-in and
  // listing, so connections from those don't blur the comparison.
  store_.closeFileGate();
  const size_t threads = entriesIn("/proc/self/task"), files = entriesIn("/proc/self/fd");
  downloadAlbum(901);
  EXPECT_LT(entriesIn("/proc/self/task"), threads + 10);
  EXPECT_LT(entriesIn("/proc/self/fd"), files + 20);
  ASSERT_TRUE(store_.waitForHeldFiles(StoreDownloads::kMaxRunning, testsupport::kHangLimit));
  // A track still in the queue also counts as downloading. Track 10 has to lie beyond the first
  // kMaxRunning tracks for this; if that limit grew to 10 or more, the test would need a later
  // track.
  EXPECT_TRUE(manager_->isAlreadyDownloadingWithPurchaseID(901, 10));
  manager_->ototoyDownloadCancel(901, 10);
  ASSERT_TRUE(waitFor([&] { return delegate_.log.count("cancel 901_10") == 1; }));
  store_.openFileGate();
  // The 59 finished tracks and the cancelled one together make 60.
  ASSERT_TRUE(waitFor([&] { return ended() == kTracks; }));
  manager_->waitUntilIdle();
  // The peak must equal the limit: a higher number would mean too many at once, a lower one that
  // turns were left unused.
  EXPECT_EQ(store_.mostHeldFiles(), StoreDownloads::kMaxRunning);
  EXPECT_EQ(delegate_.log.countPrefix("finish 901_"), size_t(kTracks - 1));
  EXPECT_EQ(delegate_.log.countPrefix("error"), 0u);
  EXPECT_EQ(store_.fileRequests("910"), 0);
  EXPECT_EQ(testsupport::namesIn(folder_).size(), size_t(kTracks - 1));
  EXPECT_FALSE(manager_->isAlreadyDownloadingWithPurchaseID(901, 10));
}

TEST_F(OtotoyManagerTest, BrokenAndHostileTracksEndWithTheFailureAndNothingOutsideTheFolder) {
  const std::string failed = "error " + platform::localizedString("IDS_LBL_DIALOG_DEMO_DOWNLOAD_FAILED");
  struct Case {
    const char* name;
    std::function<void(FakeOtotoyStore::Track&)> change;
    bool succeeds;
  };
  // Turns a small setter into a change of the track: it fills a fresh response with the one
  // deviation and attaches it to the track as its fault.
  auto withFault = [](auto set) {
    return [set](FakeOtotoyStore::Track& t) {
      fakehttp::Response r;
      set(r);
      t.fault = r;
    };
  };
  // Each file has 40000 bytes, so a reset at 20000 and a stall at 10000 both strike in the middle.
  // The column "succeeds" says whether a whole file must remain; in the other cases the folder
  // must end up empty.
  const std::vector<Case> cases = {
      {"cut at half", withFault([](fakehttp::Response& r) { r.resetAt = 20000; }), false},
      {"wrong length", withFault([](fakehttp::Response& r) { r.lengthError = 99; }), false},
      {"404", withFault([](fakehttp::Response& r) { r.status = 404; }), false},
      {"500", withFault([](fakehttp::Response& r) { r.status = 500; }), false},
      {"stall", withFault([](fakehttp::Response& r) { r.stallAt = 10000; }), false},
      {"202 for ever", [](FakeOtotoyStore::Track& t) { t.acceptedCount = 1000; }, false},
      {"hostile title",
       [](FakeOtotoyStore::Track& t) {
         t.purchasedFormat = "wav";
         t.title = "../../outside/evil";
       },
       true},
      {"hostile format",
       [](FakeOtotoyStore::Track& t) {
         t.dsdExists = "t";
         t.dsdSuffix = "/../../outside";
       },
       true},
      // Being prepared at every retry, the file whole on the last turn: it is kept, not thrown away.
      {"the file on the last retry", [](FakeOtotoyStore::Track& t) { t.acceptedCount = OtotoyManager::kMaxRetries; }, true},
  };
  signIn();
  // The home folder beside the download folder holds the preferences, which are saved in the
  // background: every look waits for those saves, so only what a download left can differ.
  auto& defaults = platform::UserDefaults::standard();
  defaults.waitForBackgroundSaves();
  const auto outside = folder_.parent_path();
  // The names beside the download folder are noted once, and each case compares against them to
  // show that nothing was written outside.
  const auto outsideBefore = testsupport::namesIn(outside);
  int64_t pcode = 50;
  size_t stalls = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Every one of these failures only says that the download failed.
    const std::string& caseFailed = failed;
    ++pcode;
    FakeOtotoyStore::Track t;
    t.code = std::to_string(pcode * 100 + 1);
    t.pcode = std::to_string(pcode);
    t.acode = "1";
    t.title = "Song";
    t.ptitle = "Album";
    // The remainder plus 1 stays between 1 and 9, so the day always has two digits: album 51 gives
    // 2024-10-07.
    t.purchaseDate = "2024-10-0" + std::to_string(pcode % 9 + 1);
    t.content = ototoyBytes(t.code, 40000);
    c.change(t);
    store_.addTrack(t);
    list(0);
    const int64_t id = pcode * 100 + 1;
    ASSERT_TRUE(manager_->purchase(id));
    // Removes what the case before left, so the checks on the number of files speak of this case
    // alone.
    for (const auto& name : testsupport::namesIn(folder_)) std::filesystem::remove(folder_ / name);
    delegate_.log.clear();
    downloadAlbum(id);
    if (std::string(c.name) == "stall") {
      // The server counts stalls from the start of the test, hence the running number. The clock
      // moves only after the server has stopped and the client has reported its 10000 bytes, so
      // the timeout hits a transfer that is really under way.
      ASSERT_TRUE(store_.server().waitForStalls(++stalls, testsupport::kHangLimit));
      ASSERT_TRUE(waitFor([&] { return delegate_.log.count("progress " + std::to_string(id) + "_1 10000") == 1; }));
      clock_.advance(OtotoyManager::kRequestTimeout);
    }
    // A failure shows as a "cancel" line and an error message. Waiting for both keeps the checks
    // below from depending on which of them comes first.
    ASSERT_TRUE(waitFor([&] { return ended() == 1 && (c.succeeds || delegate_.log.count(caseFailed) == 1); }));
    manager_->waitUntilIdle();
    EXPECT_EQ(manager_->retryCount(id, 1), 0);
    EXPECT_FALSE(manager_->isAlreadyDownloadingWithPurchaseID(id, 1));
    if (c.succeeds) {
      ASSERT_EQ(testsupport::namesIn(folder_).size(), 1u);
      EXPECT_TRUE(testsupport::readFile(folder_ / *testsupport::namesIn(folder_).begin()) == t.content);
    } else {
      // The bytes received before a failure must be gone as well, not left behind as a partial
      // file.
      EXPECT_TRUE(testsupport::namesIn(folder_).empty());
      EXPECT_EQ(delegate_.log.countPrefix("finish"), 0u);
    }
    defaults.waitForBackgroundSaves();
    EXPECT_EQ(testsupport::namesIn(outside), outsideBefore);
  }
  // The sixth case, album 56, is the one that stays in preparation: one first request and
  // kMaxRetries further ones, then the download fails. Putting a new case before it moves this
  // number.
  EXPECT_EQ(store_.fileRequests(std::to_string((50 + 6) * 100 + 1)), OtotoyManager::kMaxRetries + 1);
  store_.server().releaseStalls();
}

// A WAV file is named after its position and title, so tracks of two albums can share a name:
// the album bought first keeps it, the other's name carries its album.
TEST_F(OtotoyManagerTest, TracksOfTwoAlbumsWithOneWavNameEachKeepTheirOwnFile) {
  addAlbum(81, 2, "2024-10-01 10:00:00", "wav");
  addAlbum(82, 2, "2024-11-01 10:00:00", "wav");  // " 1_Song 1.wav" and " 2_Song 2.wav" as well
  signIn();
  list(0);
  const int64_t first = 8101, second = 8201;
  downloadAlbum(first);
  ASSERT_TRUE(waitFor([&] { return ended() == 2; }));
  manager_->waitUntilIdle();
  EXPECT_EQ(delegate_.log.countPrefix("finish 8101_"), 2u);
  EXPECT_EQ(testsupport::namesIn(folder_), (std::set<std::string>{" 1_Song 1.wav", " 2_Song 2.wav"}));

  delegate_.log.clear();
  manager_->ototoyShowAlbumContents(second);
  auto record = manager_->purchase(second);
  ASSERT_TRUE(record && record->track(1));
  // A file named " 1_Song 1.wav" is already there, but it belongs to the first album. Judging by
  // the plain name alone would call this track complete and skip its download.
  EXPECT_FALSE(record->track(1)->downloadComplete());
  downloadAlbum(second);
  // Adds the "already" lines so that a track wrongly taken for present ends the wait too, and the
  // check for two finished tracks then reports it.
  ASSERT_TRUE(waitFor([&] { return ended() + delegate_.log.countPrefix("already ") == 2; }));
  manager_->waitUntilIdle();
  EXPECT_EQ(delegate_.log.countPrefix("finish 8201_"), 2u);
  EXPECT_EQ(store_.fileRequests("8201"), 1);
  EXPECT_EQ(testsupport::namesIn(folder_).size(), 4u);
  for (int64_t album : {first, second})
    for (int64_t n = 1; n <= 2; ++n) {
      const auto item = manager_->purchase(album)->track(n);
      SCOPED_TRACE(item->fileName());
      EXPECT_TRUE(item->downloadComplete());
      EXPECT_EQ(item->fileName().substr(item->fileName().size() - 4), ".wav");
      // The album variable holds the code of track 1, so track n has the code album + n - 1: for
      // 8201 and n = 2 that is 8202.
      EXPECT_TRUE(testsupport::readFile(folder_ / item->fileName()) == ototoyBytes(std::to_string(album + n - 1), 3000));
    }

  // Deleting the second album's track leaves the first album's file alone.
  const auto secondTrack = record->track(1);
  // Deletes by the track's own file name, which carries its album. The plain name would hit the
  // file of the album bought first.
  EXPECT_TRUE(manager_->ototoyDeleteDownloadFile(*secondTrack, second, 1));
  EXPECT_FALSE(std::filesystem::exists(folder_ / secondTrack->fileName()));
  EXPECT_TRUE(testsupport::readFile(folder_ / " 1_Song 1.wav") == ototoyBytes("8101", 3000));
  EXPECT_TRUE(manager_->purchase(first)->track(1)->downloadComplete());
  // Listed again (another year, a new start), each track finds its own file under the same name.
  manager_->clearPurchases();
  list(2024);
  manager_->ototoyShowAlbumContents(first);
  manager_->ototoyShowAlbumContents(second);
  EXPECT_EQ(manager_->purchase(first)->track(1)->fileName(), " 1_Song 1.wav");
  EXPECT_TRUE(manager_->purchase(first)->track(1)->downloadComplete());
  EXPECT_EQ(manager_->purchase(second)->track(1)->fileName(), secondTrack->fileName());
  // This file was deleted above, and the first album's file of the plain name must not stand in
  // for it. Track 2 was left in place and is found again.
  EXPECT_FALSE(manager_->purchase(second)->track(1)->downloadComplete());
  EXPECT_TRUE(manager_->purchase(second)->track(2)->downloadComplete());
}

// The token goes back in the Cookie header of every later request: one with a control
// character would end that header and start others of the answer's choosing.
TEST_F(OtotoyManagerTest, ATokenWithAControlCharacterIsRefusedAtSignInAndNeverSent) {
  // The first three are JSON escapes in raw strings, which turn into control characters only when
  // the answer is parsed. The last one holds the byte 0x7f itself, which JSON allows unescaped in
  // a text.
  for (const char* token : {R"(t0k\r\nX-Injected: 1)", R"(t0k\nX-Injected: 1)", R"(t0k\u0001)", "t0k\x7f"}) {
    SCOPED_TRACE(::testing::PrintToString(std::string(token)));
    delegate_.log.clear();
    store_.scriptResponse("/nas/auth/login",
                          fakehttp::Response::json(std::string(R"({"result": "OK", "token": ")") + token + R"("})"));
    manager_->ototoySignin(kOtotoyMail, kOtotoyPassword);
    ASSERT_TRUE(waitFor([&] { return delegate_.log.countPrefix("signin ") == 1; }));
    EXPECT_EQ(delegate_.log.lines(),
              (std::vector<std::string>{"error " + platform::localizedString("IDS_LBL_SERVER_ERROR"), "signin nil"}));
    EXPECT_FALSE(manager_->isSignedIn());
    EXPECT_FALSE(platform::SecretStore::shared().get("dPrefKeyOtotoySessionInfo"));
    // The password is kept only with an accepted token, so a refused sign-in leaves neither of
    // them behind.
    EXPECT_FALSE(platform::SecretStore::shared().get("dPrefKeyOtotoyPassword"));
    // A later request carries no header of the answer's making.
    manager_->ototoyLoginStatus();
    EXPECT_FALSE(store_.requests().back().header("X-Injected"));
  }
  // A token an older version kept is checked again where the header is written.
  platform::SecretStore::shared().set("dPrefKeyOtotoySessionInfo", std::string(FakeOtotoyStore::kToken) + "\r\nX-Injected: 1");
  store_.server().clearRequests();
  delegate_.log.clear();
  manager_->ototoyTrackPurchaseHistory(2024);
  // Accepts either ending of the listing, so a wrong one shows up in the comparison of the lines
  // and not as a long wait.
  ASSERT_TRUE(waitFor([&] { return delegate_.log.count("stopped") + delegate_.log.count("history") == 1; }));
  manager_->waitUntilIdle();
  EXPECT_EQ(delegate_.log.lines(),
            (std::vector<std::string>{"error " + platform::localizedString("IDS_LBL_ERR_COM_SIGN_IN_AGAIN"), "stopped"}));
  EXPECT_TRUE(store_.requests().empty());
}

TEST_F(OtotoyManagerTest, RefusedAndBrokenListsReportTheStoreMessageAndStopTheListing) {
  signIn();
  std::string noList = platform::localizedString("IDS_LBL_STORE_DIALOG_NO_GET_LIST");
  // Puts the store's contact text in place of "%@". If the message had no such mark, find would
  // return npos and replace would throw, so the localized text must contain it.
  noList.replace(noList.find("%@"), 2, platform::localizedString("IDS_LBL_OTOTOY_CONTACT"));
  const std::string network = platform::localizedString("IDS_LBL_NETWORK_ERROR_RECONFIRM");
  struct Case {
    fakehttp::Response answer;
    std::string message;
  };
  // An answer that says "NG" gives the store's own message, also with status 401. Other failures
  // count as network errors, among them the last one, which is valid JSON but a bare text and not
  // an object.
  for (const Case& c : {Case{fakehttp::Response::json(R"({"result":"NG"})"), noList},
                        Case{fakehttp::Response::json(R"({"result":"NG"})", 401), noList},
                        Case{fakehttp::Response::text(500, "down"), network},
                        Case{fakehttp::Response::text(404, "<html/>"), network},
                        Case{fakehttp::Response::json(R"("OK")"), network}}) {
    SCOPED_TRACE(c.message);
    delegate_.log.clear();
    store_.scriptResponse("/nas/list/tracks", c.answer);
    manager_->ototoyTrackPurchaseHistory(2024);
    // Stopped, not ended: an ended listing would read as a period without purchases.
    ASSERT_TRUE(waitFor([&] { return delegate_.log.count("stopped") == 1; }));
    EXPECT_EQ(delegate_.log.lines(), (std::vector<std::string>{"error " + c.message, "stopped"}));
  }
  // No address, or plain http to another machine: nothing is sent.
  for (const char* base : {"", "http://192.0.2.1/nas/", "file:///tmp/nas/"}) {
    SCOPED_TRACE(base);
    // Points the configuration folder at a fresh directory, so that settings of the machine
    // running the test have no say in which address is used.
    storetest::ScopedEnv config("XDG_CONFIG_HOME", testsupport::makeTempDir("config").string());
    // Set while the manager already exists, and still effective: the address is looked up for the
    // request and not kept from the start.
    storetest::ScopedEnv address("ORVALO_OTOTOY_BASE_URL", base);
    const size_t before = store_.requests().size();
    delegate_.log.clear();
    manager_->ototoySignin(kOtotoyMail, kOtotoyPassword);
    ASSERT_TRUE(waitFor([&] { return delegate_.log.countPrefix("signin") == 1; }));
    // An empty address means the store isn't configured and has a message of its own. An address
    // that is present but not allowed is told as a network error.
    const std::string expected = *base ? network : platform::localizedString("IDS_LBL_STORE_NOT_CONFIGURED");
    EXPECT_EQ(delegate_.log.lines(), (std::vector<std::string>{"error " + expected, "signin nil"}));
    EXPECT_EQ(store_.requests().size(), before);
  }
}

// A request the loaded libcurl cannot make tells the user the option and the libcurl version,
// not the network, for a sign-in and a listing alike; nothing is sent.
TEST_F(OtotoyManagerTest, ARequestLibcurlCannotMakeNamesTheOptionAndItsVersion) {
  signIn();
  const size_t sent = store_.requests().size();
  {
    // The refusal lasts as long as this object, so both requests must have ended before the block
    // closes. The listing is awaited before the sign-in starts, which fixes the order of the four
    // log lines.
    storetest::RefusedCurlOption refused;
    manager_->ototoyTrackPurchaseHistory(2024);
    ASSERT_TRUE(waitFor([&] { return delegate_.log.count("stopped") == 1; }));
    manager_->ototoySignin(kOtotoyMail, kOtotoyPassword);
    ASSERT_TRUE(waitFor([&] { return delegate_.log.countPrefix("signin") == 1; }));
  }
  const std::vector<std::string> lines = delegate_.log.lines();
  ASSERT_EQ(lines.size(), 4u);
  EXPECT_EQ(lines[1], "stopped");
  EXPECT_EQ(lines[3], "signin nil");
  for (const std::string& line : {lines[0], lines[2]}) {
    EXPECT_EQ(line.rfind("error ", 0), 0u) << line;
    EXPECT_TRUE(storetest::RefusedCurlOption::named(line)) << line;
  }
  EXPECT_EQ(store_.requests().size(), sent);
}

// Copying a parsed value recurses once per level: a list nested too deep is refused before it is
// parsed, whatever else it holds, and one within the bound keeps only what the listing reads.
TEST_F(OtotoyManagerTest, ATrackListNestedDeeperThanTheBoundIsRefusedWhole) {
  signIn();
  const std::string network = platform::localizedString("IDS_LBL_NETWORK_ERROR_RECONFIRM");
  struct Case {
    int extraDepth;  // below the answer object, its track list and the entry: three levels
    bool listed;
  };
  int64_t pcode = 70;
  // Three levels are there already, so kMaxDepth - 3 extra ones reach the bound exactly and
  // kMaxDepth - 2 go one past it. The accepted case has to come first: the store keeps its tracks,
  // and a later list would still contain the entry that is too deep.
  for (const Case& c : {Case{StoreJson::kMaxDepth - 3, true}, Case{StoreJson::kMaxDepth - 2, false}, Case{100000, false}}) {
    SCOPED_TRACE(c.extraDepth);
    delegate_.log.clear();
    // Forgets the purchase listed by the case before, as the refused cases check that no purchase
    // is known afterwards.
    manager_->clearPurchases();
    FakeOtotoyStore::Track t;
    t.pcode = std::to_string(++pcode);
    t.code = t.pcode + "01";
    t.acode = "1";
    t.title = "Deep";
    t.ptitle = "Album";
    t.purchaseDate = "2024-06-01 12:00:00";
    t.extraDepth = c.extraDepth;
    store_.addTrack(t);
    manager_->ototoyTrackPurchaseHistory(2024);
    ASSERT_TRUE(waitFor([&] { return delegate_.log.count("stopped") + delegate_.log.count("history") == 1; }));
    if (c.listed) {
      EXPECT_EQ(delegate_.log.lines(), (std::vector<std::string>{"history"}));
      const int64_t id = std::stoll(t.code);
      ASSERT_TRUE(manager_->purchase(id));
      ASSERT_EQ(manager_->allAlbumListDic().count(id), 1u);
      EXPECT_EQ(manager_->allAlbumListDic().at(id).front().title, "Deep");
    } else {
      EXPECT_EQ(delegate_.log.lines(), (std::vector<std::string>{"error " + network, "stopped"}));
      EXPECT_TRUE(manager_->purchaseIDList().empty());
    }
  }
}

// A file that takes a track's name while the track comes is the user's: it stays as it is, and
// the track ends as already there, its file gone with no trace in the folder.
TEST_F(OtotoyManagerTest, AFileThatTookTheTracksNameMeanwhileStays) {
  addAlbum(8, 2, "2024-11-02 10:00:00", "flac", 5000);
  signIn();
  list(0);
  store_.closeFileGate();
  downloadAlbum(801);
  // Both requests must have reached the store before the files are written. Written earlier, they
  // would be found at the start, and the clash at the end of a download wouldn't be tested.
  ASSERT_TRUE(store_.waitForHeldFiles(2, testsupport::kHangLimit));
  testsupport::writeFile(folder_ / "801.flac", "the user's own");
  // Takes a name a download might use for its unfinished data. Track 2 must still finish, without
  // touching this file.
  testsupport::writeFile(folder_ / "802.flac.part", "the user's own too");
  store_.openFileGate();
  // Also waits for the error line, so the check of the message can't run before it has been
  // logged.
  ASSERT_TRUE(waitFor([&] { return ended() == 2 && delegate_.log.countPrefix("error ") == 1; }));
  manager_->waitUntilIdle();
  EXPECT_EQ(delegate_.log.count("error " + platform::localizedString("IDS_LBL_DIALOG_DEMO_DOWNLOAD_ALREADY")), 1u);
  EXPECT_EQ(delegate_.log.count("cancel 801_1"), 1u);
  EXPECT_EQ(delegate_.log.count("finish 801_2"), 1u);
  EXPECT_EQ(testsupport::readFile(folder_ / "801.flac"), "the user's own");
  EXPECT_EQ(testsupport::readFile(folder_ / "802.flac.part"), "the user's own too");
  EXPECT_TRUE(testsupport::readFile(folder_ / "802.flac") == ototoyBytes("802", 5000));
  // Three names are left: the user's two files and the finished track. Nothing remains of the data
  // fetched for track 1.
  EXPECT_EQ(testsupport::namesIn(folder_), (std::set<std::string>{"801.flac", "802.flac", "802.flac.part"}));
}

// Parsed, a list of small entries costs many times its text: a list longer than anyone's purchases
// is refused with the store's message like one it could not give, and what was listed stays.
TEST_F(OtotoyManagerTest, AListLongerThanAnyonesPurchasesIsRefusedAndWhatWasListedStays) {
  addAlbum(5, 2, "2024-06-01 12:00:00");
  signIn();
  list(2024);
  ASSERT_TRUE(manager_->purchase(501));
  std::string noList = platform::localizedString("IDS_LBL_STORE_DIALOG_NO_GET_LIST");
  noList.replace(noList.find("%@"), 2, platform::localizedString("IDS_LBL_OTOTOY_CONTACT"));
  struct Case {
    const char* name;
    bool artistsPast, tracksPast;  // one entry past the bound, else at it
  };
  // These mirror what the store holds: two artists from SetUp and the two tracks of album 5. They
  // must grow with each addition below, because the padding is worked out from them.
  size_t artists = 2, tracks = 2;
  int64_t pcode = 10;
  for (const Case& c : {Case{"both at the bound", false, false}, Case{"artists past it", true, false},
                        Case{"tracks past it", false, true}}) {
    SCOPED_TRACE(c.name);
    // Something new in each list shows whether it was read.
    const std::string artist = std::to_string(++artists);
    store_.addArtist({artist, "Artist " + artist, "artist " + artist});
    addAlbum(++pcode, 1, "2024-07-01 12:00:00");
    ++tracks;
    // Each list at the bound, or one of them past it and the other plain.
    const size_t most = OtotoyManager::kMaxListEntries;
    const bool atBound = !c.artistsPast && !c.tracksPast;
    // Padding fills a list up with further entries. In the first case there are 3 artists, so most
    // - 3 more reach the bound exactly; in the second there are 4, and most - 4 + 1 more end one
    // past it. The other list then gets no padding.
    store_.setListPadding(c.artistsPast ? most - artists + 1 : atBound ? most - artists : 0,
                          c.tracksPast ? most - tracks + 1 : atBound ? most - tracks : 0);
    delegate_.log.clear();
    manager_->ototoyArtistPurchaseHistory();
    manager_->ototoyTrackPurchaseHistory(2024);
    // Waits for the end of the track listing alone, since a good artist list logs nothing. The
    // artist list is asked for first, and its error is expected first in the log.
    ASSERT_TRUE(waitFor([&] { return delegate_.log.count("history") + delegate_.log.count("stopped") == 1; }));
    std::vector<std::string> expected;
    if (c.artistsPast) expected.push_back("error " + noList);
    // A refused artist list doesn't stop the track listing, which still ends with "history".
    // Refused tracks give the same message followed by "stopped".
    if (c.tracksPast) expected.insert(expected.end(), {"error " + noList, "stopped"});
    else expected.push_back("history");
    EXPECT_EQ(delegate_.log.lines(), expected);
    // The artist added for this case is known only if the list was read, so a refusal must leave
    // no part of the long list behind.
    EXPECT_EQ(manager_->artistDataList().count(artist), c.artistsPast ? 0u : 1u);
    EXPECT_EQ(manager_->purchase(pcode * 100 + 1) != nullptr, !c.tracksPast);
    // Purchase 501 and the first artist were listed before the loop and must survive each refusal.
    EXPECT_TRUE(manager_->purchase(501));
    EXPECT_EQ(manager_->artistDataList().at("1"), "Artist One");
  }
}

}  // namespace
