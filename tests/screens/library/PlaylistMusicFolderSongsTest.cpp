// Songs of the Music folder in a playlist of the imported files: chosen on the Music folder's
// list of the song chooser, they are shown in the playlist in their place, played with the
// other members, marked as members when the chooser opens again, moved by the sort list and
// taken out by the delete-songs list; one whose file left the folder is no longer shown and
// the other members still edit as before.
#include <gtest/gtest.h>

#include <QPushButton>
#include <filesystem>

#include "library/model/BaseMediaItem.h"
#include "library/model/BaseMediaQueryFilter.h"
#include "library/music/MusicFolderLibrary.h"
#include "platform/Url.h"
#include "playback/control/MusicPlayManager.h"
#include "screens/cells/MediaCellData.h"
#include "screens/library/OvMusicListViewController.h"
#include "screens/library/PlaylistActions.h"
#include "screens/library/SongListScreenTestSupport.h"
#include "shell/vocabulary/ListViewDefine.h"
#include "shell/vocabulary/ShellTypes.h"
#include "ui/dialogs/OKCancelDialogView.h"
#include "ui/dialogs/SingleSelectDialogView.h"
#include "ui/table/TableModel.h"
#include "ui/table/TableView.h"

using screens::OvMusicListViewController;
using songlisttest::pathOf;
using songlisttest::rowTitles;

