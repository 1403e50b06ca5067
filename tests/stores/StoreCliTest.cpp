/*
 * Runs the store-cli tool as a separate process against fake stores living in the test process,
 * and judges it by its exit status, its JSON output, the files it writes and the requests the
 * stores recorded. Each test sets up a store, signs in through the tool, then lists or downloads
 * in further runs that rely on that sign-in. All output is collected along the way, so a test can
 * finish by searching it and the preferences file for secrets.
 */
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <ctime>
#include <filesystem>
#include <functional>
#include <string>

#include "fakes/stores/FakeEOrvaloStore.h"
#include "fakes/stores/FakeMoraStore.h"
#include "fakes/stores/FakeOtotoyStore.h"
#include "platform/LocalizedString.h"
#include "platform/UserDefaults.h"
#include "stores/mora/MoraManager.h"
#include "stores/StoreTestSupport.h"
#include "support/TestSupport.h"

namespace {

// The fake Mora store is built with this token and the tool gets the same one through the
// environment, so both sides agree.
const std::string kCliToken = "fedcba9876543210fedcba9876543210fedcba9876543210fedcba9876543210";
const std::string kCliPassword = "cli-p4ssw0rd!";
// Only a hung tool reaches it: the slowest run waits out the store's busy answers.
const std::string kCliHangGuard = "timeout -k 10 900 ";

// Makes repeatable file contents, so a test can rebuild the expected bytes from seed and size
// alone. Byte 0 is seed * 131 and each next byte adds 7, modulo 256: seed 1 starts 131, 138, 145.
// Seeds less than 256 apart give different contents, so a file saved under another track's name is
// noticed.
std::string cliBytes(int seed, size_t size) {
  std::string out(size, '\0');
  for (size_t i = 0; i < size; ++i) out[i] = char((seed * 131 + i * 7) & 0xFF);
  return out;
}

// Each test gets its own instance and so its own configuration folder and an empty output log.
class StoreCli : public ::testing::Test {
 protected:
  void SetUp() override {
    // A skip in SetUp also keeps the test body from running, so a build without the tool reports
    // skips and not failures.
    if (!std::filesystem::exists(testsupport::toolPath("store-cli"))) GTEST_SKIP() << "store-cli was not built";
    passwordFile_ = testsupport::testHome() / "password.txt";
    // The newline ends the line as typed input would. It must not become part of the password,
    // since the stores compare with the text without it.
    testsupport::writeFile(passwordFile_, kCliPassword + "\n");
  }

  // Runs store-cli; every output is kept to look for secrets afterwards.
  nlohmann::json run(const std::string& arguments, bool withPassword = false, int expectedStatus = 0) {
    // The password comes from a file on standard input, never from a command line.
    const std::string command = "(" + kCliHangGuard + testsupport::toolPath("store-cli") + " " + arguments +
                                (withPassword ? " < '" + passwordFile_.string() + "')" : ")");
    // The guard stops a tool that runs longer than 900 seconds, and timeout's own exit status then
    // matches neither 0 nor 1, the two the tests expect.
    const testsupport::ToolRun result = testsupport::runTool(command);
    // Both streams are kept before anything is checked, so the output of a failed run is searched
    // for secrets as well.
    outputs_ += result.out + result.err;
    EXPECT_EQ(result.status, expectedStatus) << arguments << "\n" << result.out << result.err;
    // Parsing with exceptions off gives a discarded value for bad JSON, which is not an object.
    // That fails the check below, and the caller gets an empty object to go on with.
    nlohmann::json out = nlohmann::json::parse(result.out, nullptr, false);
    EXPECT_TRUE(out.is_object()) << arguments << "\n" << result.out << result.err;
    return out.is_object() ? out : nlohmann::json::object();
  }

