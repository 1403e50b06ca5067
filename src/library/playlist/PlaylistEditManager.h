// The one place through which the user's own playlists (those of the imported-file library)
// are changed. It keeps at most one playlist edit (a playlist's members copied into memory,
// changed there, and written back in one transaction) and at most one song addition (one song
// appended to the playlists the user picks). It also creates, renames and deletes playlists,
// and writes and reads them as M3U files (M3UPlaylist) in the Documents folder.
//
// A member is named by its URL: for an imported song, the file URL of Documents joined with
// the song's path; members of other sources keep their URL text as it is, also when stored.
// All work goes through the playlist, member and song table managers; it is used on the main
// thread only, and the writing operations refuse to run anywhere else.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "library/db/PlaylistItemData.h"
#include "platform/Error.h"

class PlaylistItemDataManager;
class PlaylistMemberItemDataManager;
class SongItemDataManager;

inline constexpr const char* DocumentPlaylistDidUpdateNotification =
    "DocumentPlaylistDidUpdateNotification";

// How one M3U file was imported.
struct PlaylistImportResult {
  bool taken = false;         // the file was taken as a playlist (readable, with a name)
  bool skipped = false;       // a member line matched no song
  bool written = false;       // the playlist's members were written (or left as they were)
  int64_t playlistID = 0;     // the playlist it went to; 0 when none
  std::string name;           // the name from its name line
  size_t matchedCount = 0;    // member lines that matched a song
  bool keptExisting = false;  // no line matched a song, so the existing playlist kept its members
  platform::Error error;      // why it was not taken or not written
};

// A file of an import of all files that brought nothing in, with the reason.
struct PlaylistFileFailure {
  std::filesystem::path file;
  platform::Error error;
};

// What an import of all files did.
struct PlaylistFilesImportResult {
  size_t imported = 0;   // files whose playlist was written (or kept as it was)
  bool skipped = false;  // a member line of an imported file named no song
  // Files that brought nothing in (unreadable, no text, too large, no name line, not written),
  // in name order: they change nothing and are not counted as imported.
  std::vector<PlaylistFileFailure> failures;
};

class PlaylistEditManager {
 public:
  // The storage type of members of the imported-file library.
  static constexpr int64_t kImportedFileStorageType = 1;
  // Export names taken per playlist when earlier ones belong to other playlists.
  static constexpr unsigned kMaxFileNameSuffix = 999;

  struct Services {
    // The current output device's name, the storage name of playlists an import creates.
    std::function<std::string()> outputDeviceName;
    // Brings the library up to date before an import of all files; runs its argument on the
    // main thread once done. Without it the library is taken as it stands.
    std::function<void(std::function<void()>)> reloadDocumentForImport;
  };

  // Over the shared table managers, the output device manager and the imported-file
  // library's build (DocumentDataManager).
  static PlaylistEditManager& sharedManager();
  PlaylistEditManager(PlaylistItemDataManager& playlists, PlaylistMemberItemDataManager& members,
                      SongItemDataManager& songs, Services services = {});
  PlaylistEditManager(const PlaylistEditManager&) = delete;
  PlaylistEditManager& operator=(const PlaylistEditManager&) = delete;

  void setReloadDocumentForImport(std::function<void(std::function<void()>)> reload);

  // ---- playlist edit ----
  // Creates the playlist and opens an edit on it, empty. False (no edit opened) when the
  // playlist could not be stored.
  bool startEdittingWithNewPlaylist(std::string_view name, std::string_view deviceStrage);
  // Opens an edit on the playlist's members in order; false (and nothing changed) when there
  // is no such playlist.
  bool startEdittingWithPlaylistID(int64_t playlistID);
  // Removes the member when listed, else appends it; nothing for an empty URL or no edit.
  void selectPlaylistMember(std::string_view url, double duration, int64_t deviceID);
  void addPlaylistMember(std::string_view url, double duration, int64_t deviceID);
  // Removes the first member of this URL.
  void removePlaylistMember(std::string_view url);
  // Moves a member; nothing unless both indexes are below the member count.
  void moveSongAtIndex(size_t from, size_t to);
  // URLs compare by the member they name, so differently escaped URLs of one song are equal.
  bool isSelectedPath(std::string_view url) const;
  bool existPath(std::string_view url) const;
  size_t selectCount() const { return members_.size(); }
  size_t existCount() const { return existPathList_ ? existPathList_->size() : 0; }
  // Replaces the playlist's member rows by the open edit's members, in one transaction, and
  // closes the edit. False when no edit is open, off the main thread, when the playlist is
  // gone, or when the transaction failed: then the playlist keeps its old members and the
  // edit stays open.
  bool finishPlaylistEdit();

