// The songs of one of the user's playlists, read from whichever library each member names:
// imported files from the library database, songs of the Music folder from that folder's
// index. Members come in member order; a member whose song its library no longer holds (the
// file is gone, or lies outside the Music folder now indexed) is left out, as the imported
// library leaves out members without a song row.
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "library/db/SongItemData.h"

class DatabaseManager;
struct iTunesLibrarySource;

// A song row of the Music-folder index inside a playlist's list, so that the list's item for
// it is one of that library (its path is relative to the Music folder, not to Documents).
class PlaylistMusicFolderSong final : public SongItemData {
 public:
  explicit PlaylistMusicFolderSong(const SongItemData& row) : SongItemData(row) {}
};

// The song rows of the playlist in member order: SongItemData for imported files,
// PlaylistMusicFolderSong for songs of the Music folder (none of those without `musicFolder`).
std::vector<std::shared_ptr<SongItemData>> selectPlaylistSongs(DatabaseManager& library, int64_t playlistID,
                                                               const iTunesLibrarySource* musicFolder);

// The path of a Music-folder member's song in the index ("/a/b.flac"), from the member's
// stored URL text; empty when it names no file inside `musicFolder`.
std::string musicFolderSongPath(std::string_view memberURL, const std::filesystem::path& musicFolder);
