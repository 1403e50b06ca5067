#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <ctime>
#include <filesystem>
#include <string>

#include "fakes/stores/FakeEOrvaloStore.h"
#include "fakes/stores/FakeMoraStore.h"
#include "fakes/stores/FakeOtotoyStore.h"
#include "platform/UserDefaults.h"
#include "stores/StoreTestSupport.h"
#include "support/TestSupport.h"

namespace {

const std::string kCliToken = "fedcba9876543210fedcba9876543210fedcba9876543210fedcba9876543210";
const std::string kCliPassword = "cli-p4ssw0rd!";

std::string cliBytes(int seed, size_t size) {
  std::string out(size, '\0');
  for (size_t i = 0; i < size; ++i) out[i] = char((seed * 131 + i * 7) & 0xFF);
  return out;
}

class StoreCli : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!std::filesystem::exists(testsupport::toolPath("store-cli"))) GTEST_SKIP() << "store-cli was not built";
    passwordFile_ = testsupport::testHome() / "password.txt";
    testsupport::writeFile(passwordFile_, kCliPassword + "\n");
  }

  // Runs store-cli; every output is kept to look for secrets afterwards.
  nlohmann::json run(const std::string& arguments, bool withPassword = false, int expectedStatus = 0) {
    // The password comes from a file on standard input, never from a command line.
    const std::string command = "(" + testsupport::toolPath("store-cli") + " " + arguments +
                                (withPassword ? " < '" + passwordFile_.string() + "')" : ")");
    const testsupport::ToolRun result = testsupport::runTool(command);
    outputs_ += result.out + result.err;
    EXPECT_EQ(result.status, expectedStatus) << arguments << "\n" << result.out << result.err;
    nlohmann::json out = nlohmann::json::parse(result.out, nullptr, false);
    EXPECT_TRUE(out.is_object()) << arguments << "\n" << result.out << result.err;
    return out.is_object() ? out : nlohmann::json::object();
  }

  void expectNoSecretsAnywhere(const std::vector<std::string>& secrets) {
    platform::UserDefaults::standard().synchronize();
    const std::string prefs = testsupport::readFile(platform::UserDefaults::standard().filePath());
    for (const std::string& secret : secrets) {
      EXPECT_EQ(outputs_.find(secret), std::string::npos) << secret;
      EXPECT_EQ(prefs.find(secret), std::string::npos) << secret;
    }
  }

  std::filesystem::path passwordFile_;
  std::string outputs_;
  storetest::ScopedEnv config_{"XDG_CONFIG_HOME", testsupport::makeTempDir("config").string()};
};

TEST_F(StoreCli, MoraSignsInListsDownloadsAnAlbumAndSignsOutWithoutShowingASecret) {
  FakeMoraStore store(kCliToken, "cli@example.com", kCliPassword);
  storetest::ScopedEnv token("ORVALO_MORA_CLIENT_TOKEN", kCliToken);
  // Bought this month: the half-year listing (six months, a tenth of a second apart) finds it.
  const std::time_t now = std::time(nullptr);
  std::tm today{};
  localtime_r(&now, &today);
  FakeMoraStore::Purchase album;
  album.purchaseId = 8080;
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
    const std::string name = download["files"][t - 1]["file"];
    EXPECT_TRUE(testsupport::readFile(folder / name) == cliBytes(t, 70000)) << name;
  }
  EXPECT_EQ(store.completionReports().size(), 4u);
  run("signout mora " + base);
  // Signed out: the store refuses the session, and the listing says so.
  auto after = run("purchases mora " + base, false, 1);
  EXPECT_FALSE(after["errors"].empty());
  expectNoSecretsAnywhere({kCliPassword, kCliToken, "f4k3s3ss10n"});
}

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
  auto download = run("download ototoy 901 '" + folder.string() + "' --year 2020 " + base);
  EXPECT_EQ(download["ok"], true);
  for (int n = 1; n <= 3; ++n)
    EXPECT_TRUE(testsupport::readFile(folder / (std::to_string(900 + n) + ".flac")) == cliBytes(n + 10, 50000));
  run("signout ototoy " + base);
  EXPECT_EQ(store.requests().back().target, "/nas/auth/logout");
  expectNoSecretsAnywhere({kCliPassword, FakeOtotoyStore::kToken});
}

TEST_F(StoreCli, EOrvaloRegistersChecksAndWalksEveryActionWithoutShowingTheKeyOrToken) {
  // The password file stands in for the device key on standard input.
  FakeEOrvaloStore store("http://dl.store.example/dlws/4.0/", kCliPassword);
  store.setIssuedToken("cli-t0ken-&<");
  FakeEOrvaloStore::Order order{"77", "2024-03-04T05:06:07", {}};
  order.goods.push_back({"G1", "Album", "Album & Co", "Artist", {{"1", "Primary", "I1", "One", "flac", "FLAC 96kHz/24bit", "x"}}});
  order.goods.push_back({"G2", "Track", "Single", "Artist", {{"2", "Primary", "I2", "Two", "dsf", "DSF 2.8MHz/1bit", "y"}}});
  store.addOrder(order);
  const std::string where = " e-orvalo --base " + store.baseUrl() + " --namespace " + store.serviceNamespace();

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
  EXPECT_EQ(goods[1]["items"][0]["downloadUrl"], store.baseUrl() + "/files/I2.dsf");
  EXPECT_TRUE(out["errors"].empty());

  // A token the store no longer takes sends the user back to registration.
  store.revokeTokens();
  out = run("purchases" + where, false, 1);
  EXPECT_FALSE(out["registered"]);
  EXPECT_TRUE(store.formErrors().empty());
  expectNoSecretsAnywhere({kCliPassword, store.issuedToken(), "cli-t0ken-&amp;"});
}

}  // namespace