  const std::shared_ptr<PlaylistItemData>& edittingPlaylistItem() const { return editting_; }
  std::vector<std::string> pathList() const;
  std::vector<int64_t> deviceList() const;
  std::vector<double> durationList() const;
  const std::optional<std::vector<std::string>>& existPathList() const { return existPathList_; }

  // ---- playlists ----
  // The record, with its new id when the insert succeeded (else itemID stays 0).
  std::shared_ptr<PlaylistItemData> addPlaylist(std::string_view name,
                                                std::string_view strageDeviceName);
  bool renamePlaylistID(int64_t playlistID, std::string_view newName);
  bool deletePlayListWithID(int64_t playlistID);
  // A playlist other than `exclusionPlaylistID` (any when none) has exactly this name.
  bool existSameNamePlaylist(std::string_view name,
                             std::optional<int64_t> exclusionPlaylistID = std::nullopt);
  // The Documents folder of the library database, as an absolute path.
  std::filesystem::path docDirectory() const;

  // ---- song addition ----
  void startAddingSongWithPath(std::string_view url, double duration, int64_t deviceID);
  // Toggles the playlist; nothing without an id, without an open addition, or when the
  // playlist already holds the song.
  void selectPlaylist(std::optional<int64_t> playlistID);
  bool isAddedPlaylist(int64_t playlistID) const;
  bool isSelectedPlaylist(int64_t playlistID) const;
  // Appends the song to each picked playlist, posts DocumentPlaylistDidUpdateNotification
  // when it went into at least one, and closes the addition. False when no addition is open,
  // off the main thread, or when an append failed.
  bool finishAddSong();
  const std::optional<std::vector<int64_t>>& playlistList() const { return playlistList_; }
  const std::vector<int64_t>& addedMemberList() const { return addedMemberList_; }

  // ---- files ----
  // Writes the playlist to Documents/<escaped name>.m3u, or to "<escaped name>-<n>.m3u" when
  // that file belongs to another playlist or is no playlist file of ours; true when written.
  bool exportPlaylist(const PlaylistItemData* playlist);
  // Exports every playlist, each to a file of its own, on the main queue; then the handler
  // gets the number of files written.
  void exportAllPlaylist(std::function<void(size_t)> handler);
  // Writes the playlist's M3U text to `path` (replacing it atomically).
  bool writePlaylist(const PlaylistItemData& playlist, const std::filesystem::path& path,
                     platform::Error* error = nullptr);

  // Nothing when the file has no name line; else whether a member line matched no song.
  std::optional<bool> impoetPlaylist(const std::filesystem::path& path);
  PlaylistImportResult importPlaylistFile(const std::filesystem::path& path);
  // Brings the library up to date, then imports every file at the top of Documents whose name
  // ends in "m3u" (letter case as written; "xm3u" too, "a.M3U" not), in name order, on the main
  // queue; folders are passed over. The handler gets how many came in, whether any member line
  // was skipped, and each file that brought nothing in with its reason.
  void importAllPlaylist(std::function<void(const PlaylistFilesImportResult&)> handler);

  // The stored member path of a URL: for a file URL inside Documents, "/" and its decoded
  // path there; any other URL text as it is.
  std::string storedMemberPath(std::string_view url) const;
  // The member URL of a stored member row.
  std::string memberURL(std::string_view storedPath, int64_t storageType) const;

 private:
  struct Member {
    std::string url;
    std::string key;  // its stored member path: what URLs are compared by
    int64_t deviceID = 0;
    double duration = 0;
  };
  const std::string& documentsURLPrefix() const;
  void closeEdit();
  void closeAddition();
  std::optional<size_t> indexOfMember(std::string_view url) const;
  // The file each playlist exports to, by id, worked out for all of them at once (up to the
  // playlist `upTo` when given); none for a playlist that finds no free name.
  std::unordered_map<int64_t, std::filesystem::path> exportFiles(std::optional<int64_t> upTo);
  bool exportPlaylistTo(const PlaylistItemData& playlist,
                        const std::unordered_map<int64_t, std::filesystem::path>& files);

  PlaylistItemDataManager& playlists_;
  PlaylistMemberItemDataManager& members_db_;
  SongItemDataManager& songs_;
  Services services_;

  std::shared_ptr<PlaylistItemData> editting_;
  std::vector<Member> members_;
  std::optional<std::vector<std::string>> existPathList_;
  std::vector<std::string> existKeys_;
  mutable std::string documentsURLPrefix_;

  std::string songPath_;
  int64_t deviceID_ = 0;
  double duration_ = 0;
  std::optional<std::vector<int64_t>> playlistList_;
  std::vector<int64_t> addedMemberList_;
};
