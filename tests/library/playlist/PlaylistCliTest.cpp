// library-cli playlist import/export, run as a developer would over the library in the test's
// home: a playlist exported and imported back, an import that matches nothing, and the
// command lines and files it refuses.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <fstream>
#include <iterator>

#include <nlohmann/json.hpp>

#include "PlaylistTestSupport.h"
#include "library/LibraryCliSupport.h"
#include "support/TestSupport.h"

namespace fs = std::filesystem;
using nlohmann::json;
using namespace playlisttest;
using namespace std::string_literals;

namespace {

using librarytest::cli;
using librarytest::CliResult;
using librarytest::kCli;

// Each test sets up playlists through the base fixture, runs the command line program on that same
// home, then checks both its JSON output and the stored rows.
class PlaylistCli : public PlaylistTest {
 protected:
  void SetUp() override {
    PlaylistTest::SetUp();
    // A fatal failure in SetUp keeps the test body from running, so a missing program gives this
    // one message instead of a failure at each command.
    ASSERT_TRUE(fs::exists(kCli)) << "build the library-cli target first";
    dir = testsupport::makeTempDir("cli");
    // Starts with a space so it can be appended straight to a command; the quotes keep a path with
    // spaces in one argument.
    home = " --home '" + testsupport::testHome().string() + "'";
  }
  fs::path dir;
  std::string home;
};

TEST_F(PlaylistCli, ExportThenImportRestoresThePlaylist) {
  const std::string name = "Nacht & Tag: Ü";
  // Reverse order, so a result sorted by path would not pass.
  const int64_t id = makePlaylist(name, {kC, kB, kA});
  const fs::path file = dir / "my list.m3u";
  CliResult result = cli("playlist export " + std::to_string(id) + " '" + file.string() + "'" + home);
  ASSERT_EQ(result.status, 0) << result.err;
  json out = json::parse(result.out);
  EXPECT_EQ(out["playlistID"], id);
  EXPECT_EQ(out["name"], name);
  EXPECT_EQ(out["members"], 3);
  // The + 1 steps over the leading slash of a stored path, giving the relative form that a line
  // holds.
  EXPECT_EQ(fileText(file), "#PLAYLIST:" + name + "\n" + (kC + 1) + "\n" + (kB + 1) + "\n" + (kA + 1) + "\n");

  // With the playlist gone, the import has to create one, which is why keptExisting is false
  // below.
  ASSERT_TRUE(editor->deletePlayListWithID(id));
  result = cli("playlist import '" + file.string() + "'" + home);
  ASSERT_EQ(result.status, 0) << result.err;
  out = json::parse(result.out);
  EXPECT_EQ(out["name"], name);
  EXPECT_EQ(out["matched"], 3);
  EXPECT_EQ(out["skipped"], false);
  EXPECT_EQ(out["keptExisting"], false);
  // Looked up by name, as the new playlist need not get its old id back.
  const auto restored = playlists->selectPlaylistDataWithName(name);
  ASSERT_TRUE(restored);
  EXPECT_EQ(out["playlistID"], restored->itemID);
  EXPECT_EQ(rowPaths(restored->itemID), (std::vector<std::string>{kC, kB, kA}));
}

TEST_F(PlaylistCli, AnExportCountsTheMembersItWroteAndThoseLeftOut) {
  // A line feed cannot stand inside a line: such a member is left out, and said so.
  const int64_t id = makePlaylist("Lines", {kA, "/two\nlines.flac", kB});
  const fs::path file = dir / "lines.m3u";
  const CliResult result =
      cli("playlist export " + std::to_string(id) + " '" + file.string() + "'" + home);
  ASSERT_EQ(result.status, 0) << result.err;
  const json out = json::parse(result.out);
  // Counts lines written, not rows in the playlist: three members give 2 here and 1 under omitted.
  EXPECT_EQ(out["members"], 2);
  EXPECT_EQ(out["omitted"], 1);
  EXPECT_EQ(fileText(file), "#PLAYLIST:Lines\n"s + (kA + 1) + "\n" + (kB + 1) + "\n");
}

TEST_F(PlaylistCli, AnImportMatchingNothingKeepsTheExistingMembers) {
  const int64_t id = makePlaylist("Keep", {kA, kB});
  const fs::path file = dir / "keep.m3u";
  // The CR must not stay on the name, or "Keep" would not match the playlist that exists.
  writeFile(file, "#PLAYLIST:Keep\r\nnot/here.flac\r\n");
  const CliResult result = cli("playlist import '" + file.string() + "'" + home);
  ASSERT_EQ(result.status, 0) << result.err;
  const json out = json::parse(result.out);
  EXPECT_EQ(out["playlistID"], id);
  // Matching nothing is reported in the output and not as a failure: the status stays 0 and the
  // old rows stay in place.
  EXPECT_EQ(out["skipped"], true);
  EXPECT_EQ(out["keptExisting"], true);
  EXPECT_EQ(rowPaths(id), (std::vector<std::string>{kA, kB}));
}

TEST_F(PlaylistCli, RefusesWrongCommandLinesAndFilesWithAClearMessage) {
  const int64_t id = makePlaylist("Some", {kA});
  writeFile(dir / "noname.m3u", "Music/Apple.flac\n");
  // The explicit length carries the NUL: 12 bytes for the name line, then the NUL and a line feed
  // make 14.
  writeFile(dir / "nul.m3u", std::string("#PLAYLIST:x\n\0\n", 14));
  const fs::path emptyHome = testsupport::makeTempDir("empty-home");
  const struct {
    std::string args;
    // 2 is for a command line that cannot be understood, 1 for a valid one that fails. Id 0 is a
    // usage error, whereas 999 is well formed and fails at the lookup.
    int status;
    // A part of the error text that must appear, not the whole of it.
    std::string message;
  } cases[] = {
      {"playlist", 2, "usage"},
      {"playlist import", 2, "usage"},
      {"playlist export " + std::to_string(id), 2, "usage"},
      {"playlist export x " + (dir / "o.m3u").string(), 2, "usage"},
      {"playlist export 0 " + (dir / "o.m3u").string(), 2, "usage"},
      {"playlist rename 1 x", 2, "usage"},
      {"playlist export 999 '" + (dir / "o.m3u").string() + "'" + home, 1, "no playlist with id 999"},
      {"playlist export " + std::to_string(id) + " '" + (dir / "missing" / "o.m3u").string() + "'" + home, 1,
       "cannot create"},
      {"playlist import '" + (dir / "noname.m3u").string() + "'" + home, 1, "#PLAYLIST:"},
      {"playlist import '" + (dir / "nul.m3u").string() + "'" + home, 1, "not text"},
      {"playlist import '" + (dir / "absent.m3u").string() + "'" + home, 1, "cannot open"},
      {"playlist import '" + (dir / "noname.m3u").string() + "' --home '" + emptyHome.string() + "'", 1,
       "no library"},
  };
  for (const auto& c : cases) {
    const CliResult result = cli(c.args);
    EXPECT_EQ(result.status, c.status) << c.args << ": " << result.err;
    EXPECT_NE(result.err.find(c.message), std::string::npos) << c.args << ": " << result.err;
    // Errors go to the error stream alone, so a caller parsing the output never finds half a
    // result.
    EXPECT_TRUE(result.out.empty()) << c.args;
  }
  // Just "Some" is left: no refused import stored a playlist before failing.
  EXPECT_EQ(playlists->allPlaylistData().size(), 1u);
  // Being pointed at a home without a library must not create a database there.
  EXPECT_FALSE(fs::exists(emptyHome / "Documents" / DatabaseManager::kUserDatabaseName));
}

}  // namespace