  // Covers only the runs made so far, so it belongs at the end of a test. The preferences are
  // synchronized first because their file is then read straight from disk.
  void expectNoSecretsAnywhere(const std::vector<std::string>& secrets) {
    platform::UserDefaults::standard().synchronize();
    const std::string prefs = testsupport::readFile(platform::UserDefaults::standard().filePath());
    for (const std::string& secret : secrets) {
      EXPECT_EQ(outputs_.find(secret), std::string::npos) << secret;
      EXPECT_EQ(prefs.find(secret), std::string::npos) << secret;
    }
  }

  // Looks for the text inside each error, so a test can name just the telling part. An answer
  // without an "errors" list counts as having none, and entries that are not strings are passed
  // over.
  static bool anyErrorHas(const nlohmann::json& out, const std::string& part) {
    for (const auto& error : out.value("errors", nlohmann::json::array()))
      if (error.is_string() && error.get<std::string>().find(part) != std::string::npos) return true;
    return false;
  }

  std::filesystem::path passwordFile_;
  std::string outputs_;
  // The tool inherits this variable, so all runs of one test share a configuration folder and no
  // two tests do.
  storetest::ScopedEnv config_{"XDG_CONFIG_HOME", testsupport::makeTempDir("config").string()};
};

// Walks one account through its whole life: sign-in, listing, album download, sign-out and a
// listing that must then fail.
TEST_F(StoreCli, MoraSignsInListsDownloadsAnAlbumAndSignsOutWithoutShowingASecret) {
  FakeMoraStore store(kCliToken, "cli@example.com", kCliPassword);
  storetest::ScopedEnv token("ORVALO_MORA_CLIENT_TOKEN", kCliToken);
  // Bought this month: the half-year listing (six months, a tenth of a second apart) finds it.
  const std::time_t now = std::time(nullptr);
  std::tm today{};
  localtime_r(&now, &today);
  FakeMoraStore::Purchase album;
  album.purchaseId = 8080;
  // tm_year counts from 1900 and tm_mon from 0, so March 2024 arrives as 124 and 2 and is stored
  // as 2024 and 3.
  album.year = today.tm_year + 1900;
  album.month = today.tm_mon + 1;
  album.title = "CLI Album";
  album.artistName = "CLI Artist";
  for (int t = 1; t <= 4; ++t) album.tracks.push_back({t, "T" + std::to_string(t), 300 + t, cliBytes(t, 70000), {}});
  store.addPurchase(album);
  const std::string base = "--base " + store.baseUrl();

  auto signin = run("signin mora --mail cli@example.com " + base, true);
  EXPECT_EQ(signin["signedIn"], true);
  EXPECT_EQ(signin["result"], "SM0301000");
  auto purchases = run("purchases mora " + base);
  ASSERT_EQ(purchases["purchases"].size(), 1u);
  EXPECT_EQ(purchases["purchases"][0]["purchaseID"], 8080);
  EXPECT_EQ(purchases["purchases"][0]["title"], "CLI Album");
  const auto folder = testsupport::makeTempDir("cli-music");
  auto download = run("download mora 8080 '" + folder.string() + "' " + base);
  EXPECT_EQ(download["ok"], true);
  ASSERT_EQ(download["files"].size(), 4u);
  for (int t = 1; t <= 4; ++t) {
    // The name comes from the tool's answer, and entry t - 1 must hold the content of track t, so
    // the order of the list is checked too.
    const std::string name = download["files"][t - 1]["file"];
    // Compared inside EXPECT_TRUE so that a mismatch prints the file name and not 70000 bytes of
    // content.
    EXPECT_TRUE(testsupport::readFile(folder / name) == cliBytes(t, 70000)) << name;
  }
  // One report for each of the four tracks.
  EXPECT_EQ(store.completionReports().size(), 4u);
  run("signout mora " + base);
  // Signed out: the store refuses the session, and the listing says so.
  auto after = run("purchases mora " + base, false, 1);
  EXPECT_FALSE(after["errors"].empty());
  expectNoSecretsAnywhere({kCliPassword, kCliToken, "f4k3s3ss10n"});
}

// The three tracks share one pcode and must come back as a single purchase with a track count of
// 3.
TEST_F(StoreCli, OtotoySignsInListsDownloadsAnAlbumAndSignsOutWithoutShowingASecret) {
  FakeOtotoyStore store("cli@example.com", kCliPassword);
  store.addArtist({"1", "Artist", "artist"});
  for (int n = 1; n <= 3; ++n) {
    FakeOtotoyStore::Track t;
    t.code = std::to_string(900 + n);
    t.pcode = "90";
    t.acode = "1";
    t.title = "Song " + std::to_string(n);
    t.ptitle = "CLI Album";
    t.purchaseDate = "2020-02-02 10:00:00";
    t.content = cliBytes(n + 10, 50000);
    store.addTrack(t);
  }
  const std::string base = "--base " + store.apiBase();
  EXPECT_EQ(run("signin ototoy --mail cli@example.com " + base, true)["signedIn"], true);
  auto purchases = run("purchases ototoy --year 2020 " + base);
  ASSERT_EQ(purchases["purchases"].size(), 1u);
  EXPECT_EQ(purchases["purchases"][0]["trackCount"], 3);
  const auto folder = testsupport::makeTempDir("cli-ototoy");
  // Only track 901 is named, yet the whole album is expected: 901.flac, 902.flac and 903.flac.
  auto download = run("download ototoy 901 '" + folder.string() + "' --year 2020 " + base);
  EXPECT_EQ(download["ok"], true);
  for (int n = 1; n <= 3; ++n)
    EXPECT_TRUE(testsupport::readFile(folder / (std::to_string(900 + n) + ".flac")) == cliBytes(n + 10, 50000));
  run("signout ototoy " + base);
  // The last recorded request must be the logout, so signing out tells the store and asks nothing
  // after that.
  EXPECT_EQ(store.requests().back().target, "/nas/auth/logout");
  expectNoSecretsAnywhere({kCliPassword, FakeOtotoyStore::kToken});
}

// Goes through registration, listing and the loss of the token; each run depends on the state the
// one before it left.
TEST_F(StoreCli, EOrvaloRegistersChecksAndWalksEveryActionWithoutShowingTheKeyOrToken) {
  // The password file stands in for the device key on standard input.
  FakeEOrvaloStore store("http://dl.store.example/dlws/4.0/", kCliPassword);
  // The token holds characters that markup has to escape. The search at the end therefore looks
  // for it both as issued and in its escaped form, as either would give it away.
  store.setIssuedToken("cli-t0ken-&<");
  FakeEOrvaloStore::Order order{"77", "2024-03-04T05:06:07", {}};
  order.goods.push_back({"G1", "Album", "Album & Co", "Artist", {{"1", "Primary", "I1", "One", "flac", "FLAC 96kHz/24bit", "x"}}});
  order.goods.push_back({"G2", "Track", "Single", "Artist", {{"2", "Primary", "I2", "Two", "dsf", "DSF 2.8MHz/1bit", "y"}}});
  store.addOrder(order);
  const std::string where = " e-orvalo --base " + store.baseUrl() + " --namespace " + store.serviceNamespace();

  // Before registration the check must fail with status 1 and still answer in JSON.
  nlohmann::json out = run("check" + where, false, 1);
  EXPECT_FALSE(out["registered"]);
  out = run("signin" + where, true);
  EXPECT_EQ(out["result"], "OK");
  out = run("purchases" + where);
  ASSERT_EQ(out["orders"].size(), 1u) << out.dump();
  EXPECT_EQ(out["orders"][0]["purchaseDate"], "2024-03-04T05:06:07");
  const auto& goods = out["orders"][0]["goods"];
  ASSERT_EQ(goods.size(), 2u);
  EXPECT_EQ(goods[0]["goodsType"], "Album");
  EXPECT_EQ(goods[0]["items"][0]["albumTitle"], "Album & Co");
  // The file name in the address is made of the item's id and its type: I2 and dsf give I2.dsf.
  EXPECT_EQ(goods[1]["items"][0]["downloadUrl"], store.baseUrl() + "/files/I2.dsf");
  EXPECT_TRUE(out["errors"].empty());

  // A token the store no longer takes sends the user back to registration.
  store.revokeTokens();
  out = run("purchases" + where, false, 1);
  // The tool was registered a moment ago, so this shows that the store's refusal changes the
  // reported state.
  EXPECT_FALSE(out["registered"]);
  EXPECT_TRUE(store.formErrors().empty());
  expectNoSecretsAnywhere({kCliPassword, store.issuedToken(), "cli-t0ken-&amp;"});
}

// A store that keeps listing more is asked no further than the program would ask it: the tool
// stops at the program's bound (lowered here), says so, and prints none of the listing.
TEST_F(StoreCli, EOrvaloListingStopsAtTheProgramsBound) {
  FakeEOrvaloStore store("http://dl.store.example/dlws/4.0/", kCliPassword);
  // Forty orders are enough to need more than the 25 requests allowed below.
  for (int n = 1; n <= 40; ++n) {
    const std::string id = std::to_string(n);
    FakeEOrvaloStore::Order order{id, "2024-03-04T05:06:07", {}};
    order.goods.push_back({"G" + id, "Track", "Single " + id, "Artist", {{"1", "Primary", "I" + id, "One", "flac", "FLAC 96kHz/24bit", "x"}}});
    store.addOrder(order);
  }
  const std::string where = " e-orvalo --base " + store.baseUrl() + " --namespace " + store.serviceNamespace();
  ASSERT_EQ(run("signin" + where, true)["result"], "OK");
  // Counted after the sign-in, so that registration is not part of the difference.
  const size_t before = store.requests().size();
  const nlohmann::json out = run("purchases" + where + " --max-requests 25", false, 1);
  // Orders already fetched when the bound is reached must not be printed, or a cut listing could
  // pass for a full one.
  EXPECT_TRUE(out["orders"].empty()) << out.dump();
  EXPECT_TRUE(anyErrorHas(out, platform::localizedString("IDS_LBL_SERVER_ERROR"))) << out.dump();
  // The device check, then the listing's 25 requests.
  EXPECT_EQ(store.requests().size() - before, 26u);
  // Without the lower bound the same listing is whole.
  const nlohmann::json whole = run("purchases" + where);
  // All 40 orders arrive without another sign-in, so stopping at the bound did not cost the
  // registration.
  EXPECT_EQ(whole["orders"].size(), 40u);
}

// An album of this month, which the half-year listing finds.
FakeMoraStore::Purchase thisMonthsAlbum(int64_t id, int tracks) {
  const std::time_t now = std::time(nullptr);
  std::tm today{};
  localtime_r(&now, &today);
  FakeMoraStore::Purchase album;
  album.purchaseId = id;
  album.year = today.tm_year + 1900;
  album.month = today.tm_mon + 1;
  album.title = "Album " + std::to_string(id);
  album.artistName = "Artist";
  // The content seed is the track number plus 20, so track 2 holds cliBytes(22, 30000); the
  // download test below relies on that.
  for (int t = 1; t <= tracks; ++t) album.tracks.push_back({t, "T" + std::to_string(t), 500 + t, cliBytes(t + 20, 30000), {}});
  return album;
}

// A download that cannot complete ends, with its reason and a failure status, whatever stops it.
TEST_F(StoreCli, MoraDownloadThatCannotCompleteEndsWithItsReason) {
  FakeMoraStore store(kCliToken, "cli@example.com", kCliPassword);
  storetest::ScopedEnv token("ORVALO_MORA_CLIENT_TOKEN", kCliToken);
  store.addPurchase(thisMonthsAlbum(9090, 3));
  const std::string base = " --base " + store.baseUrl();
  // This sign-in serves all the cases below.
  ASSERT_EQ(run("signin mora --mail cli@example.com" + base, true)["signedIn"], true);
  const auto earlier = testsupport::makeTempDir("cli-earlier");
  // A complete download comes first. It shows that the album can be fetched, and it yields the
  // real file names the first case needs.
  auto first = run("download mora 9090 '" + earlier.string() + "'" + base);
  ASSERT_EQ(first["files"].size(), 3u);
  const std::string kept = first["files"][0]["file"], lost = first["files"][1]["file"];

  // script prepares the obstacle just before the run, and intoEarlierFolder picks the folder that
  // is already filled over a new empty one.
  struct Case {
    const char* name;
    std::function<void()> script;
    std::string reason;  // a part of the error
    bool intoEarlierFolder;
  };
  const Case cases[] = {
      {"the tracks' files are there from an earlier download",
       [&] {
         // Track 1's file gets other content, so overwriting it would show, and track 2's file is
         // removed, so there is still something to fetch. Track 3's file stays from the first
         // download.
         testsupport::writeFile(earlier / kept, "mine");
         std::filesystem::remove(earlier / lost);
       },
       "a file of that name is already there", true},
      // One busy answer more than the client waits out.
      {"the store stays busy", [&] { store.setBusy(MoraManager::kMaxBusyRetries + 1, 0); }, "[SM0306010]", false},
      {"the store refuses the addresses", [&] { store.scriptResultCode("/meta/getDownloadUrl.do", "EM0308999"); },
       "[EM0308999]", false},
      {"the store refuses the re-download", [&] { store.scriptResultCode("/meta/redownloadRequest.do", "EM0310203"); },
       "[EM0310203]", false},
  };
  // The cases share one store and run in order, and each must end with its own reason, not with
  // one left over from the case before.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    c.script();
    const auto folder = c.intoEarlierFolder ? earlier : testsupport::makeTempDir("cli-refused");
    auto out = run("download mora 9090 '" + folder.string() + "'" + base, false, 1);
    EXPECT_EQ(out["ok"], false);
    EXPECT_TRUE(anyErrorHas(out, c.reason)) << out.dump();
    if (c.intoEarlierFolder) {
      // The file that was there stays as it was; the missing one is fetched again.
      EXPECT_EQ(testsupport::readFile(earlier / kept), "mine");
      EXPECT_TRUE(testsupport::readFile(earlier / lost) == cliBytes(22, 30000));
      // All three tracks are listed, whether fetched in this run or not.
      EXPECT_EQ(out.value("files", nlohmann::json::array()).size(), 3u);
      // The default is the opposite of the expected value here and in the next check, so a missing
      // entry fails instead of passing.
      EXPECT_EQ(out.value("/files/0/downloaded"_json_pointer, true), false);
      EXPECT_EQ(out.value("/files/1/downloaded"_json_pointer, false), true);
    } else {
      // A refused download leaves the folder empty, without even a partly written file.
      EXPECT_TRUE(testsupport::namesIn(folder).empty());
    }
  }
}

