/*
 * Checks where ConfigSettings looks for a settings file, which value wins between the file and an
 * environment variable, and what it refuses. The tests steer it through XDG_CONFIG_HOME, HOME and
 * the settings' own variables, write small JSON files into temporary directories and read them
 * back through text, baseUrl, link and productLink. Files are rewritten between reads within one
 * process, so a changed file must be noticed at the next call. Refusals are checked by capturing
 * the messages on standard error, which have to name the file and the reason.
 */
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
  // The stream is a temporary, so the contents are flushed and the file is closed at the end of
  // this statement, before a test can read the path.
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
  // A relative, an empty and an unset variable are treated alike, and HOME decides. The cast is
  // needed because the list's element type cannot be deduced from string literals mixed with a
  // bare nullptr.
  for (const char* notAbsolute : {"relative/config", "", static_cast<const char*>(nullptr)}) {
    ScopedEnv xdg("XDG_CONFIG_HOME", notAbsolute);
    EXPECT_EQ(config::file("x.json"), fs::path("/home/anna/.config/orvalo/x.json"));
  }
  ScopedEnv xdg("XDG_CONFIG_HOME", nullptr);
  ScopedEnv noHome("HOME", "not/absolute");
  // With no absolute directory to start from, the result is an empty path and not one relative to
  // the working directory.
  EXPECT_TRUE(config::file("x.json").empty());
}

TEST(ConfigSettings, EnvironmentOverridesTheFileAndOnlyNonEmptyStringsCount) {
  const fs::path file = writeSettings(
      "settings.json", R"({"url": "https://a.example/", "empty": "", "number": 5, "token": "t0k", "slashes": "///"})");
  // Clears whatever the surrounding environment holds; each case below then sets its own value on
  // top.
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
    // A null environment keeps the variable unset, which differs from the empty string that
    // another case sets.
    ScopedEnv env("ORVALO_TEST_SETTING", c.environment);
    EXPECT_EQ(config::text(file, "ORVALO_TEST_SETTING", c.key), c.text) << c.key;
    EXPECT_EQ(config::baseUrl(file, "ORVALO_TEST_SETTING", c.key), c.baseUrl) << c.key;
  }
}

TEST(ConfigSettings, MissingOrDamagedFilesGiveNothing) {
  ScopedEnv unset("ORVALO_TEST_SETTING", nullptr);
  // Four ways to have no settings: an empty path, a file that does not exist, an object that is
  // never closed, and valid JSON whose root is an array. Each must give no value rather than
  // throw.
  for (const fs::path& file : {fs::path(), testsupport::testHome() / "absent.json",
                               writeSettings("broken.json", R"({"token": "t0k")"),
                               writeSettings("array.json", R"(["token", "t0k"])")}) {
    EXPECT_EQ(config::text(file, "ORVALO_TEST_SETTING", "token"), std::nullopt) << file;
  }
}

TEST(ConfigSettings, LinksComeFromLinksJsonOrTheirVariableAndBlankCountsAsUnset) {
  const fs::path xdgHome = testsupport::makeTempDir("xdg");
  // link and productLink take no path, so the directory set here is the only way to lead them to
  // the test's links.json.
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
    // Opening the stream would fail silently without the directory. On later rounds it already
    // exists, which is no error.
    fs::create_directories(xdgHome / "orvalo");
    // The address is written with a space on either side, and the expected value has none, so link
    // must trim it. Ending the address with the key shows that each link reads its own entry.
    std::ofstream(xdgHome / "orvalo" / "links.json") << R"({")" << c.key << R"(": " https://maker.test/)" << c.key
                                                     << R"( ", "productUrl2": "https://maker.test/p2"})";
    EXPECT_EQ(config::link(c.link), "https://maker.test/" + std::string(c.key)) << c.key;
    {
      ScopedEnv set(c.environment, "https://other.test/");
      // The file still holds its own address at this point, so the variable is seen to win over
      // it.
      EXPECT_EQ(config::link(c.link), "https://other.test/") << c.key;
    }
    // Spaces and an escaped tab are all that is left, and after trimming that counts as unset.
    std::ofstream(xdgHome / "orvalo" / "links.json") << R"({")" << c.key << R"(": "  \t "})";
    EXPECT_EQ(config::link(c.link), std::nullopt) << c.key;
  }

  std::ofstream(xdgHome / "orvalo" / "links.json") << R"({"productUrl2": "https://maker.test/p2"})";
  ScopedEnv unsetFirst("ORVALO_PRODUCT_URL_1", nullptr);
  // The number becomes part of the key and of the variable's name. The file has only productUrl2,
  // so 1 finds nothing until its variable is set below, and 0 has no link at all.
  EXPECT_EQ(config::productLink(1), std::nullopt);
  EXPECT_EQ(config::productLink(2), "https://maker.test/p2");
  EXPECT_EQ(config::productLink(0), std::nullopt);
  ScopedEnv first("ORVALO_PRODUCT_URL_1", "https://maker.test/p1");
  EXPECT_EQ(config::productLink(1), "https://maker.test/p1");
}

namespace {

// `{"websiteUrl": "https://maker.test/", "deep": [[...]]}` with the array nested `depth` levels
// (the object is the first level).
std::string nestedSettings(size_t depth) {
  // The object takes one level, so depth 65 means 64 arrays. The depth must be at least 2: with 1
  // there is no array and "deep" has no value, and 0 would wrap around to a huge count.
  const size_t arrays = depth - 1;
  return R"({"websiteUrl": "https://maker.test/", "deep": )" + std::string(arrays, '[') + std::string(arrays, ']') + "}";
}

}  // namespace

