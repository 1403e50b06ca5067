/*
 * Decides how song lists look and behave from view type, mode and device type, holding no state.
 * checkBoxFor is the base: tapFor and rowLookFor derive from it, so a row's box and its tap cannot
 * disagree. Where several conditions apply, the order of the tests sets which one wins.
 */
#include "screens/library/SongListRules.h"

#include <cstdint>

#include "shell/vocabulary/ShellTypes.h"
#include "shell/vocabulary/ViewType.h"

namespace screens::songlist {

CheckBox checkBoxFor(int64_t viewType, int64_t vcMode) {
  // The selection mode goes first: a playlist's songs chosen for another playlist are ticked
  // as choices, whatever list shows them.
  if (vcMode == VCModeAddSong) return CheckBox::AddSongs;
  if (viewType == ViewTypePlaylistDeleteSong) return CheckBox::PlaylistRemoval;
  if (viewType == ViewTypeEditHDMusicList) return CheckBox::DeleteFiles;
  // Tested after the view types, so a delete list opened in the quick-location mode still ticks
  // rows for its own deletion.
  if (vcMode == VCModeQuickLocation) return CheckBox::QuickLocation;
  return CheckBox::None;
}

Tap tapFor(int64_t viewType, int64_t vcMode) {
  switch (checkBoxFor(viewType, vcMode)) {
    case CheckBox::AddSongs: return Tap::ToggleAddSong;
    case CheckBox::PlaylistRemoval: return Tap::TogglePlaylistRemoval;
    case CheckBox::DeleteFiles: return Tap::ToggleDeleteFile;
    case CheckBox::QuickLocation: return Tap::ToggleQuickLocation;
    case CheckBox::None: break;
  }
  // Reached only by rows without a check box.
  return viewType == ViewTypePlaylistSortSong ? Tap::Nothing : Tap::Play;
}

RowLook rowLookFor(int64_t viewType, int64_t vcMode) {
  RowLook look;
  look.checkBox = checkBoxFor(viewType, vcMode) != CheckBox::None;
  // A check box and the playing mark exclude each other, and the sort list has neither.
  look.playingMark = !look.checkBox && viewType != ViewTypePlaylistSortSong;
  look.indexGapHidden = viewType == ViewTypeEditHDMusicList || viewType == ViewTypePlaylistDeleteSong ||
                        viewType == ViewTypePlaylistMusicList;
  return look;
}

bool isEditingRow(int64_t viewType, int64_t vcMode, int64_t deviceType, bool optionRow) {
  if (optionRow) return false;
  // Comes before the mode and device tests, so the sort list's rows can be edited for any source
  // and in any mode.
  if (viewType == ViewTypePlaylistSortSong) return true;
  if (viewType == ViewTypePlaylistDeleteSong) return false;
  // Recently added offers the song menu in every mode, also while songs are being chosen.
  if (viewType == ViewTypeRecentlyAdded) return deviceType == 1;
  if (vcMode == VCModeAddSong || vcMode == VCModeAlarmSong || vcMode == VCModeQuickLocation) return false;
  return deviceType == 1;
}

bool canMoveRows(int64_t viewType) { return viewType == ViewTypePlaylistSortSong; }

bool hasDeleteStyle(int64_t viewType) { return viewType != ViewTypePlaylistSortSong; }

bool showsSectionHeaders(int64_t viewType) {
  return viewType != ViewTypePlaylistMusicList && viewType != ViewTypePlaylistSortSong &&
         viewType != ViewTypePlaylistDeleteSong && viewType != ViewTypeEditHDMusicList;
}

bool hidesSearchRow(int64_t viewType) {
  return viewType == ViewTypePlaylistSortSong || viewType == ViewTypePlaylistDeleteSong ||
         viewType == ViewTypeEditHDMusicList;
}

bool isAlwaysEditing(int64_t viewType) { return viewType == ViewTypePlaylistSortSong; }

// Walks both lists forward once, so a song that is in the playlist twice maps to two different
// members. Members a, b, a, c with rows a, a, c give 0, 2, 3: the second a starts its search at 1
// and passes over b.
std::vector<size_t> memberIndexesOfRows(const std::vector<std::string>& memberKeys,
                                        const std::vector<std::string>& rowKeys) {
  std::vector<size_t> out;
  out.reserve(rowKeys.size());
  size_t next = 0;
  for (const auto& key : rowKeys) {
    size_t m = next;
    while (m < memberKeys.size() && memberKeys[m] != key) ++m;
    if (m < memberKeys.size()) {
      out.push_back(m);
      next = m + 1;
    } else {
      // `next` stays where it was, so an unknown row does not use up the members the following
      // rows need.
      out.push_back(SIZE_MAX);
    }
  }
  return out;
}

SongMenu songMenuFor(int64_t viewType) {
  return viewType == ViewTypePlaylistMusicList ? SongMenu::PlaylistSong : SongMenu::Song;
}

std::optional<SongMenuAction> songMenuAction(int64_t index) {
  // The range is checked before the cast, so an index without an entry never becomes an enum
  // value. Index 0 is rejected here, while the playlist menu accepts it as Cancel.
  if (index < 1 || index > 4) return std::nullopt;
  return SongMenuAction(index);
}

std::optional<PlaylistMenuAction> playlistMenuAction(int64_t index) {
  if (index < 0 || index > 6) return std::nullopt;
  return PlaylistMenuAction(index);
}

// The playlist menu dereferences the result for SortSongs and DeleteSongs, so both must keep a
// value.
std::optional<int64_t> workingViewTypeFor(PlaylistMenuAction action) {
  if (action == PlaylistMenuAction::SortSongs) return ViewTypePlaylistSortSong;
  if (action == PlaylistMenuAction::DeleteSongs) return ViewTypePlaylistDeleteSong;
  return std::nullopt;
}

}  // namespace screens::songlist
