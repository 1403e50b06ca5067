// library-cli index-music and list --source music, run as a developer would in a home whose
// user-dirs file names the Music folder: the index with its summary (and again, unchanged),
// every load kind listed through the device-library query with its sections, a playlist's
// songs, the command lines refused with status 2, and a missing folder or index (status 1,
// nothing made).
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include <nlohmann/json.hpp>

#include "library/metadata/MetaDataTestSupport.h"
#include "library/music/MusicFolderTestSupport.h"
#include "platform/Url.h"
#include "support/TestSupport.h"

namespace fs = std::filesystem;
using nlohmann::json;

namespace musictest {
namespace {

const std::string kCli = std::string(testsupport::binaryDir()) + "/tools/library-cli/library-cli";

using CliResult = testsupport::ToolRun;

CliResult cli(const std::string& args) { return testsupport::runTool(kCli + " " + args); }

// "title" of every section and the rows' values of `key`.
std::pair<std::vector<std::string>, std::vector<json>> listed(const std::string& args, const char* key) {
  const CliResult result = cli("list " + args + " --source music");
  EXPECT_EQ(result.status, 0) << args << "\n" << result.err;
  const json out = json::parse(result.out);
  std::vector<std::string> sections;
  for (const auto& section : out["sections"]) sections.push_back(section["title"]);
  std::vector<json> values;
  for (const auto& row : out["rows"]) values.push_back(row[key]);
  return {sections, values};
}

class LibraryCliMusic : public MusicFolderTest {
 protected:
  void SetUp() override {
    MusicFolderTest::SetUp();
    ASSERT_TRUE(fs::exists(kCli)) << "build the library-cli target first";
    // The tool makes its own index.
    library.reset();
    fs::remove_all(testsupport::testHome() / MusicFolderLibrary::kDatabaseFolderName);
  }
};

TEST_F(LibraryCliMusic, IndexesTheMusicFolderAndListsEveryKind) {
  REQUIRE_FFMPEG_TOOLS();
  writeTree();
  const auto before = fingerprint(musicFolder);
  CliResult result = cli("index-music");
  ASSERT_EQ(result.status, 0) << result.err;
  json summary = json::parse(result.out);
  EXPECT_EQ(summary["folder"], musicFolder.string());
  EXPECT_EQ(summary["completed"], true);
  EXPECT_EQ(summary["songs"]["added"], 5);
  EXPECT_EQ(summary["playlists"]["added"], 2);
  result = cli("index-music");
  ASSERT_EQ(result.status, 0) << result.err;
  summary = json::parse(result.out);
  EXPECT_EQ(summary["songs"]["added"], 0);
  EXPECT_EQ(summary["songs"]["unchanged"], summary["songs"]["examined"].get<int>() - summary["songs"]["skipped"].get<int>());
  EXPECT_EQ(summary["playlists"]["unchanged"], 2);
  EXPECT_EQ(fingerprint(musicFolder), before);

  auto [songSections, songTitles] = listed("songs", "title");
  EXPECT_EQ(songSections, (std::vector<std::string>{"A", "B", "C", "M"}));
  EXPECT_EQ(songTitles, (std::vector<json>{"Alpha Song", "Beta Song", "Bought", "Cool", "Mix One"}));
  EXPECT_EQ(listed("songs --filter title=s", "title").second, (std::vector<json>{"Alpha Song", "Beta Song"}));
  EXPECT_EQ(listed("compilations", "title").second, (std::vector<json>{"Hits"}));
  EXPECT_EQ(listed("albums --filter artist=Zed", "title").second, (std::vector<json>{"Blue"}));
  EXPECT_EQ(listed("artists --filter title=song", "name").second, (std::vector<json>{"Band A"}));
  EXPECT_EQ(listed("album-artists --filter album=blue", "name").second, (std::vector<json>{"Zed"}));
  EXPECT_EQ(listed("genres --filter artist=Zed", "name").second, (std::vector<json>{"Jazz"}));
  EXPECT_EQ(listed("composers --filter title=cool", "songCount").second, (std::vector<json>{1}));
  auto [playlistSections, playlists] = listed("playlists", "name");
  EXPECT_TRUE(playlistSections.empty());
  EXPECT_EQ(playlists, (std::vector<json>{"Favourites", "Road"}));
  const auto playlistIDs = listed("playlists", "id").second;
  EXPECT_EQ(listed("songs --filter playlist=" + std::to_string(playlistIDs[1].get<int64_t>()), "title").second,
            (std::vector<json>{"Cool", "Alpha Song"}));
  // A song row's URL is the file in the Music folder.
  EXPECT_EQ(listed("songs --filter title=cool", "url").second,
            (std::vector<json>{platform::Url::fileUrl(music("Jazz/cool.flac")).string()}));
}

TEST_F(LibraryCliMusic, RefusesWrongCommandLinesAndMissingFoldersOrIndexes) {
  for (const char* args : {"index-music --folder", "index-music extra", "index-music --folder a --folder b",
                            "list songs --source", "list songs --source cloud", "list songs --folder /x",
                            "list songs --source music --source music"}) {
    const CliResult result = cli(args);
    EXPECT_EQ(result.status, 2) << args;
    EXPECT_TRUE(result.out.empty()) << args;
  }
  // No index yet: listing makes none.
  CliResult result = cli("list songs --source music");
  EXPECT_EQ(result.status, 1);
  EXPECT_NE(result.err.find("index-music"), std::string::npos) << result.err;
  EXPECT_FALSE(fs::exists(testsupport::testHome() / MusicFolderLibrary::kDatabaseFolderName));
  // A folder that does not exist is not indexed.
  result = cli("index-music --folder '" + (home / "nowhere").string() + "'");
  EXPECT_EQ(result.status, 1);
  EXPECT_FALSE(fs::exists(testsupport::testHome() / MusicFolderLibrary::kDatabaseFolderName));
  // Another folder is indexed when named.
  writeTaggedFlac(home / "Elsewhere/x.flac", {"TITLE=Elsewhere"});
  result = cli("index-music --folder '" + (home / "Elsewhere").string() + "'");
  ASSERT_EQ(result.status, 0) << result.err;
  EXPECT_EQ(json::parse(result.out)["songs"]["added"], 1);
}

}  // namespace
}  // namespace musictest