// Files are named after the track code, so the clash can be set up without an earlier download.
// One blocked track makes the run fail but must not stop the other track of the album.
TEST_F(StoreCli, OtotoyTrackFileAlreadyThereEndsWithItsReason) {
  FakeOtotoyStore store("cli@example.com", kCliPassword);
  store.addArtist({"1", "Artist", "artist"});
  for (int n = 1; n <= 2; ++n) {
    FakeOtotoyStore::Track t;
    t.code = std::to_string(700 + n);
    t.pcode = "70";
    t.acode = "1";
    t.title = "Song " + std::to_string(n);
    t.ptitle = "Album";
    t.purchaseDate = "2021-03-03 10:00:00";
    t.content = cliBytes(n + 30, 20000);
    store.addTrack(t);
  }
  const std::string base = " --year 2021 --base " + store.apiBase();
  ASSERT_EQ(run("signin ototoy --mail cli@example.com" + base, true)["signedIn"], true);
  const auto folder = testsupport::makeTempDir("cli-ototoy-again");
  testsupport::writeFile(folder / "701.flac", "mine");
  auto out = run("download ototoy 701 '" + folder.string() + "'" + base, false, 1);
  EXPECT_TRUE(anyErrorHas(out, "701.flac: a file of that name is already there")) << out.dump();
  EXPECT_EQ(testsupport::readFile(folder / "701.flac"), "mine");
  EXPECT_TRUE(testsupport::readFile(folder / "702.flac") == cliBytes(32, 20000));
  // No request for the file at all: the name is found taken before anything is fetched.
  EXPECT_EQ(store.fileRequests("701"), 0);
}

