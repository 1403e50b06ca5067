// library-cli build, run as a developer would: the summary it prints, the database it leaves
// (read with the sqlite3 tool) and its exit statuses.
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>

#include <nlohmann/json.hpp>

#include "library/build/BuildTestSupport.h"
#include "library/LibraryCliSupport.h"
#include "support/TestSupport.h"

namespace fs = std::filesystem;
using namespace buildtest;

namespace {

using librarytest::cli;
using librarytest::CliResult;
using librarytest::kCli;

TEST(LibraryCliBuild, BuildsAndRebuildsTheHomesLibrary) {
  ASSERT_TRUE(fs::exists(kCli)) << "build the library-cli target first";
  ASSERT_TRUE(testsupport::haveProgram("sqlite3"));
  const fs::path home = testsupport::makeTempDir("home with space");
  const fs::path docs = home / "Documents";
  writeFlac(docs / "a.flac", {.title = "Alpha"});
  writeDsf(docs / "sub" / "b.dsf", {.title = "Beta"});
  writeText(docs / "readme.txt", "text");

  CliResult first = cli("build --home '" + home.string() + "'");
  ASSERT_EQ(first.status, 0) << first.err;
  nlohmann::json summary = nlohmann::json::parse(first.out);
  EXPECT_EQ(summary["added"], 2);
  EXPECT_EQ(summary["removed"], 0);
  EXPECT_EQ(summary["keptUnreadable"], 0);
  EXPECT_TRUE(summary["completed"].get<bool>());
  EXPECT_GE(summary["seconds"].get<double>(), 0.0);
  EXPECT_EQ(summary["documents"], docs.string());
  // Not a terminal: no progress line.
  EXPECT_EQ(first.err, "");
  EXPECT_EQ(sqlite(docs / ".ovmedia.db", "SELECT path, title FROM tblSong ORDER BY path"),
            (std::vector<std::string>{"/a.flac|Alpha", "/sub/b.dsf|Beta"}));

  fs::remove(docs / "sub" / "b.dsf");
  writeText(docs / "a.flac", "no longer audio");
  CliResult second = cli("build --home '" + home.string() + "'");
  ASSERT_EQ(second.status, 0) << second.err;
  summary = nlohmann::json::parse(second.out);
  EXPECT_EQ(summary["added"], 0);
  EXPECT_EQ(summary["removed"], 1);
  EXPECT_EQ(summary["keptUnreadable"], 1);
}

TEST(LibraryCliBuild, WrongCommandLinesAndMissingHomes) {
  ASSERT_TRUE(fs::exists(kCli)) << "build the library-cli target first";
  const fs::path file = testsupport::testHome() / "a-file";
  writeText(file, "x");
  struct Case {
    std::string args;
    int status;
  };
  const Case cases[] = {
      {"build --bogus", 2},
      {"build --home", 2},
      {"build extra", 2},
      {"build --home a --home b", 2},
      {"build --home '" + (testsupport::testHome() / "missing").string() + "'", 1},
      {"build --home '" + file.string() + "'", 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args);
    const CliResult result = cli(c.args);
    EXPECT_EQ(result.status, c.status);
    EXPECT_EQ(result.out, "");
    if (c.status == 1) {
      // One clear line.
      EXPECT_EQ(std::count(result.err.begin(), result.err.end(), '\n'), 1) << result.err;
      EXPECT_EQ(result.err.rfind("library-cli: ", 0), 0u) << result.err;
    }
  }
}

// libcurl and its thirty-odd libraries are loaded on the first download, not at start: a
// build, a no-change rebuild, a listing and a playlist import, none of which fetches anything,
// run without them.
TEST(LibraryCliBuild, RunsThatFetchNothingMapNoLibcurl) {
  ASSERT_TRUE(fs::exists(kCli)) << "build the library-cli target first";
  const fs::path home = testsupport::makeTempDir("home");
  const fs::path docs = home / "Documents";
  writeFlac(docs / "a.flac", {.title = "Alpha"});
  writeText(home / "list.m3u", "#PLAYLIST:Lazy\na.flac\n");
  const std::string homeArg = " --home '" + home.string() + "'";
  const std::string commands[] = {
      "build" + homeArg,
      "build" + homeArg,
      "list songs" + homeArg,
      "playlist import '" + (home / "list.m3u").string() + "'" + homeArg,
  };
  for (const std::string& command : commands) {
    SCOPED_TRACE(command);
    // The dynamic loader names every library it maps.
    const CliResult run = testsupport::runTool("LD_DEBUG=files " + kCli + " " + command);
    EXPECT_EQ(run.status, 0) << run.err;
    ASSERT_NE(run.err.find("file=libsqlite3"), std::string::npos) << "no loader trace";
    EXPECT_EQ(run.err.find("libcurl"), std::string::npos);
  }
}

}  // namespace
