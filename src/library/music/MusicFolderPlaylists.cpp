/*
 * Brings the database's playlist rows into line with the M3U files of one folder tree. update()
 * turns the full paths into keys relative to the root, parses each file, resolves its lines
 * through candidatePaths(), looks up the songs, and then adds, renames or refills the row stored
 * under that key. The map of existing rows links its two passes: an entry is emptied once its file
 * has been handled, so the entries left over are the candidates for deletion. Songs must be
 * indexed beforehand, because a line without a song row gives no member.
 */
#include "library/music/MusicFolderPlaylists.h"

#include <algorithm>
#include <cstdio>
#include <map>
#include <memory>
#include <optional>

#include "library/db/PlaylistItemData.h"
#include "library/db/PlaylistItemDataManager.h"
#include "library/db/PlaylistMemberItemData.h"
#include "library/db/PlaylistMemberItemDataManager.h"
#include "library/db/SongItemDataManager.h"
#include "library/playlist/M3UPlaylist.h"

namespace fs = std::filesystem;

namespace {

// Only A to Z change, whatever the locale; the bytes of UTF-8 letters pass through untouched.
std::string lowerAscii(std::string_view text) {
  std::string lower(text);
  for (char& c : lower)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return lower;
}

// The file's name without its extension.
std::string stemOf(std::string_view relativePath) {
  const size_t slash = relativePath.rfind('/');
  std::string_view name = slash == std::string_view::npos ? relativePath : relativePath.substr(slash + 1);
  // Only the last dot counts, so "/lists/a.b.m3u" gives "a.b"; a name whose only dot comes first
  // stays whole.
  const size_t dot = name.rfind('.');
  if (dot != std::string_view::npos && dot > 0) name = name.substr(0, dot);
  return std::string(name);
}

bool isAbsoluteLine(std::string_view line) {
  return (!line.empty() && line.front() == '/') || line.rfind("file:", 0) == 0;
}

}  // namespace

MusicFolderPlaylists::MusicFolderPlaylists(DatabaseManager& database, fs::path root)
    : database_(database), root_(std::move(root)) {
  // Without a trailing slash, cutting this prefix off a full path leaves a key that starts with
  // "/". A root of "/" itself keeps its one character, which update() has to allow for.
  rootText_ = root_.lexically_normal().string();
  while (rootText_.size() > 1 && rootText_.back() == '/') rootText_.pop_back();
}

bool MusicFolderPlaylists::isPlaylistFile(std::string_view path) {
  const size_t slash = path.rfind('/');
  const std::string_view name = slash == std::string_view::npos ? path : path.substr(slash + 1);
  const size_t dot = name.rfind('.');
  // A file called just ".m3u" is a hidden file without an extension, not a playlist.
  if (dot == std::string_view::npos || dot == 0) return false;
  const std::string extension = lowerAscii(name.substr(dot + 1));
  return extension == "m3u" || extension == "m3u8";
}

// The result has one entry per line, in the same order, so an unusable line leaves an empty text
// instead of shifting the later ones.
std::vector<std::string> MusicFolderPlaylists::candidatePaths(const std::vector<std::string>& lines,
                                                              std::string_view relativePath) const {
  // The playlist's folder relative to the root, without the leading "/" ("" at the top).
  std::string folder(relativePath.substr(0, relativePath.rfind('/') == std::string_view::npos
                                                 ? 0
                                                 : relativePath.rfind('/')));
  // "/lists/x.m3u" gives "lists". With the slash kept, the joined line below would start with "/"
  // and read as an absolute path.
  if (!folder.empty() && folder.front() == '/') folder.erase(0, 1);
  std::vector<std::string> paths;
  paths.reserve(lines.size());
  for (const std::string& line : lines) {
    std::optional<std::string> stored;
    // A folder put in front of an absolute path or URL would spoil it, and a playlist at the top
    // needs no prefix.
    if (isAbsoluteLine(line) || folder.empty()) {
      stored = M3UPlaylist::storedPathForLine(line, root_);
    } else {
      // storedPathForLine reads relative lines from the root; "../" may still climb out of
      // the playlist's folder, but never out of the root.
      stored = M3UPlaylist::storedPathForLine(folder + "/" + line, root_);
    }
    paths.push_back(stored.value_or(std::string()));
  }
  return paths;
}

