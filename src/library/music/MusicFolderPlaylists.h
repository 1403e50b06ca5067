// The playlists of the Music-folder index: every M3U file (".m3u", ".m3u8") in the folder
// becomes one playlist row, identified by the file's path (kept in the row's storage_device
// column, so the row id stays while the file stays), named by its "#PLAYLIST:" line or else
// by the file's name without extension, with one member per line that names an indexed song.
// Relative lines are read from the playlist's own folder, as M3U players read them; absolute
// paths and file URLs must lie inside the Music folder. Rows of files that are gone are
// deleted; members are rewritten only when the list changed. The files are only read.
#pragma once

#include <cstddef>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

class DatabaseManager;

struct MusicFolderPlaylistSummary {
  size_t files = 0;      // playlist files found
  size_t added = 0;      // new playlist rows
  size_t updated = 0;    // rows renamed or given new members
  size_t unchanged = 0;  // rows left as they were
  size_t removed = 0;    // rows whose file is gone
  size_t unreadable = 0; // files that could not be read as playlists (their rows stay)
  bool completed = false;
};

class MusicFolderPlaylists {
 public:
  static constexpr int64_t kMusicFolderStorageType = 1;

  MusicFolderPlaylists(DatabaseManager& database, std::filesystem::path root);

  // Whether a path names an M3U file by its extension (any case).
  static bool isPlaylistFile(std::string_view path);

  // Brings the playlist rows in step with the playlist files among `fullPaths` (every file of
  // the folder, as the song build's walk found them).
  MusicFolderPlaylistSummary update(const std::vector<std::string>& fullPaths);

  // The stored song paths ("/a/b.flac") that the lines of a playlist file at `relativePath`
  // ("/lists/x.m3u") may name, line by line; an empty text where a line names no file inside
  // the folder.
  std::vector<std::string> candidatePaths(const std::vector<std::string>& lines,
                                          std::string_view relativePath) const;

 private:
  DatabaseManager& database_;
  std::filesystem::path root_;
  std::string rootText_;
};
