// Importing all M3U files together with the audio files they list: the library build runs
// first, so songs copied in with the playlist files are found; a later build leaves the
// imported members, and other sources' members, as they are.
#include <gtest/gtest.h>

#include <chrono>
#include <optional>

#include "library/build/BuildTestSupport.h"
#include "library/db/PlaylistItemDataManager.h"
#include "library/db/PlaylistMemberItemDataManager.h"
#include "library/db/SongItemDataManager.h"
#include "library/playlist/PlaylistEditManager.h"
#include "platform/RunLoop.h"

using buildtest::LibraryFolderTest;
using buildtest::writeFlac;
using buildtest::writeText;

namespace {

class PlaylistImportBuildTest : public LibraryFolderTest {};

TEST_F(PlaylistImportBuildTest, SongsCopiedInWithThePlaylistsAreFound) {
  writeFlac(doc("/Música/Ñandú Live/01 Über.flac"), {.title = "Über"});
  writeFlac(doc("/Space Name/two words.flac"), {.title = "Two"});
  writeText(doc("/Mix.m3u"),
            "#PLAYLIST:Mix für Ü\nSpace Name/two words.flac\nMúsica/Ñandú Live/01 Über.flac\n");
  PlaylistItemDataManager playlists(*db);
  PlaylistMemberItemDataManager members(*db);
  SongItemDataManager songs(*db);
  PlaylistEditManager editor(playlists, members, songs,
                             {[] { return std::string("Test DAC"); },
                              [this](std::function<void()> done) {
                                manager->reloadDocumentForImport(std::move(done));
                              }});
  std::optional<std::pair<size_t, bool>> result;
  editor.importAllPlaylist([&](const PlaylistFilesImportResult& r) {
    EXPECT_TRUE(r.failures.empty());
    result = {r.imported, r.skipped};
  });
  ASSERT_TRUE(platform::RunLoop::main().runUntil([&] { return result.has_value(); },
                                                 std::chrono::seconds(60)));
  EXPECT_EQ(*result, (std::pair<size_t, bool>{1, false}));
  const auto mix = playlists.selectPlaylistDataWithName("Mix für Ü");
  ASSERT_TRUE(mix);
  EXPECT_EQ(sql("SELECT path, play_order, storage_type FROM tblPlaylistMember ORDER BY id"),
            (std::vector<std::string>{"/Space Name/two words.flac|1|1",
                                      "/Música/Ñandú Live/01 Über.flac|2|1"}));

  // Another source's member joins; a rebuild after one file went keeps the rest verbatim.
  const std::string remote = "http://192.168.1.9:8200/MediaItems/a%20b.flac";
  ASSERT_TRUE(editor.startEdittingWithPlaylistID(mix->itemID));
  editor.addPlaylistMember(remote, 12.5, 3);
  ASSERT_TRUE(editor.finishPlaylistEdit());
  std::filesystem::remove(doc("/Space Name/two words.flac"));
  EXPECT_TRUE(build().completed);
  EXPECT_EQ(sql("SELECT path, storage_type FROM tblPlaylistMember ORDER BY id"),
            (std::vector<std::string>{"/Música/Ñandú Live/01 Über.flac|1", remote + "|3"}));
}

}  // namespace
