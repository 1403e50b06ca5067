#include "platform/ConfigSettings.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <optional>
#include <string>

#include "support/ScopedEnv.h"
#include "support/TestSupport.h"

namespace fs = std::filesystem;
namespace config = platform::ConfigSettings;
using testsupport::ScopedEnv;

namespace {


fs::path writeSettings(const std::string& name, const std::string& contents) {
  const fs::path path = testsupport::makeTempDir("config") / name;
  std::ofstream(path) << contents;
  return path;
}

}  // namespace

TEST(ConfigSettings, FileFollowsXdgConfigHomeThenHome) {
  {
    ScopedEnv xdg("XDG_CONFIG_HOME", "/xdg/config");
    EXPECT_EQ(config::file("stores.json"), fs::path("/xdg/config/orvalo/stores.json"));
  }
  ScopedEnv home("HOME", "/home/anna");
  for (const char* notAbsolute : {"relative/config", "", static_cast<const char*>(nullptr)}) {
    ScopedEnv xdg("XDG_CONFIG_HOME", notAbsolute);
    EXPECT_EQ(config::file("x.json"), fs::path("/home/anna/.config/orvalo/x.json"));
  }
  ScopedEnv xdg("XDG_CONFIG_HOME", nullptr);
  ScopedEnv noHome("HOME", "not/absolute");
  EXPECT_TRUE(config::file("x.json").empty());
}

TEST(ConfigSettings, EnvironmentOverridesTheFileAndOnlyNonEmptyStringsCount) {
  const fs::path file = writeSettings(
      "settings.json", R"({"url": "https://a.example/", "empty": "", "number": 5, "token": "t0k", "slashes": "///"})");
  ScopedEnv unset("ORVALO_TEST_SETTING", nullptr);
  struct Case {
    const char* environment;  // ORVALO_TEST_SETTING, or null for unset
    const char* key;
    std::optional<std::string> text;
    std::optional<std::string> baseUrl;
  };
  const Case cases[] = {
      {nullptr, "token", "t0k", "t0k"},
      {nullptr, "url", "https://a.example/", "https://a.example"},
      {nullptr, "slashes", "///", std::nullopt},
      {nullptr, "empty", std::nullopt, std::nullopt},
      {nullptr, "number", std::nullopt, std::nullopt},
      {nullptr, "missing", std::nullopt, std::nullopt},
      {"http://127.0.0.1:8080//", "url", "http://127.0.0.1:8080//", "http://127.0.0.1:8080"},
      {"", "token", "t0k", "t0k"},  // an empty variable leaves the file's value
      {"/", "url", "/", std::nullopt},
  };
  for (const Case& c : cases) {
    ScopedEnv env("ORVALO_TEST_SETTING", c.environment);
    EXPECT_EQ(config::text(file, "ORVALO_TEST_SETTING", c.key), c.text) << c.key;
    EXPECT_EQ(config::baseUrl(file, "ORVALO_TEST_SETTING", c.key), c.baseUrl) << c.key;
  }
}

TEST(ConfigSettings, MissingOrDamagedFilesGiveNothing) {
  ScopedEnv unset("ORVALO_TEST_SETTING", nullptr);
  for (const fs::path& file : {fs::path(), testsupport::testHome() / "absent.json",
                               writeSettings("broken.json", R"({"token": "t0k")"),
                               writeSettings("array.json", R"(["token", "t0k"])")}) {
    EXPECT_EQ(config::text(file, "ORVALO_TEST_SETTING", "token"), std::nullopt) << file;
  }
}

TEST(ConfigSettings, LinksComeFromLinksJsonOrTheirVariableAndBlankCountsAsUnset) {
  const fs::path xdgHome = testsupport::makeTempDir("xdg");
  ScopedEnv xdg("XDG_CONFIG_HOME", xdgHome.string());
  using config::Link;
  struct Case {
    Link link;
    const char* key;
    const char* environment;
  };
  const Case cases[] = {{Link::Website, "websiteUrl", "ORVALO_WEBSITE_URL"},
                        {Link::Contact, "contactUrl", "ORVALO_CONTACT_URL"},
                        {Link::HighResGuide, "highResGuideUrl", "ORVALO_HIGH_RES_GUIDE_URL"},
                        {Link::HighResAbout, "highResAboutUrl", "ORVALO_HIGH_RES_ABOUT_URL"},
                        {Link::Share, "shareUrl", "ORVALO_SHARE_URL"}};
  for (const Case& c : cases) {
    ScopedEnv unset(c.environment, nullptr);
    // No file at all: nothing, so nothing shows.
    fs::remove(xdgHome / "orvalo" / "links.json");
    EXPECT_EQ(config::link(c.link), std::nullopt) << c.key;
    fs::create_directories(xdgHome / "orvalo");
    std::ofstream(xdgHome / "orvalo" / "links.json") << R"({")" << c.key << R"(": " https://maker.test/)" << c.key
                                                     << R"( ", "productUrl2": "https://maker.test/p2"})";
    EXPECT_EQ(config::link(c.link), "https://maker.test/" + std::string(c.key)) << c.key;
    {
      ScopedEnv set(c.environment, "https://other.test/");
      EXPECT_EQ(config::link(c.link), "https://other.test/") << c.key;
    }
    std::ofstream(xdgHome / "orvalo" / "links.json") << R"({")" << c.key << R"(": "  \t "})";
    EXPECT_EQ(config::link(c.link), std::nullopt) << c.key;
  }

  std::ofstream(xdgHome / "orvalo" / "links.json") << R"({"productUrl2": "https://maker.test/p2"})";
  ScopedEnv unsetFirst("ORVALO_PRODUCT_URL_1", nullptr);
  EXPECT_EQ(config::productLink(1), std::nullopt);
  EXPECT_EQ(config::productLink(2), "https://maker.test/p2");
  EXPECT_EQ(config::productLink(0), std::nullopt);
  ScopedEnv first("ORVALO_PRODUCT_URL_1", "https://maker.test/p1");
  EXPECT_EQ(config::productLink(1), "https://maker.test/p1");
}
