// The song list's and the playlist list's rules as tables: check boxes, taps and row looks
// by screen type and selection mode, editable rows by source, the menus' entries, and the
// playlist list's presentation, create row, editable rows and chooser rows.
#include <gtest/gtest.h>

#include "screens/library/PlaylistListRules.h"
#include "screens/library/SongListRules.h"
#include "shell/vocabulary/ShellTypes.h"
#include "shell/vocabulary/ViewType.h"

namespace {

using namespace screens::songlist;

// Each row pins one pair of view type and mode, because the rules give some pairs two candidates
// and one has to win. The removal list in add-song mode ticks songs to add, not members to remove,
// while the file-deleting list keeps its own boxes even in quick-location mode.
TEST(SongListRules, CheckBoxesAndTapsByTypeAndMode) {
  struct Case {
    int64_t viewType, vcMode;
    CheckBox box;
    Tap tap;
    bool playingMark;
  };
  const Case cases[] = {
      {ViewTypeMusicList, VCModeNormal, CheckBox::None, Tap::Play, true},
      {ViewTypePlaylistMusicList, VCModeNormal, CheckBox::None, Tap::Play, true},
      // The alarm-song mode plays, and the base hands the song over.
      {ViewTypeMusicList, VCModeAlarmSong, CheckBox::None, Tap::Play, true},
      {ViewTypeMusicList, VCModeAddSong, CheckBox::AddSongs, Tap::ToggleAddSong, false},
      // Choosing songs goes before the list's own use.
      {ViewTypePlaylistDeleteSong, VCModeAddSong, CheckBox::AddSongs, Tap::ToggleAddSong, false},
      {ViewTypePlaylistDeleteSong, VCModeNormal, CheckBox::PlaylistRemoval, Tap::TogglePlaylistRemoval, false},
      {ViewTypeEditHDMusicList, VCModeNormal, CheckBox::DeleteFiles, Tap::ToggleDeleteFile, false},
      {ViewTypeEditHDMusicList, VCModeQuickLocation, CheckBox::DeleteFiles, Tap::ToggleDeleteFile, false},
      {ViewTypeMusicList, VCModeQuickLocation, CheckBox::QuickLocation, Tap::ToggleQuickLocation, false},
      // The sort list's rows only move.
      {ViewTypePlaylistSortSong, VCModeNormal, CheckBox::None, Tap::Nothing, false},
  };
  for (const Case& c : cases) {
    // The rows carry no label of their own, so the trace names the pair that failed.
    SCOPED_TRACE(testing::Message() << "type " << c.viewType << " mode " << c.vcMode);
    EXPECT_EQ(checkBoxFor(c.viewType, c.vcMode), c.box);
    EXPECT_EQ(tapFor(c.viewType, c.vcMode), c.tap);
    const RowLook look = rowLookFor(c.viewType, c.vcMode);
    // The look's flag needs no column in the table: it must be true exactly when checkBoxFor gives
    // a box. A new kind of box that rowLookFor does not know of fails here.
    EXPECT_EQ(look.checkBox, c.box != CheckBox::None);
    // In this table the mark goes with the rows whose tap plays. The sort list shows that a
    // missing box is not enough: it has neither box nor mark.
    EXPECT_EQ(look.playingMark, c.playingMark);
  }
}

// The sort list is the odd one out: it moves rows, is always editing and has no delete style,
// while the other four types here are the reverse in all three. A new view type needs a row here,
// so that its six answers are chosen on purpose.
TEST(SongListRules, IndexGapAndHeadersAndSearchRowByType) {
  struct Case {
    int64_t viewType;
    bool gapHidden, headers, searchHidden, moves, deleteStyle, alwaysEditing;
  };
  const Case cases[] = {
      {ViewTypePlaylistMusicList, true, false, false, false, true, false},
      {ViewTypeMusicList, false, true, false, false, true, false},
      {ViewTypePlaylistSortSong, false, false, true, true, false, true},
      {ViewTypePlaylistDeleteSong, true, false, true, false, true, false},
      {ViewTypeEditHDMusicList, true, false, true, false, true, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.viewType);
    // The gap is part of the row look, which also takes a mode, so it is asked for in the normal
    // mode. The five rules below depend on the type alone.
    EXPECT_EQ(rowLookFor(c.viewType, VCModeNormal).indexGapHidden, c.gapHidden);
    EXPECT_EQ(showsSectionHeaders(c.viewType), c.headers);
    EXPECT_EQ(hidesSearchRow(c.viewType), c.searchHidden);
    EXPECT_EQ(canMoveRows(c.viewType), c.moves);
    EXPECT_EQ(hasDeleteStyle(c.viewType), c.deleteStyle);
    EXPECT_EQ(isAlwaysEditing(c.viewType), c.alwaysEditing);
  }
}

// Four inputs decide whether a row edits, and most rows differ from an editable one in a single
// input, which shows what turned it off. The music list with source 1 in normal mode edits; source
// 0, an option row or add-song mode each stops it.
TEST(SongListRules, EditableRowsBySourceTypeAndMode) {
  struct Case {
    int64_t viewType, vcMode, deviceType;
    bool optionRow, editable;
  };
  const Case cases[] = {
      {ViewTypeMusicList, VCModeNormal, 1, false, true},
      {ViewTypePlaylistMusicList, VCModeNormal, 1, false, true},
      {ViewTypeEditHDMusicList, VCModeNormal, 1, false, true},
      // The Music folder's songs and everything else have no song menu.
      {ViewTypeMusicList, VCModeNormal, 0, false, false},
      {ViewTypePlaylistMusicList, VCModeNormal, 0, false, false},
      {ViewTypeMusicList, VCModeNormal, 2, false, false},
      // The option rows never.
      {ViewTypeMusicList, VCModeNormal, 1, true, false},
      // No menu while choosing.
      {ViewTypeMusicList, VCModeAddSong, 1, false, false},
      {ViewTypeMusicList, VCModeAlarmSong, 1, false, false},
      {ViewTypeMusicList, VCModeQuickLocation, 1, false, false},
      // Recently added's songs open it in every mode, the imported files' alone.
      {ViewTypeRecentlyAdded, VCModeNormal, 1, false, true},
      {ViewTypeRecentlyAdded, VCModeAddSong, 1, false, true},
      {ViewTypeRecentlyAdded, VCModeAlarmSong, 1, false, true},
      {ViewTypeRecentlyAdded, VCModeQuickLocation, 1, false, true},
      {ViewTypeRecentlyAdded, VCModeAddSong, 2, false, false},
      {ViewTypeRecentlyAdded, VCModeAddSong, 1, true, false},
      // Every row of the sort list moves; no row of the removal list edits.
      {ViewTypePlaylistSortSong, VCModeNormal, 1, false, true},
      {ViewTypePlaylistSortSong, VCModeNormal, 0, false, true},
      {ViewTypePlaylistDeleteSong, VCModeNormal, 1, false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "type " << c.viewType << " mode " << c.vcMode << " source " << c.deviceType);
    EXPECT_EQ(isEditingRow(c.viewType, c.vcMode, c.deviceType, c.optionRow), c.editable);
  }
}

// The result has one entry for each row: an index into the members, or SIZE_MAX where no member
// matches. With members /a, /x, /b and rows /a, /b it is 0, 2, so row 1 stands for member 2. Using
// the row number as the member index would hit /x instead.
TEST(SongListRules, RowsFindTheirMembersPastMissingSongsAndDuplicates) {
  struct Case {
    std::vector<std::string> members, rows;
    std::vector<size_t> expected;
  };
  const size_t none = SIZE_MAX;
  const Case cases[] = {
      {{"/a", "/b", "/c"}, {"/a", "/b", "/c"}, {0, 1, 2}},
      // The song of /x is gone: its member shows no row.
      {{"/a", "/x", "/b"}, {"/a", "/b"}, {0, 2}},
      // A song twice: each row its own member.
      {{"/a", "/b", "/a"}, {"/a", "/b", "/a"}, {0, 1, 2}},
      {{"/a"}, {"/a", "/z"}, {0, none}},
      {{}, {"/a"}, {none}},
  };
  // In the case with /a twice, the third row must give 2 and not 0, so a member already matched to
  // a row is not matched again.
  for (const Case& c : cases) EXPECT_EQ(memberIndexesOfRows(c.members, c.rows), c.expected);
}

// The two menus treat index 0 differently: the song menu gives no action for it, the playlist menu
// gives an explicit Cancel. Code that handles one result cannot be reused for the other unchanged.
TEST(SongListRules, MenusEntriesByIndex) {
  EXPECT_EQ(songMenuFor(ViewTypePlaylistMusicList), SongMenu::PlaylistSong);
  EXPECT_EQ(songMenuFor(ViewTypeMusicList), SongMenu::Song);
  EXPECT_EQ(songMenuFor(ViewTypeEditHDMusicList), SongMenu::Song);

  EXPECT_FALSE(songMenuAction(0)) << "the song menu's Cancel reports nothing";
  EXPECT_EQ(songMenuAction(1), SongMenuAction::AddToPlaylist);
  EXPECT_EQ(songMenuAction(2), SongMenuAction::Delete);
  EXPECT_EQ(songMenuAction(3), SongMenuAction::Favorite);
  EXPECT_EQ(songMenuAction(4), SongMenuAction::PlayNext);
  // One past the last entry gives an empty result instead of the nearest action.
  EXPECT_FALSE(songMenuAction(5));

  // The indexes run from one below the first entry to one above the last, so both ends are
  // checked. The value is an optional, which lets the refused indexes stand in the same table as
  // the actions.
  const std::pair<int64_t, std::optional<PlaylistMenuAction>> playlist[] = {
      {-1, std::nullopt},
      {0, PlaylistMenuAction::Cancel},
      {1, PlaylistMenuAction::Rename},
      {2, PlaylistMenuAction::AddSongs},
      {3, PlaylistMenuAction::SortSongs},
      {4, PlaylistMenuAction::DeletePlaylist},
      {5, PlaylistMenuAction::DeleteSongs},
      {6, PlaylistMenuAction::Export},
      {7, std::nullopt},
  };
  for (const auto& [index, action] : playlist) EXPECT_EQ(playlistMenuAction(index), action) << index;
  EXPECT_EQ(workingViewTypeFor(PlaylistMenuAction::SortSongs), ViewTypePlaylistSortSong);
  EXPECT_EQ(workingViewTypeFor(PlaylistMenuAction::DeleteSongs), ViewTypePlaylistDeleteSong);
  // Adding songs has no working list of its own; the playlist screen opens the song chooser for
  // it.
  EXPECT_FALSE(workingViewTypeFor(PlaylistMenuAction::AddSongs));
}

// The first table walks the sources with an ordinary row in normal mode, the second stays on
// source 1 and varies the rest.
TEST(PlaylistListRules, PresentationCreateRowAndEditableRows) {
  using namespace screens::playlistlist;
  struct Source {
    int64_t deviceType;
    Presentation presentation;
    bool createRowInList;
  };
  const Source sources[] = {
      {0, Presentation::ReadOnlyTable, false}, {1, Presentation::EditableTable, true},
      {2, Presentation::Empty, false},         {3, Presentation::Empty, false},
      {4, Presentation::Empty, false},         {5, Presentation::Grid, false},
      {6, Presentation::Grid, false},
  };
  for (const Source& s : sources) {
    SCOPED_TRACE(s.deviceType);
    EXPECT_EQ(presentationFor(s.deviceType), s.presentation);
    // One column serves two rules: for these seven sources, the one that offers the create row is
    // also the one whose ordinary rows can be edited.
    EXPECT_EQ(hasCreateRow(s.deviceType, ViewTypePlaylist), s.createRowInList);
    EXPECT_FALSE(hasCreateRow(s.deviceType, ViewTypeAddPlaylist)) << "the chooser has no create row";
    EXPECT_EQ(isEditingRow(VCModeNormal, s.deviceType, ViewTypePlaylist, false, false), s.createRowInList);
  }
  // Both rule namespaces are open here and both have a hidesSearchRow taking one argument, so the
  // full name is needed to choose one. isEditingRow needs no such help, as the song list's takes
  // four arguments and this one five.
  EXPECT_TRUE(screens::playlistlist::hidesSearchRow(ViewTypeAddPlaylist));
  EXPECT_FALSE(screens::playlistlist::hidesSearchRow(ViewTypePlaylist));
  // The source is fixed at 1, where rows can be edited, so each false comes from another column.
  // Unlike the song list, add-song mode leaves playlist rows editable, while quick location does
  // not.
  struct Row {
    int64_t vcMode, viewType;
    bool optionRow, createRow, editable;
  };
  const Row rows[] = {
      {VCModeNormal, ViewTypePlaylist, false, false, true},
      {VCModeAddSong, ViewTypePlaylist, false, false, true},
      {VCModeQuickLocation, ViewTypePlaylist, false, false, false},
      {VCModeNormal, ViewTypePlaylist, true, false, false},
      {VCModeNormal, ViewTypePlaylist, false, true, false},
      {VCModeNormal, ViewTypeAddPlaylist, false, false, false},
  };
  for (const Row& r : rows)
    EXPECT_EQ(isEditingRow(r.vcMode, 1, r.viewType, r.optionRow, r.createRow), r.editable)
        << r.vcMode << " " << r.viewType << " " << r.optionRow << r.createRow;
}

// The four rows are the whole truth table. The tick shows when the song is already in the playlist
// or the playlist is chosen; the row is enabled only when the song is not in it yet. Already added
// therefore wins over selected: true, true gives a ticked, disabled row.
TEST(PlaylistListRules, ChooserRows) {
  using namespace screens::playlistlist;
  struct Case {
    bool added, selected, checkOn, enabled;
  };
  const Case cases[] = {
      {false, false, false, true}, {false, true, true, true}, {true, false, true, false}, {true, true, true, false}};
  for (const Case& c : cases) {
    const ChooserRow row = chooserRow(c.added, c.selected);
    EXPECT_EQ(row.checkOn, c.checkOn) << c.added << c.selected;
    EXPECT_EQ(row.enabled, c.enabled) << c.added << c.selected;
  }
}

}  // namespace
