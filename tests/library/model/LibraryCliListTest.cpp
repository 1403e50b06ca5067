// library-cli list, run as a developer would over a small library in the test's home: every
// list with its sections, the filters as the query's items, a song row's fields and the
// command lines it refuses.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "library/TablesTestSupport.h"
#include "library/db/PlaylistItemData.h"
#include "support/TestSupport.h"

namespace fs = std::filesystem;
using nlohmann::json;

namespace {

// Starts the built library-cli program as a separate process and checks the JSON, error text and
// exit status it gives back. The fixture writes songs and a playlist into the test's home; list()
// points the tool at that home and parses what it prints. names(), sections() and idOfRow() then
// reduce the parsed list to values that the tests compare or put into the next command. The filter
// test takes its group ids from the tool's own lists, so those lists have to work before its cases
// mean anything.
const std::string kCli = std::string(testsupport::binaryDir()) + "/tools/library-cli/library-cli";

using CliResult = testsupport::ToolRun;

// The arguments go into the command line as written, so a caller has to quote whatever may hold
// spaces, as list() does with the home path.
CliResult cli(const std::string& args) { return testsupport::runTool(kCli + " " + args); }

class LibraryCliList : public librarytest::TablesTest {
 protected:
  void SetUp() override {
    TablesTest::SetUp();
    // A fatal failure in SetUp keeps GoogleTest from running the test body, so a tool that was not
    // built gives this one message instead of a failure for each command.
    ASSERT_TRUE(fs::exists(kCli)) << "build the library-cli target first";
    addTrack({.path = "/Music/a.flac", .title = "Alpha", .album = "Blue", .albumArtist = "Band", .artist = "Singer",
              .genre = "Jazz", .composer = "Writer", .track = 2});
    addTrack({.path = "/Music/b.flac", .title = "Bravo", .album = "Blue", .albumArtist = "Band", .artist = "Singer",
              .genre = "Jazz", .composer = "Writer", .track = 1});
    addTrack({.path = "/Music/c.flac", .title = "Baker", .album = "Blue", .albumArtist = "Band", .artist = "Guest",
              .genre = "Jazz", .bit = 24, .rate = 96000, .track = 3});
    addTrack({.path = "/Other/z.mp3", .title = "Zulu", .album = "Red", .albumArtist = "Solo", .artist = "Solo",
              .genre = "Rock", .format = 4, .favorite = 1, .compilation = 2});
    PlaylistItemData playlist;
    playlist.name = "Evening";
    playlist.strage_device = "Desk";
    playlistID = playlists->addPlaylistData(playlist);
    ASSERT_GT(playlistID, 0);
    // Zulu goes in before Alpha, against title order. The playlist filter's expected {"Zulu",
    // "Alpha"} can therefore not come from a sort by title.
    ASSERT_GT(members->addPlaylistMemberDataWithPath("/Other/z.mp3", 1, 180, playlistID), 0);
    ASSERT_GT(members->addPlaylistMemberDataWithPath("/Music/a.flac", 1, 180, playlistID), 0);
  }

  // The printed list; fails the test when the tool did not end well or printed no JSON.
  json list(const std::string& args) {
    const CliResult result = cli("list " + args + " --home '" + testsupport::testHome().string() + "'");
    EXPECT_EQ(result.status, 0) << args << ": " << result.err;
    // The last argument turns exceptions off, so text that is not JSON yields a discarded value.
    // That is recorded as a failure and replaced by an empty object, from which names() and
    // sections() return empty lists.
    const json out = json::parse(result.out, nullptr, false);
    EXPECT_FALSE(out.is_discarded()) << args << ": " << result.out;
    return out.is_discarded() ? json::object() : out;
  }

  // Song rows are named by "title" and group rows by "name", so one helper serves both kinds of
  // list.
  static std::vector<std::string> names(const json& out) {
    std::vector<std::string> result;
    for (const json& row : out.value("rows", json::array()))
      result.push_back(row.contains("title") ? row["title"].get<std::string>() : row["name"].get<std::string>());
    return result;
  }
  static std::vector<std::string> sections(const json& out) {
    std::vector<std::string> result;
    for (const json& s : out.value("sections", json::array()))
      result.push_back(s["title"].get<std::string>() + " [" + std::to_string(s["location"].get<int>()) + ", " +
                       std::to_string(s["length"].get<int>()) + "]");
    return result;
  }

