// The playlist work the playlist list and a playlist's song list share: the editor and the
// playlist table they go through (the process's own unless a test installed its own), the
// name entry with its taken-name check, the playlist menu (rename, add songs, sort, delete
// songs, delete, export) and the screens it presents over the list: the song chooser and a
// playlist's sort and delete-songs lists.
#pragma once

#include <QString>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>

class BaseMediaQueryFilter;
class PlaylistEditManager;
class PlaylistItemDataManager;
class QWidget;

namespace screens::playlists {

PlaylistEditManager& playlistEditor();
PlaylistItemDataManager& playlistTable();
// Both or neither (nullptr: the process's own again); not owned.
void installPlaylistManagers(PlaylistEditManager* editor, PlaylistItemDataManager* table);

// The filter of one playlist's songs in member order, on top of `base` when given.
std::shared_ptr<BaseMediaQueryFilter> playlistFilter(int64_t playlistID, const BaseMediaQueryFilter* base = nullptr);
// The playlist a playlist filter names.
std::optional<int64_t> playlistIDOfFilter(const BaseMediaQueryFilter* filter);

// Presents the song chooser (the tab frame in the add-songs mode) over the window `screen` is
// in; false when there is no window to present in.
bool presentAddSongVC(QWidget& screen);
// Presents a playlist's sort (13) or delete-songs (14) list over the window.
bool presentWorkingList(QWidget& screen, int64_t viewType, int64_t playlistID, const QString& title,
                        int64_t deviceType, int64_t vcMode);

// The name entry titled `titleKey` with `name`. After Save, a name that a playlist other than
// `own` has shows the taken-name message and ends there; a free one goes to `accept`.
// `finished` runs after Save or Cancel, unless the name was taken.
void askPlaylistName(const char* titleKey, const QString& name, std::optional<int64_t> own,
                     std::function<void(const QString&)> accept, std::function<void()> finished = {});

// Creates a playlist of a free name, tells `created` (the list shows it at once, empty) and
// opens the song chooser to fill it.
void createPlaylist(QWidget& screen, std::function<void()> created = {});

struct MenuHooks {
  std::function<void(const QString&)> renamed;  // the playlist has the new name
  std::function<void()> deleted;                // the playlist is gone
  std::function<void()> finished;               // any choice ended (the list reloads)
};
// The playlist menu of a playlist of the imported files.
void showPlaylistMenu(QWidget& screen, int64_t playlistID, const QString& title, int64_t deviceType,
                      int64_t vcMode, MenuHooks hooks);

// Asks, writes the playlist's M3U file and tells how many files were written (0 when the
// playlist is gone or the file could not be written).
void exportPlaylistWithDialogs(int64_t playlistID);

}  // namespace screens::playlists