// Signed out, the listing and the download say so and ask the store nothing.
TEST_F(StoreCli, SignedOutListingAndDownloadAskTheStoreNothing) {
  FakeMoraStore mora(kCliToken, "cli@example.com", kCliPassword);
  storetest::ScopedEnv token("ORVALO_MORA_CLIENT_TOKEN", kCliToken);
  mora.addPurchase(thisMonthsAlbum(9191, 1));
  FakeOtotoyStore ototoy("cli@example.com", kCliPassword);
  struct Case {
    std::string store, base;
    // A function and not a number, because the count has to be read again after the commands have
    // run.
    std::function<size_t()> requests;
  };
  const Case cases[] = {{"mora", mora.baseUrl(), [&] { return mora.requests().size(); }},
                        {"ototoy", ototoy.apiBase(), [&] { return ototoy.requests().size(); }}};
  const auto folder = testsupport::makeTempDir("cli-signed-out");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.store);
    const std::string where = " " + c.store + " --base " + c.base;
    ASSERT_EQ(run("signin" + where + " --mail cli@example.com", true)["signedIn"], true);
    run("signout" + where);
    // Read after the sign-out, so the requests of signing in and out are not held against the
    // commands below.
    const size_t asked = c.requests();
    // Both stores get the Mora album's number. It need not exist at OTOTOY, as the refusal has to
    // come before any lookup.
    for (const std::string& command : {"purchases" + where, "download" + where + " 9191 '" + folder.string() + "'"}) {
      auto out = run(command, false, 1);
      // Compares the whole list, so this must be the only error.
      EXPECT_EQ(out["errors"], nlohmann::json::array({"not signed in: run signin " + c.store})) << command;
      EXPECT_EQ(out["ok"], false);
    }
    EXPECT_EQ(c.requests(), asked);
  }
  EXPECT_TRUE(testsupport::namesIn(folder).empty());
}