  // Returns the id of the first row with that name. Two albums are called Blue, and the filter
  // cases rely on the first being the one with Alpha and Bravo.
  int64_t idOfRow(const std::string& kind, const std::string& name) {
    const json out = list(kind);
    for (const json& row : out.value("rows", json::array()))
      if (row.value("name", row.value("title", "")) == name) return row["id"].get<int64_t>();
    ADD_FAILURE() << name << " is not in " << kind;
    // ADD_FAILURE does not end the test, so the caller goes on and builds its command with -1.
    return -1;
  }

  int64_t playlistID = 0;
};

TEST_F(LibraryCliList, EveryListWithItsSections) {
  const struct {
    std::string kind;
    std::vector<std::string> names;
    std::vector<std::string> sections;
  } cases[] = {
      {"songs", {"Alpha", "Baker", "Bravo", "Zulu"}, {"A [0, 1]", "B [1, 2]", "Z [3, 1]"}},
      // The hi-res song's album is an album of its own (its sampling-rate group differs).
      {"albums", {"Blue", "Blue", "Red"}, {"B [0, 2]", "R [2, 1]"}},
      {"artists", {"Guest", "Singer", "Solo"}, {"G [0, 1]", "S [1, 2]"}},
      {"album-artists", {"Band", "Solo"}, {"B [0, 1]", "S [1, 1]"}},
      {"genres", {"Jazz", "Rock"}, {"J [0, 1]", "R [1, 1]"}},
      {"composers", {"Composer", "Writer"}, {"C [0, 1]", "W [1, 1]"}},
      // The playlist list has no section index.
      {"playlists", {"Evening"}, {}},
  };
  for (const auto& c : cases) {
    const json out = list(c.kind);
    EXPECT_EQ(out.value("list", ""), c.kind);
    // A default of -1 equals no list's size, so an output without a count fails here.
    EXPECT_EQ(out.value("count", -1), int(c.names.size())) << c.kind;
    EXPECT_EQ(names(out), c.names) << c.kind;
    // Compared even where nothing is expected, so the playlist list must not print a section. A
    // missing key and an empty array both pass.
    EXPECT_EQ(sections(out), c.sections) << c.kind;
  }
  // Group rows carry their ids and song counts.
  const json albumArtists = list("album-artists");
  // Row 0 is Band, counted across both Blue albums: Alpha, Bravo and Baker.
  EXPECT_EQ(albumArtists["rows"][0]["songCount"], 3);
  EXPECT_GT(albumArtists["rows"][0]["id"].get<int64_t>(), 0);
  EXPECT_EQ(list("playlists")["rows"][0]["id"], playlistID);
}

TEST_F(LibraryCliList, FiltersBecomeQueryItems) {
  const std::string blue = std::to_string(idOfRow("albums", "Blue"));
  const std::string band = std::to_string(idOfRow("album-artists", "Band"));
  const std::string rock = std::to_string(idOfRow("genres", "Rock"));
  const std::string writer = std::to_string(idOfRow("composers", "Writer"));
  const std::string guest = std::to_string(idOfRow("artists", "Guest"));
  // For albums and artists a number is matched as an id and other text as part of a name. The id
  // of Blue gives Alpha and Bravo, while "lu" matches both Blue albums and so adds Baker. Two
  // filters narrow each other: Rock together with Blue leaves nothing.
  const struct {
    std::string args;
    std::vector<std::string> names;
  } cases[] = {
      {"songs --filter album=" + blue, {"Alpha", "Bravo"}},
      {"songs --filter album=lu", {"Alpha", "Baker", "Bravo"}},
      {"songs --filter artist=" + guest, {"Baker"}},
      // A song list's artist name search reads the album artist.
      {"songs --filter artist=an", {"Alpha", "Baker", "Bravo"}},
      {"songs --filter genre=" + rock, {"Zulu"}},
      {"songs --filter composer=" + writer, {"Alpha", "Bravo"}},
      {"songs --filter title=ak", {"Baker"}},
      {"songs --filter favorite=yes", {"Zulu"}},
      {"songs --filter directory=Music", {"Alpha", "Baker", "Bravo"}},
      {"songs --filter directory=/Other", {"Zulu"}},
      // A playlist's songs come in the playlist's order.
      {"songs --filter playlist=" + std::to_string(playlistID), {"Zulu", "Alpha"}},
      {"songs --filter format=4", {"Zulu"}},
      {"songs --filter genre=" + rock + " --filter favorite=yes", {"Zulu"}},
      {"songs --filter genre=" + rock + " --filter album=" + blue, {}},
      {"albums --filter album-artist=" + band, {"Blue", "Blue"}},
      {"albums --filter compilation=yes", {"Red"}},
      {"albums --filter high-resolution=yes", {"Blue"}},
      {"artists --filter artist=ues", {"Guest"}},
      {"album-artists --filter album-artist=ol", {"Solo"}},
  };
  for (const auto& c : cases) {
    const json out = list(c.args);
    EXPECT_EQ(names(out), c.names) << c.args;
    // The expected number of filters is the number of "=" signs, so genre= with favorite= must
    // report two. A new case whose value itself holds "=" would upset this count.
    EXPECT_EQ(out["filters"].size(), size_t(std::count(c.args.begin(), c.args.end(), '='))) << c.args;
  }
}

TEST_F(LibraryCliList, SongRowsCarryTheirFields) {
  const json out = list("songs --filter title=Zulu");
  ASSERT_EQ(out["rows"].size(), 1u);
  const json& zulu = out["rows"][0];
  EXPECT_GT(zulu["id"].get<int64_t>(), 0);
  EXPECT_EQ(zulu["artist"], "Solo");
  EXPECT_EQ(zulu["album"], "Red");
  EXPECT_EQ(zulu["genre"], "Rock");
  EXPECT_EQ(zulu["format"], "MP3");
  EXPECT_EQ(zulu["samplingRate"], 44100);
  EXPECT_EQ(zulu["favorite"], true);
  // The stored path "/Other/z.mp3" counts from the home's Documents folder, not from the root of
  // the file system.
  EXPECT_EQ(zulu["url"], "file://" + (testsupport::testHome() / "Documents/Other/z.mp3").string());
  // Copies the row, because the list it comes from is a temporary that is gone after this
  // statement; zulu above can be a reference since out stays alive.
  const json hires = list("songs --filter title=Baker")["rows"][0];
  EXPECT_EQ(hires["bitCount"], 24);
  EXPECT_EQ(hires["samplingRate"], 96000);
  EXPECT_EQ(hires["trackNumber"], 3);
  EXPECT_EQ(hires["favorite"], false);
}

TEST_F(LibraryCliList, RefusesWrongCommandLines) {
  const std::string home = " --home '" + testsupport::testHome().string() + "'";
  // The values are refused as well as the shape of the command: genre takes an id and not a name,
  // favorite does not take "no", and the same filter may not be given twice.
  const std::string refused[] = {
      "list",
      "list tracks",
      "list songs albums",
      "list songs --filter mood=calm",
      "list songs --filter genre",
      "list songs --filter genre=Jazz",
      "list songs --filter album=",
      "list songs --filter favorite=no",
      "list albums --filter compilation=maybe",
      "list songs --filter genre=1 --filter genre=2",
      "list songs --filter",
      "list songs --home",
  };
  for (const std::string& args : refused) {
    // Two entries end in an option without its value. They get no home added, since " --home ..."
    // would then follow the bare option and could be read as the value it lacks.
    const CliResult result = cli(args + (args.ends_with("--home") || args.ends_with("--filter") ? "" : home));
    // Status 2 marks a wrong command line; a well-formed one over a home without a library ends
    // with 1, as checked below.
    EXPECT_EQ(result.status, 2) << args;
    EXPECT_TRUE(result.out.empty()) << args;
    EXPECT_FALSE(result.err.empty()) << args;
  }

  // A home without a library is refused and given none.
  const fs::path empty = testsupport::makeTempDir("no-library");
  const CliResult result = cli("list songs --home '" + empty.string() + "'");
  EXPECT_EQ(result.status, 1);
  EXPECT_NE(result.err.find("no library"), std::string::npos) << result.err;
  EXPECT_FALSE(fs::exists(empty / "Documents" / ".ovmedia.db"));
}

}  // namespace