// A settings file nested too deep is refused whole, said once with its path and the reason, and
// read again as soon as it is mended; one within the bound is read as before.
TEST(ConfigSettings, DeepFilesAreRefusedAndNamedWithTheReason) {
  const fs::path xdgHome = testsupport::makeTempDir("xdg");
  ScopedEnv xdg("XDG_CONFIG_HOME", xdgHome.string());
  // The variable would win over the file and hide whether the file was read.
  ScopedEnv unset("ORVALO_WEBSITE_URL", nullptr);
  fs::create_directories(xdgHome / "orvalo");
  const fs::path links = xdgHome / "orvalo" / "links.json";
  struct Case {
    size_t depth;
    bool read;
  };
  // Each refusal follows a file that was read: a reason is said again only once it changed.
  for (const Case c : {Case{2, true}, Case{65, false}, Case{64, true}, Case{100000, false}}) {
    SCOPED_TRACE(c.depth);
    testsupport::writeFile(links, nestedSettings(c.depth));
    testing::internal::CaptureStderr();
    // Two routes to the same file, link by way of XDG_CONFIG_HOME and text by its path. They must
    // agree on the result and share the record of what was already said.
    const auto first = config::link(config::Link::Website);
    const auto again = config::text(links, "ORVALO_TEST_SETTING", "websiteUrl");
    const std::string said = testing::internal::GetCapturedStderr();
    // 64 levels is the last depth accepted and 65 the first refused. At 100000 the reader has to
    // give up in good order and not exhaust the stack.
    EXPECT_EQ(first.has_value(), c.read);
    EXPECT_EQ(again.has_value(), c.read);
    if (c.read) {
      EXPECT_EQ(said, "");
    } else {
      // Said once, though read twice.
      EXPECT_EQ(said, "Settings file " + links.string() +
                          " refused: its JSON nests deeper than 64 levels; its settings are left unset\n");
    }
  }
  // Mended, it is read at once; broken another way, the new reason is said.
  testsupport::writeFile(links, nestedSettings(3));
  // The refusal of the file at 100000 levels must not stick: three levels are within the bound, so
  // the address is back at the next call.
  EXPECT_EQ(config::link(config::Link::Website), "https://maker.test/");
  testing::internal::CaptureStderr();
  testsupport::writeFile(links, R"({"websiteUrl": )");
  EXPECT_EQ(config::link(config::Link::Website), std::nullopt);
  testsupport::writeFile(links, R"(["https://maker.test/"])");
  EXPECT_EQ(config::link(config::Link::Website), std::nullopt);
  // The two breakages have different reasons, so both are said, in the order of the reads and once
  // each.
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            "Settings file " + links.string() + " refused: it is not JSON; its settings are left unset\n" +
                "Settings file " + links.string() + " refused: it holds no JSON object; its settings are left unset\n");
}

// The links are handed to the desktop's opener: only http and https addresses with a host are
// links; whatever else links.json or a variable holds is left unset, and said.
TEST(ConfigSettings, LinksAreOnlyWebAddresses) {
  const fs::path xdgHome = testsupport::makeTempDir("xdg");
  ScopedEnv xdg("XDG_CONFIG_HOME", xdgHome.string());
  ScopedEnv unset("ORVALO_WEBSITE_URL", nullptr);
  // The guide link is read from the file below, so its variable must not interfere.
  ScopedEnv unsetGuide("ORVALO_HIGH_RES_GUIDE_URL", nullptr);
  fs::create_directories(xdgHome / "orvalo");
  const fs::path links = xdgHome / "orvalo" / "links.json";
  struct Case {
    const char* address;
    bool link;
  };
  const Case cases[] = {
      {"https://maker.test/", true},
      {"http://maker.test:8080/a?b=1#c", true},
      {"HTTPS://Maker.Test/", true},
      {"file:///usr/share/applications/x.desktop", false},
      {"file://localhost/home/user/x.desktop", false},
      {"javascript:alert(1)", false},
      {"smb://server/share", false},
      {"ftp://maker.test/", false},
      {"mailto:support@maker.test", false},
      {"https://", false},
      {"https:///only/a/path", false},
      {"http:maker.test", false},
      {"//maker.test/", false},
      {"https://maker test/", false},
      {"/usr/bin/xterm", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.address);
    EXPECT_EQ(config::isWebLink(c.address), c.link);
    // The address goes into the JSON without escaping, so a new case must not contain a quote or a
    // backslash.
    testsupport::writeFile(links, std::string(R"({"websiteUrl": ")") + c.address + R"(", "highResGuideUrl": ")" +
                                      c.address + R"(", "productUrl1": ")" + c.address + R"("})");
    testing::internal::CaptureStderr();
    const std::optional<std::string> expected = c.link ? std::optional<std::string>(c.address) : std::nullopt;
    EXPECT_EQ(config::link(config::Link::Website), expected);
    EXPECT_EQ(config::link(config::Link::HighResGuide), expected);
    EXPECT_EQ(config::productLink(1), expected);
    const std::string said = testing::internal::GetCapturedStderr();
    if (c.link) {
      EXPECT_EQ(said, "");
    } else {
      // Searched for rather than compared as a whole, because the guide and product links read
      // above are refused too and may add messages of their own.
      EXPECT_NE(said.find("Link websiteUrl of " + links.string() + " refused: \"" + c.address +
                          "\" is not an http or https address with a host; the link is left unset\n"),
                std::string::npos)
          << said;
    }
    // Set only after the file's messages were checked, since the variable goes before the file. An
    // address from a variable has to pass the same test as one from links.json.
    ScopedEnv variable("ORVALO_WEBSITE_URL", c.address);
    EXPECT_EQ(config::link(config::Link::Website), expected);
  }
}
