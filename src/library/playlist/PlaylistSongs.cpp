/*
 * Rebuilds a playlist's song list in one pass over its member rows, walked beside the joined rows
 * of imported songs. A member whose path equals that of the next joined row takes that row.
 * Otherwise, one of the iTunes storage type has its URL turned into a folder path and looked up in
 * the Music folder's index. A member matched neither way adds nothing.
 */
#include "library/playlist/PlaylistSongs.h"

#include "library/db/PlaylistMemberItemDataManager.h"
#include "library/db/QueryItem.h"
#include "library/db/SongItemDataManager.h"
#include "library/model/OVUtilityMediaItem.h"
#include "library/model/iTunesItem.h"
#include "platform/Url.h"

std::string musicFolderSongPath(std::string_view memberURL, const std::filesystem::path& musicFolder) {
  if (musicFolder.empty()) return {};
  const platform::Url url = platform::Url::parse(memberURL);
  if (!url.isValid() || !url.isFileUrl()) return {};
  const std::filesystem::path file = url.filePath().lexically_normal();
  // With the folder "/m", "/m/a/../b.flac" normalizes to "/m/b.flac" and yields "/b.flac", while
  // "/x/b.flac" becomes "../x/b.flac" and is refused. The folder itself gives "." and is refused
  // too.
  const std::filesystem::path below = file.lexically_relative(musicFolder.lexically_normal());
  if (below.empty() || below == "." || *below.begin() == "..") return {};
  return "/" + below.generic_string();
}

std::vector<std::shared_ptr<SongItemData>> selectPlaylistSongs(DatabaseManager& library, int64_t playlistID,
                                                               const iTunesLibrarySource* musicFolder) {
  // The imported songs come from the library's own join, already in member order; the members
  // are walked beside them to put each song of the Music folder in its place.
  SongItemDataManager songs(library);
  const AudioManagerResult imported = songs.selectSongDataWithFilter(
      {QueryItem::queryItemWithType(QueryItemTypePlaylistID, playlistID)});
  const auto& importedRows = imported.audioManagerData;
  const auto members = PlaylistMemberItemDataManager(library).selectPlaylistDataWithPlaylistID(playlistID);

  std::unique_ptr<SongItemDataManager> index;
  std::vector<std::shared_ptr<SongItemData>> out;
  out.reserve(members.size());
  size_t next = 0;
  for (const auto& member : members) {
    if (next < importedRows.size()) {
      auto song = std::dynamic_pointer_cast<SongItemData>(importedRows[next]);
      // The cursor moves only on a match, so a member without a joined row uses none up. This
      // relies on both lists having the same order: a joined row that never matched would hold
      // back all rows after it.
      if (song && std::string_view(song->path) == std::string_view(member->path)) {
        out.push_back(std::move(song));
        ++next;
        continue;
      }
    }
    if (member->storage_type != DeviceTypeiTunes || !musicFolder || !musicFolder->database) continue;
    const std::string path = musicFolderSongPath(member->path, musicFolder->musicFolder);
    if (path.empty()) continue;
    // Opened at the first member that needs it, then reused for the rest.
    if (!index) index = std::make_unique<SongItemDataManager>(*musicFolder->database);
    if (auto row = index->selectSongDataForPlayFromPath(path)) out.push_back(std::make_shared<PlaylistMusicFolderSong>(*row));
  }
  return out;
}