// Text that is not UTF-8 in an answer fails the run with its reason, in output that is still JSON.
TEST_F(StoreCli, EOrvaloAnswerThatIsNotUTF8FailsWithItsReason) {
  FakeEOrvaloStore store("http://dl.store.example/dlws/4.0/", kCliPassword);
  FakeEOrvaloStore::Order order{"78", "2024-05-06T07:08:09", {}};
  // The bytes 0xFF and 0xFE cannot occur in UTF-8, so the title is invalid whatever surrounds
  // them.
  order.goods.push_back({"G1", "Album", "Broken \xff\xfe Title", "Artist", {{"1", "Primary", "I1", "One", "flac", "FLAC", "x"}}});
  store.addOrder(order);
  const std::string where = " e-orvalo --base " + store.baseUrl() + " --namespace " + store.serviceNamespace();
  ASSERT_EQ(run("signin" + where, true)["result"], "OK");
  // Status 1 comes with a listing that is still printed, unlike the run stopped at its bound,
  // which prints none.
  auto out = run("purchases" + where, false, 1);
  EXPECT_EQ(out["ok"], false);
  EXPECT_TRUE(anyErrorHas(out, "not valid UTF-8")) << out.dump();
  const auto title = "/orders/0/goods/0/items/0/albumTitle"_json_pointer;
  // Stops the test here when the path is missing, before it is read below.
  ASSERT_TRUE(out.contains(title)) << out.dump();
  // Each bad byte turns into one replacement character, two in all, and the valid text around them
  // is kept.
  EXPECT_EQ(out[title], "Broken \uFFFD\uFFFD Title");
}

}  // namespace