namespace {

namespace fs = std::filesystem;
using Titles = std::vector<std::string>;

class PlaylistMusicFolderSongs : public songlisttest::ListScreenTest {
 protected:
  OvMusicListViewController* open(int64_t viewType, int64_t source, std::shared_ptr<BaseMediaQueryFilter> filter,
                                  int64_t vcMode = VCModeNormal) {
    shown = show(viewType, source, std::move(filter), nullptr, vcMode);
    return qobject_cast<OvMusicListViewController*>(shown.container->contentVC());
  }
  OvMusicListViewController* chooser() { return open(ViewTypeMusicList, 0, BaseMediaQueryFilter::filter(), VCModeAddSong); }
  OvMusicListViewController* playlist(int64_t viewType, int64_t id) {
    return open(viewType, 1, screens::playlists::playlistFilter(id));
  }
  static mediacell::SongCellData cell(OvMusicListViewController& screen, const std::string& title) {
    return screen.cellData(pathOf(screen, title)).value<mediacell::SongCellData>();
  }
  // The member URL of a song of the fixture's Music folder.
  std::string musicURL(const std::string& file) const {
    return platform::Url::fileUrl(fixture.musicFolder / file).string();
  }
};

TEST_F(PlaylistMusicFolderSongs, AChosenSongIsShownPlayedMarkedSortedAndTakenOut) {
  const int64_t id = makePlaylist("Mixed", {stored("Thaw"), stored("Low Tide")});
  const std::string frost = musicURL("Cold Fields/b.flac");

  ASSERT_TRUE(editor->startEdittingWithPlaylistID(id));
  auto* screen = chooser();
  ASSERT_NE(screen, nullptr);
  // The folder's own Thaw is another file than the imported member.
  EXPECT_FALSE(cell(*screen, "Thaw").checkOn);
  screen->didSelectRow(pathOf(*screen, "Frost"));
  librarytest::settle();
  EXPECT_TRUE(cell(*screen, "Frost").checkOn);
  ASSERT_TRUE(editor->finishPlaylistEdit());
  EXPECT_EQ(memberPaths(id), (Titles{stored("Thaw"), stored("Low Tide"), frost}));

  screen = playlist(ViewTypePlaylistMusicList, id);
  ASSERT_NE(screen, nullptr);
  EXPECT_EQ(rowTitles(*screen), (Titles{"Thaw", "Low Tide", "Frost"}));
  controller->setPrefPlayMode(MusicPlayModeNormal);
  screen->didSelectRow(pathOf(*screen, "Frost"));
  librarytest::settle();
  ASSERT_EQ(controller->playListCount(), 3u);
  ASSERT_NE(controller->selectedMediaItem(), nullptr);
  EXPECT_EQ(controller->selectedMediaItem()->assetURL().string(), frost) << "played from the Music folder";
  controller->stop();

  // Opened again, the chooser shows it as a member that cannot be chosen twice.
  ASSERT_TRUE(editor->startEdittingWithPlaylistID(id));
  screen = chooser();
  EXPECT_TRUE(cell(*screen, "Frost").checkOn);
  EXPECT_FALSE(cell(*screen, "Frost").checkEnabled);
  EXPECT_FALSE(screen->isRowEnabled(pathOf(*screen, "Frost")));
  screen->didSelectRow(pathOf(*screen, "Frost"));
  EXPECT_EQ(editor->selectCount(), 3u);

  // The sort list moves it with the imported members.
  ASSERT_TRUE(editor->startEdittingWithPlaylistID(id));
  screen = playlist(ViewTypePlaylistSortSong, id);
  ASSERT_EQ(rowTitles(*screen), (Titles{"Thaw", "Low Tide", "Frost"}));
  ASSERT_TRUE(screen->tableView()->model()->moveRow(pathOf(*screen, "Frost"), pathOf(*screen, "Thaw")));
  ASSERT_TRUE(editor->finishPlaylistEdit());
  EXPECT_EQ(memberPaths(id), (Titles{frost, stored("Thaw"), stored("Low Tide")}));

  // The delete-songs list takes it out.
  ASSERT_TRUE(editor->startEdittingWithPlaylistID(id));
  screen = playlist(ViewTypePlaylistDeleteSong, id);
  ASSERT_EQ(rowTitles(*screen), (Titles{"Frost", "Thaw", "Low Tide"}));
  screen->didSelectRow(pathOf(*screen, "Frost"));
  librarytest::settle();
  EXPECT_TRUE(cell(*screen, "Frost").checkOn);
  ASSERT_TRUE(editor->finishPlaylistEdit());
  EXPECT_EQ(memberPaths(id), (Titles{stored("Thaw"), stored("Low Tide")}));
  EXPECT_EQ(rowTitles(*playlist(ViewTypePlaylistMusicList, id)), (Titles{"Thaw", "Low Tide"}));
}

TEST_F(PlaylistMusicFolderSongs, ASongWhoseFileLeftTheFolderIsNoLongerShown) {
  const std::string frost = musicURL("Cold Fields/b.flac");
  const int64_t id = makePlaylist("Left", {stored("Thaw"), stored("Low Tide")});
  ASSERT_TRUE(editor->startEdittingWithPlaylistID(id));
  editor->addPlaylistMember(frost, 1.2, 0);
  editor->moveSongAtIndex(2, 1);
  ASSERT_TRUE(editor->finishPlaylistEdit());
  ASSERT_EQ(rowTitles(*playlist(ViewTypePlaylistMusicList, id)), (Titles{"Thaw", "Frost", "Low Tide"}));

  fs::remove(fixture.musicFolder / "Cold Fields/b.flac");
  ASSERT_TRUE(fixture.musicLibrary->reload().completed());
  auto* screen = open(ViewTypePlaylistMusicList, 1, screens::playlists::playlistFilter(id));
  EXPECT_EQ(rowTitles(*screen), (Titles{"Thaw", "Low Tide"}));

  // Low Tide taken out by its own row: the member without a song stays where it was.
  screen->commitEditAction(pathOf(*screen, "Low Tide"), 0);
  auto* choice = songlisttest::openDialog<SingleSelectDialogView>();
  ASSERT_NE(choice, nullptr);
  choice->items()[0].button->click();
  librarytest::settle();
  auto* confirm = songlisttest::openDialog<OKCancelDialogView>();
  ASSERT_NE(confirm, nullptr);
  confirm->oDeleteBtn()->click();
  librarytest::settle();
  EXPECT_EQ(memberPaths(id), (Titles{stored("Thaw"), frost}));
  EXPECT_EQ(rowTitles(*screen), (Titles{"Thaw"}));
}

}  // namespace