MusicFolderPlaylistSummary MusicFolderPlaylists::update(const std::vector<std::string>& fullPaths) {
  MusicFolderPlaylistSummary summary;
  PlaylistItemDataManager playlists(database_);
  PlaylistMemberItemDataManager members(database_);
  SongItemDataManager songs(database_);

  // The files, by their path relative to the root, in path order (so a run is repeatable).
  std::map<std::string, std::string> files;
  for (const std::string& fullPath : fullPaths) {
    if (!isPlaylistFile(fullPath)) continue;
    if (fullPath.size() <= rootText_.size() || fullPath.compare(0, rootText_.size(), rootText_) != 0)
      continue;
    // With root "/home/u/Music", the file "/home/u/Music/lists/x.m3u" gets the key "/lists/x.m3u".
    // For root "/" nothing is cut, since the only slash there belongs to the key.
    files.emplace(fullPath.substr(rootText_ == "/" ? 0 : rootText_.size()), fullPath);
  }
  summary.files = files.size();

  std::map<std::string, std::shared_ptr<PlaylistItemData>> rows;
  for (auto& row : playlists.allPlaylistData()) rows.emplace(row->strage_device, row);

  for (const auto& [relativePath, fullPath] : files) {
    platform::Error error;
    const auto bytes = M3UPlaylist::readFile(fullPath, &error);
    const auto parsed = bytes ? M3UPlaylist::parse(*bytes, &error) : std::nullopt;
    if (!parsed) {
      std::fprintf(stderr, "Music folder: playlist %s: %s\n", fullPath.c_str(), error.description.c_str());
      ++summary.unreadable;
      // Emptying the entry hides the row from the deletion pass, so a file that fails to read or
      // parse keeps its row and members.
      if (const auto found = rows.find(relativePath); found != rows.end()) found->second.reset();
      continue;
    }
    const std::string name = parsed->name().empty() ? stemOf(relativePath) : parsed->name();
    std::vector<std::string> lines;
    for (const auto& entry : parsed->entries()) lines.push_back(entry.line);
    std::vector<PlaylistMemberItemData> wanted;
    for (const std::string& path : candidatePaths(lines, relativePath)) {
      if (path.empty()) continue;
      const auto song = songs.selectSongDataFromPathForImport(path);
      if (!song) continue;  // tag lines, songs not indexed (yet)
      PlaylistMemberItemData member;
      // The path is taken from the song's row, not from the playlist line, so members carry the
      // spelling the index uses.
      member.path = std::string(song->path);
      member.storage_type = kMusicFolderStorageType;
      member.duration = song->duration;
      wanted.push_back(std::move(member));
    }

    std::shared_ptr<PlaylistItemData> row;
    if (const auto found = rows.find(relativePath); found != rows.end()) {
      row = found->second;
      // The row stays alive through the local pointer; only the map's entry is emptied.
      found->second.reset();  // seen
    }
    bool changed = false;
    const bool isNew = !row;
    if (isNew) {
      row = std::make_shared<PlaylistItemData>();
      row->name = name;
      row->strage_device = relativePath;
      // Any failed write ends the run here with completed still false; the counts then cover only
      // the work done so far.
      if (playlists.addPlaylistData(*row) <= 0) return summary;
      ++summary.added;
    } else if (row->name != name) {
      row->name = name;
      if (playlists.updatePlaylistData(*row) != 0) return summary;
      changed = true;
    }
    const auto present = members.selectPlaylistDataWithPlaylistID(row->itemID);
    // Order matters: a stored list of a, b against a wanted b, a counts as different and is
    // rewritten. Testing the sizes first also keeps the loop from indexing past the shorter list.
    bool same = present.size() == wanted.size();
    for (size_t i = 0; same && i < wanted.size(); ++i)
      same = present[i]->path == wanted[i].path && present[i]->duration == wanted[i].duration;
    if (!same) {
      for (auto& member : wanted) member.playlist_id = row->itemID;
      if (!members.rewritePlaylistMemberData(row->itemID, wanted)) return summary;
      changed = true;
    }
    // A new row counts as added only, even though its members were just written; counting it twice
    // would spoil the subtraction below.
    if (changed && !isNew) ++summary.updated;
  }
  // Every file falls into exactly one group: of 5 files with 1 unreadable, 1 added and 1 updated,
  // 2 are unchanged.
  summary.unchanged = summary.files - summary.unreadable - summary.added - summary.updated;

  for (const auto& [relativePath, row] : rows) {
    if (!row) continue;
    // A missing file leaves this clear, while a failed check, such as a folder without permission,
    // sets it and the row is kept.
    std::error_code error;
    // Only a playlist whose file is gone loses its row.
    if (fs::exists(fs::path(rootText_ + relativePath), error) || error) continue;
    if (!playlists.deletePlaylistDataWithID(row->itemID)) return summary;
    ++summary.removed;
  }
  summary.completed = true;
  return summary;
}
