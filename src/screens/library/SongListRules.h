// What the song list does in each of its screen types, selection modes and library sources,
// as plain functions: which rows carry a check box and what a tick means there, what a tap
// does, which rows open the song menu or move, and which song menu a row opens. The song list
// screen asks these instead of testing types and modes itself.
#pragma once

#include <cstdint>
#include <cstddef>
#include <optional>
#include <string>
#include <vector>

namespace screens::songlist {

// What a row's check box stands for.
enum class CheckBox {
  None,
  AddSongs,         // chosen for the playlist songs are being added to
  PlaylistRemoval,  // leaves the playlist when the edit is finished
  DeleteFiles,      // an imported file chosen for deletion
  QuickLocation,    // a song of the quick function under edit
};
CheckBox checkBoxFor(int64_t viewType, int64_t vcMode);

enum class Tap {
  Nothing,  // the sort list's rows only move
  Play,     // the list from the tapped song (also in the alarm-song mode, which hands it over)
  ToggleAddSong,
  TogglePlaylistRemoval,
  ToggleDeleteFile,
  ToggleQuickLocation,
};
Tap tapFor(int64_t viewType, int64_t vcMode);

// How a row looks apart from its song.
struct RowLook {
  bool checkBox = false;
  bool playingMark = false;  // the playing mark may show (when the row's song plays)
  bool indexGapHidden = false;
};
RowLook rowLookFor(int64_t viewType, int64_t vcMode);

// Whether a row opens the edit actions (the song menu, or a move in the sort list). Rows of
// the option section (search and repeat/shuffle rows) never do; while songs are being chosen
// only Recently added's rows do.
bool isEditingRow(int64_t viewType, int64_t vcMode, int64_t deviceType, bool optionRow);
// Rows move only in the sort list, which offers no delete.
bool canMoveRows(int64_t viewType);
bool hasDeleteStyle(int64_t viewType);
bool showsSectionHeaders(int64_t viewType);
bool hidesSearchRow(int64_t viewType);
// The sort list stays in editing mode for its whole life.
bool isAlwaysEditing(int64_t viewType);

// The playlist member each row shows, for rows and members both in playlist order: members
// whose song is gone show no row, so a row's index is not its member's. Each row takes the
// next member with its key; SIZE_MAX for a row no member has.
std::vector<size_t> memberIndexesOfRows(const std::vector<std::string>& memberKeys,
                                        const std::vector<std::string>& rowKeys);

// The menu a song row opens: inside a playlist only the removal from it.
enum class SongMenu { PlaylistSong, Song };
SongMenu songMenuFor(int64_t viewType);

// The song menu's entries by the index it reports.
enum class SongMenuAction { AddToPlaylist = 1, Delete = 2, Favorite = 3, PlayNext = 4 };
std::optional<SongMenuAction> songMenuAction(int64_t index);

// The playlist menu's entries by the index it reports.
enum class PlaylistMenuAction {
  Cancel = 0,
  Rename = 1,
  AddSongs = 2,
  SortSongs = 3,
  DeletePlaylist = 4,
  DeleteSongs = 5,
  Export = 6,
};
std::optional<PlaylistMenuAction> playlistMenuAction(int64_t index);
// The working list a menu entry opens over the playlist (sort or delete songs); none for others.
std::optional<int64_t> workingViewTypeFor(PlaylistMenuAction action);

}  // namespace screens::songlist
