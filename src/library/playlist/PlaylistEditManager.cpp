/*
 * Edits playlists kept in the database and carries them to and from M3U files in the Documents
 * folder. An edit lives in memory from one of the two starting calls until finishPlaylistEdit
 * writes its members; adding one song to several playlists is a separate session with its own
 * state, closed by finishAddSong. Both compare and store members in the form storedMemberPath
 * makes. Export settles which file belongs to which playlist before it writes, under one lock,
 * while import looks up a song for each line and rewrites the playlist of the file's name. The
 * bulk export and import run from the main queue and report through a handler.
 */
#include "library/playlist/PlaylistEditManager.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <mutex>
#include <unordered_map>

#include "engine/output/OvAudioDeviceManager.h"
#include "library/build/DocumentDataManager.h"
#include "library/db/PlaylistItemDataManager.h"
#include "library/db/PlaylistMemberItemDataManager.h"
#include "library/db/SongItemDataManager.h"
#include "library/playlist/M3UPlaylist.h"
#include "library/util/OVUtilityArray.h"
#include "platform/MainQueue.h"
#include "platform/NotificationCenter.h"
#include "platform/Url.h"

namespace {

// Drops the fraction, so 215.9 becomes 215; NaN, infinities, zero and negative durations become 0.
int64_t wholeSeconds(double seconds) {
  if (!std::isfinite(seconds) || seconds <= 0) return 0;
  // Converting a double outside the int64_t range is undefined, so values are capped a little
  // below the limit of about 9.22e18.
  if (seconds >= 9.0e18) return INT64_MAX;
  return static_cast<int64_t>(seconds);
}

// True means the caller must return without doing its work. Callers test it after their own state,
// so the message appears only when there was something to finish.
bool refusedOffMainThread(const char* operation) {
  if (platform::MainQueue::isMainThread()) return false;
  std::fprintf(stderr, "PlaylistEditManager: %s refused off the main thread\n", operation);
  return true;
}

// The size test comes first because the subtraction would wrap round for a text shorter than the
// tail. Case counts: "a.M3U" does not end with "m3u".
bool endsWith(std::string_view text, std::string_view tail) {
  return text.size() >= tail.size() && text.substr(text.size() - tail.size()) == tail;
}

}  // namespace

PlaylistEditManager& PlaylistEditManager::sharedManager() {
  // Built on the first call. The two services look up their own shared managers when they are
  // called, not while this one is being built.
  static PlaylistEditManager manager(
      PlaylistItemDataManager::sharedManager(), PlaylistMemberItemDataManager::sharedManager(),
      SongItemDataManager::sharedManager(),
      Services{[] { return OvAudioDeviceManager::sharedManager().deviceName(); },
               [](std::function<void()> done) {
                 DocumentDataManager::sharedManager().reloadDocumentForImport(std::move(done));
               }});
  return manager;
}

PlaylistEditManager::PlaylistEditManager(PlaylistItemDataManager& playlists,
                                         PlaylistMemberItemDataManager& members,
                                         SongItemDataManager& songs, Services services)
    : playlists_(playlists), members_db_(members), songs_(songs), services_(std::move(services)) {}

void PlaylistEditManager::setReloadDocumentForImport(
    std::function<void(std::function<void()>)> reload) {
  // Takes effect for imports that reach their reload step after this call. An empty function makes
  // importAllPlaylist go straight to the files.
  services_.reloadDocumentForImport = std::move(reload);
}

std::filesystem::path PlaylistEditManager::docDirectory() const {
  // Absolute even for a database opened by a relative path: absolute member lines and file
  // URLs are compared with it.
  const std::filesystem::path folder = playlists_.database().userDBPath().parent_path();
  std::error_code ec;
  const std::filesystem::path absolute = std::filesystem::absolute(folder, ec);
  // If the absolute path cannot be worked out, the folder is used as the database gives it.
  return ec ? folder : absolute.lexically_normal();
}

const std::string& PlaylistEditManager::documentsURLPrefix() const {
  // The database's folder is fixed for its life, so its URL is made once.
  if (documentsURLPrefix_.empty()) {
    documentsURLPrefix_ = platform::Url::fileUrl(docDirectory()).string();
    if (documentsURLPrefix_.empty() || documentsURLPrefix_.back() != '/') documentsURLPrefix_ += '/';
  }
  return documentsURLPrefix_;
}

std::string PlaylistEditManager::storedMemberPath(std::string_view url) const {
  const std::string& prefix = documentsURLPrefix();
  if (url.size() > prefix.size() && url.substr(0, prefix.size()) == prefix)
    return "/" + platform::percentDecode(url.substr(prefix.size()));
  // Other sources' URLs are kept verbatim: decoding them would change what they name.
  return std::string(url);
}

// The way back from storedMemberPath for imported songs: "/A B/x.flac" becomes a file URL inside
// Documents. Other storage types already hold their URL text and pass through.
std::string PlaylistEditManager::memberURL(std::string_view storedPath,
                                           int64_t storageType) const {
  if (storageType == kImportedFileStorageType && storedPath.size() > 1 &&
      storedPath.front() == '/') {
    // The leading slash has to go, because joining a folder with an absolute path yields that path
    // alone and would lose Documents.
    const platform::Url url = platform::Url::fileUrl(docDirectory() / storedPath.substr(1));
    if (url.isValid()) return url.string();
  }
  return std::string(storedPath);
}

// ---- playlist edit ----

void PlaylistEditManager::closeEdit() {
  // Drops the edit without touching the database. Resetting existPathList_, rather than emptying
  // it, marks that no stored member list was loaded, which is also the state of an edit on a new
  // playlist.
  editting_.reset();
  members_.clear();
  existPathList_.reset();
  existKeys_.clear();
}

bool PlaylistEditManager::startEdittingWithNewPlaylist(std::string_view name,
                                                       std::string_view deviceStrage) {
  // The playlist's row is added here, not in finishPlaylistEdit, so it stays in the database even
  // if the edit is closed unfinished. An edit already open is given up only once the new row
  // exists.
  std::shared_ptr<PlaylistItemData> playlist = addPlaylist(name, deviceStrage);
  // An edit on a playlist without a row would write members that belong to nothing.
  if (playlist->itemID <= 0) return false;
  closeEdit();
  editting_ = std::move(playlist);
  return true;
}

// Loads the stored members twice over: members_ is the working list, while existPathList_ and
// existKeys_ keep the state at the start. An unknown ID leaves an edit already open as it was.
bool PlaylistEditManager::startEdittingWithPlaylistID(int64_t playlistID) {
  std::shared_ptr<PlaylistItemData> playlist = playlists_.selectPlaylistDataWithID(playlistID);
  if (!playlist) return false;
  closeEdit();
  editting_ = std::move(playlist);
  std::vector<std::string> exist;
  for (const auto& row : members_db_.selectPlaylistDataWithPlaylistID(playlistID)) {
    Member member{memberURL(row->path, row->storage_type), {}, row->storage_type,
                  static_cast<double>(row->duration)};
    // Made from the URL rather than copied from the row, so it goes through the same mapping as
    // the URLs passed in later.
    member.key = storedMemberPath(member.url);
    exist.push_back(member.url);
    existKeys_.push_back(member.key);
    members_.push_back(std::move(member));
  }
  existPathList_ = std::move(exist);
  return true;
}

// Compares keys, not URL text, so two spellings of one Documents file match: "%41.flac" and
// "A.flac" both give "/A.flac". Of duplicates, the first is found.
std::optional<size_t> PlaylistEditManager::indexOfMember(std::string_view url) const {
  const std::string key = storedMemberPath(url);
  for (size_t i = 0; i < members_.size(); ++i)
    if (members_[i].key == key) return i;
  return std::nullopt;
}

// Works as a toggle: a URL already in the list is taken out, any other is appended. When a song is
// listed twice, one call removes just its first place.
void PlaylistEditManager::selectPlaylistMember(std::string_view url, double duration,
                                               int64_t deviceID) {
  if (url.empty() || !editting_) return;
  if (indexOfMember(url))
    removePlaylistMember(url);
  else
    addPlaylistMember(url, duration, deviceID);
}

void PlaylistEditManager::addPlaylistMember(std::string_view url, double duration,
                                            int64_t deviceID) {
  if (!editting_) return;
  // No check for duplicates is made here, so a playlist can hold the same song more than once.
  members_.push_back({std::string(url), storedMemberPath(url), deviceID, duration});
}

void PlaylistEditManager::removePlaylistMember(std::string_view url) {
  if (!editting_) return;
  if (const auto index = indexOfMember(url))
    members_.erase(members_.begin() + static_cast<std::ptrdiff_t>(*index));
}

void PlaylistEditManager::moveSongAtIndex(size_t from, size_t to) {
  // Changes the order in memory only; finishPlaylistEdit builds the rows in this order.
  OVUtility::moveAtIndex(members_, from, to);
}

bool PlaylistEditManager::isSelectedPath(std::string_view url) const {
  return indexOfMember(url).has_value();
}

// Answers from the list loaded at the start of the edit, so later additions and removals do not
// change it. isSelectedPath answers for the working list.
bool PlaylistEditManager::existPath(std::string_view url) const {
  if (!existPathList_) return false;
  return std::find(existKeys_.begin(), existKeys_.end(), storedMemberPath(url)) !=
         existKeys_.end();
}

// This list, deviceList and durationList run in the same order, so one index names the same member
// in all three until the edit changes.
std::vector<std::string> PlaylistEditManager::pathList() const {
  std::vector<std::string> list;
  for (const Member& m : members_) list.push_back(m.url);
  return list;
}

std::vector<int64_t> PlaylistEditManager::deviceList() const {
  std::vector<int64_t> list;
  for (const Member& m : members_) list.push_back(m.deviceID);
  return list;
}

std::vector<double> PlaylistEditManager::durationList() const {
  std::vector<double> list;
  for (const Member& m : members_) list.push_back(m.duration);
  return list;
}

// Replaces the playlist's stored members with the working list. A call off the main thread or a
// failed write returns false and keeps the edit open, so it can be tried again; a playlist that is
// gone closes it.
bool PlaylistEditManager::finishPlaylistEdit() {
  if (!editting_ || refusedOffMainThread("finishPlaylistEdit")) return false;
  const int64_t playlistID = editting_->itemID;
  // Members of a playlist deleted meanwhile would belong to nothing.
  if (!playlists_.selectPlaylistDataWithID(playlistID)) {
    closeEdit();
    return false;
  }
  std::vector<PlaylistMemberItemData> rows;
  rows.reserve(members_.size());
  for (const Member& member : members_) {
    PlaylistMemberItemData row;
    row.playlist_id = playlistID;
    // The key is stored, not the URL, so an imported song's row does not depend on where the
    // Documents folder lies.
    row.path = member.key;
    row.storage_type = member.deviceID;
    row.duration = wholeSeconds(member.duration);
    rows.push_back(std::move(row));
  }
  // Delete and reinsert together: a failure leaves the old members, never a partial list.
  if (!members_db_.rewritePlaylistMemberData(playlistID, rows)) return false;
  closeEdit();
  return true;
}

// ---- playlists ----

std::shared_ptr<PlaylistItemData> PlaylistEditManager::addPlaylist(
    std::string_view name, std::string_view strageDeviceName) {
  auto playlist = std::make_shared<PlaylistItemData>();
  playlist->name = name;
  playlist->strage_device = strageDeviceName;
  playlists_.addPlaylistData(*playlist);
  // Returned even when no row could be added, so callers must check for an itemID above 0 before
  // they use it.
  return playlist;
}

bool PlaylistEditManager::renamePlaylistID(int64_t playlistID, std::string_view newName) {
  std::shared_ptr<PlaylistItemData> playlist = playlists_.selectPlaylistDataWithID(playlistID);
  if (!playlist) return false;
  playlist->name = newName;
  // Here 0 is the success value. The open edit's copy of the name changes only after the database
  // has taken the new one.
  if (playlists_.updatePlaylistData(*playlist) != 0) return false;
  if (editting_ && editting_->itemID == playlistID) editting_->name = newName;
  return true;
}

bool PlaylistEditManager::deletePlayListWithID(int64_t playlistID) {
  if (!playlists_.deletePlaylistDataWithID(playlistID)) return false;
  // Closed only after the deletion succeeded, so a failed one does not cost the user the open
  // edit.
  if (editting_ && editting_->itemID == playlistID) closeEdit();
  return true;
}

bool PlaylistEditManager::existSameNamePlaylist(std::string_view name,
                                                std::optional<int64_t> exclusionPlaylistID) {
  return playlists_.selectPlaylistDataWithName(name, exclusionPlaylistID) != nullptr;
}

// ---- song addition ----

void PlaylistEditManager::closeAddition() {
  // An unset playlistList_ means no addition is open, and selectPlaylist and finishAddSong then do
  // nothing; an empty one means open with nothing chosen yet.
  playlistList_.reset();
  songPath_.clear();
  deviceID_ = 0;
  duration_ = 0;
  addedMemberList_.clear();
}

void PlaylistEditManager::startAddingSongWithPath(std::string_view url, double duration,
                                                  int64_t deviceID) {
  closeAddition();
  songPath_ = url;
  deviceID_ = deviceID;
  duration_ = duration;
  playlistList_.emplace();
  // The member table's lookup decodes percent escapes after mapping Documents' URL to "/";
  // a URL of another source is stored verbatim, so its own "%" must survive that decoding.
  const std::string stored = storedMemberPath(url);
  std::string query(url);
  if (stored == url) {
    query.clear();
    for (char ch : stored) query += ch == '%' ? std::string_view("%25") : std::string_view(&ch, 1);
  }
  // A playlist holding the song several times gives several rows, so its ID is noted only once.
  for (const auto& row : members_db_.selectPlaylistDataWithPath(query))
    if (std::find(addedMemberList_.begin(), addedMemberList_.end(), row->playlist_id) ==
        addedMemberList_.end())
      addedMemberList_.push_back(row->playlist_id);
}

// Toggles a playlist's place among the targets. One that already held the song when the addition
// started cannot be chosen.
void PlaylistEditManager::selectPlaylist(std::optional<int64_t> playlistID) {
  if (!playlistID || !playlistList_ || isAddedPlaylist(*playlistID)) return;
  auto found = std::find(playlistList_->begin(), playlistList_->end(), *playlistID);
  if (found != playlistList_->end())
    playlistList_->erase(found);
  else
    playlistList_->push_back(*playlistID);
}

bool PlaylistEditManager::isAddedPlaylist(int64_t playlistID) const {
  return std::find(addedMemberList_.begin(), addedMemberList_.end(), playlistID) !=
         addedMemberList_.end();
}

bool PlaylistEditManager::isSelectedPlaylist(int64_t playlistID) const {
  return playlistList_ &&
         std::find(playlistList_->begin(), playlistList_->end(), playlistID) != playlistList_->end();
}

// Adds the song to each chosen playlist on its own: a failure does not undo or stop the others, it
// only turns the result to false. Once past the first check the addition is closed whatever the
// outcome, so a retry has to start again. With nothing chosen the result is true.
bool PlaylistEditManager::finishAddSong() {
  if (!playlistList_ || refusedOffMainThread("finishAddSong")) return false;
  const std::string stored = storedMemberPath(songPath_);
  size_t added = 0;
  bool allAdded = true;
  for (const int64_t playlistID : *playlistList_) {
    // The playlist may have been deleted since it was chosen; a member row for it would belong to
    // nothing.
    const bool ok = playlists_.selectPlaylistDataWithID(playlistID) &&
                    members_db_.addPlaylistMemberDataWithPath(stored, deviceID_,
                                                              wholeSeconds(duration_),
                                                              playlistID) > 0;
    if (ok)
      ++added;
    else
      allAdded = false;
  }
  closeAddition();
  // Sent once for the whole batch, and also when only some of the playlists took the song.
  if (added > 0)
    platform::NotificationCenter::defaultCenter().post(DocumentPlaylistDidUpdateNotification);
  return allAdded;
}

// ---- files ----

bool PlaylistEditManager::writePlaylist(const PlaylistItemData& playlist,
                                        const std::filesystem::path& path,
                                        platform::Error* error) {
  std::vector<std::string> paths;
  for (const auto& row : members_db_.selectPlaylistDataWithPlaylistID(playlist.itemID))
    paths.push_back(row->path);
  size_t omitted = 0;
  const std::string text = M3UPlaylist::text(playlist.name, paths, &omitted);
  // Members that fit no line are reported but do not fail the export; the rest of the playlist is
  // still written.
  if (omitted > 0)
    std::fprintf(stderr,
                 "PlaylistEditManager: %zu member(s) of playlist %lld cannot be written as a "
                 "line and were left out of %s\n",
                 omitted, static_cast<long long>(playlist.itemID), path.c_str());
  return M3UPlaylist::writeFileAtomically(path, text, error);
}

// Every playlist, in list order, takes the first file name of its own that no playlist before it
// took and whose file is absent or reads back its name (an earlier export of it, or of a playlist
// whose name reads back the same). Worked out over all playlists at once, the same playlists and
// files give each playlist the same file in whatever order they are exported, so no export takes
// over the file of another (taking free names first come, first served let a playlist whose name
// only escapes to the same file name push a namesake onto its twin's file). A file of the user's
// own, reading back another name or none, is never taken.
std::unordered_map<int64_t, std::filesystem::path> PlaylistEditManager::exportFiles(std::optional<int64_t> upTo) {
  const std::filesystem::path documents = docDirectory();
  // What each file name holds now: nothing, a playlist of that name, or something else.
  struct Held {
    bool exists = false;
    // Stays unset for a folder, a link or a file that does not parse. An unset name differs from
    // every playlist name, so such an entry is passed over.
    std::optional<std::string> name;
  };
  // Remembers what was found for each name, so playlists competing for the same names do not read
  // and parse a file again.
  std::unordered_map<std::string, Held> held;
  auto holding = [&](const std::string& name) -> const Held& {
    auto found = held.find(name);
    if (found != held.end()) return found->second;
    Held now;
    const std::filesystem::path path = documents / name;
    std::error_code ec;
    // Looks at the entry itself and does not follow a link, so a link counts as existing but not
    // as a regular file and is left alone, even when its target is missing.
    const auto status = std::filesystem::symlink_status(path, ec);
    if (ec && ec != std::errc::no_such_file_or_directory) {
      now.exists = true;  // cannot be looked at: not ours to replace
    } else if (std::filesystem::exists(status)) {
      now.exists = true;
      if (std::filesystem::is_regular_file(status)) {
        const auto bytes = M3UPlaylist::readFile(path);
        const auto parsed = bytes ? M3UPlaylist::parse(*bytes) : std::nullopt;
        if (parsed) now.name = parsed->name();
      }
    }
    return held.emplace(name, std::move(now)).first->second;
  };
  std::unordered_map<int64_t, std::filesystem::path> files;
  std::vector<std::string> taken;
  for (const auto& playlist : playlists_.allPlaylistData()) {
    // The name as this playlist's own file reads back.
    const auto own = M3UPlaylist::parse(M3UPlaylist::text(playlist->name, {}));
    // parse() refuses a name that is not UTF-8, and the name as written is then used for the
    // comparison. Otherwise the read-back form counts: "A\nB" is written, and so read back, as "A
    // B".
    const std::string ownName = own ? own->name() : M3UPlaylist::nameAsWritten(playlist->name);
    // Take two playlists called Mix. With no files there, they get Mix.m3u and Mix-1.m3u. If
    // Mix.m3u holds another name, the first goes on to Mix-1.m3u and the second to Mix-2.m3u. When
    // no suffix is left, the playlist gets no entry, which exportPlaylistTo reports.
    for (unsigned suffix = 0; suffix <= kMaxFileNameSuffix; ++suffix) {
      const std::string name = M3UPlaylist::fileName(playlist->name, suffix);
      if (std::find(taken.begin(), taken.end(), name) != taken.end()) continue;
      const Held& now = holding(name);
      if (now.exists && now.name != ownName) continue;
      taken.push_back(name);
      files[playlist->itemID] = documents / name;
      break;
    }
    // Choices depend only on playlists earlier in the list, so the walk can stop here with the
    // same answer a full one would give.
    if (upTo && playlist->itemID == *upTo) break;
  }
  return files;
}

bool PlaylistEditManager::exportPlaylistTo(const PlaylistItemData& playlist,
                                           const std::unordered_map<int64_t, std::filesystem::path>& files) {
  const auto found = files.find(playlist.itemID);
  if (found == files.end()) {
    std::fprintf(stderr, "PlaylistEditManager: no free file name for playlist %lld\n",
                 static_cast<long long>(playlist.itemID));
    return false;
  }
  platform::Error error;
  if (!writePlaylist(playlist, found->second, &error)) {
    std::fprintf(stderr, "PlaylistEditManager: %s\n", error.description.c_str());
    return false;
  }
  return true;
}

namespace {
// Exports of every manager write the one Documents folder: one at a time, so no two work out
// their files from the same state and then both write.
std::mutex& exportMutex() {
  // One mutex for the whole process, made on first use, so separate manager objects exclude each
  // other too.
  static std::mutex mutex;
  return mutex;
}
}  // namespace

bool PlaylistEditManager::exportPlaylist(const PlaylistItemData* playlist) {
  if (!playlist) return false;
  // Held over both choosing the file and writing it; released in between, another export could
  // change the files the choice was based on.
  std::lock_guard lock(exportMutex());
  return exportPlaylistTo(*playlist, exportFiles(playlist->itemID));
}

void PlaylistEditManager::exportAllPlaylist(std::function<void(size_t)> handler) {
  // Returns at once and does the work later. The task holds a plain pointer to this manager, which
  // must still exist when it runs.
  platform::MainQueue::async([this, handler = std::move(handler)] {
    size_t written = 0;
    {
      std::lock_guard lock(exportMutex());
      const auto files = exportFiles(std::nullopt);
      for (const auto& playlist : playlists_.allPlaylistData())
        if (exportPlaylistTo(*playlist, files)) ++written;
    }
    // Called after the inner block has released the lock. The mutex is not recursive, so a handler
    // that exports a playlist would otherwise block on it.
    if (handler) handler(written);
  });
}

PlaylistImportResult PlaylistEditManager::importPlaylistFile(const std::filesystem::path& path) {
  PlaylistImportResult result;
  const auto bytes = M3UPlaylist::readFile(path, &result.error);
  const auto parsed = bytes ? M3UPlaylist::parse(*bytes, &result.error) : std::nullopt;
  if (!parsed) {
    // An unreadable file counts as taken, with nothing created.
    result.taken = true;
    return result;
  }
  result.name = parsed->name();
  // Without a name the file is not taken as a playlist: taken stays unset, which sets this case
  // apart from a file that could not be read.
  if (result.name.empty()) {
    platform::setError(&result.error, std::string(M3UPlaylist::kErrorDomain),
                       M3UPlaylist::kErrorNoName,
                       path.string() + " has no \"#PLAYLIST:\" line");
    return result;
  }
  result.taken = true;
  // Lines past the bound are not read: they count as skipped.
  if (parsed->omittedEntries() > 0) result.skipped = true;

  std::shared_ptr<PlaylistItemData> playlist = playlists_.selectPlaylistDataWithName(result.name);
  // Members of other sources (a storage accessory, a media server) are written as their URL
  // text, which names no song when read back; in their own playlist such a line keeps them.
  std::unordered_map<std::string, std::shared_ptr<PlaylistMemberItemData>> otherSources;
  // Keyed by the line an export would write for the member, so a line from the file can be looked
  // up as it stands.
  if (playlist)
    for (auto& row : members_db_.selectPlaylistDataWithPlaylistID(playlist->itemID))
      if (row->storage_type != kImportedFileStorageType)
        if (auto line = M3UPlaylist::lineForStoredPath(row->path))
          otherSources.emplace(std::move(*line), std::move(row));

  std::vector<PlaylistMemberItemData> rows;
  for (const M3UPlaylist::Entry& entry : parsed->entries()) {
    std::shared_ptr<SongItemData> song =
        songs_.selectSongDataFromPathForImport(M3UPlaylist::importPathForLine(entry.line));
    if (!song) {
      // Such a line keeps its member but does not raise matchedCount. A file holding only lines of
      // this kind therefore leaves the existing playlist untouched below.
      if (const auto kept = otherSources.find(entry.line); kept != otherSources.end()) {
        PlaylistMemberItemData row;
        row.path = kept->second->path;
        row.storage_type = kept->second->storage_type;
        row.duration = kept->second->duration;
        rows.push_back(std::move(row));
        continue;
      }
      result.skipped = true;
      continue;
    }
    PlaylistMemberItemData row;
    row.path = std::string(song->path);
    row.storage_type = kImportedFileStorageType;
    row.duration = song->duration;
    rows.push_back(std::move(row));
    ++result.matchedCount;
  }

  // Only an existing playlist is protected. For a new name the playlist is created even if no line
  // matched, and starts empty.
  if (playlist && result.matchedCount == 0) {
    // Songs not scanned yet or spelled differently must not empty the user's playlist.
    result.playlistID = playlist->itemID;
    result.keptExisting = true;
    // Nothing was written, but the flag is set so that importAllPlaylist counts the file as
    // imported and not as failed.
    result.written = true;
    return result;
  }
  if (!playlist) {
    const std::string device = services_.outputDeviceName ? services_.outputDeviceName() : "";
    playlist = addPlaylist(result.name, device);
    if (playlist->itemID <= 0) {
      platform::setError(&result.error, std::string(M3UPlaylist::kErrorDomain),
                         M3UPlaylist::kErrorIO, "cannot create the playlist " + result.name);
      return result;
    }
  }
  result.playlistID = playlist->itemID;
  // Filled in only now because a new playlist has no ID until its row has been added.
  for (PlaylistMemberItemData& row : rows) row.playlist_id = playlist->itemID;
  result.written = members_db_.rewritePlaylistMemberData(playlist->itemID, rows);
  if (!result.written)
    platform::setError(&result.error, std::string(M3UPlaylist::kErrorDomain),
                       M3UPlaylist::kErrorIO,
                       "cannot write the members of the playlist " + result.name);
  return result;
}

// Nothing means an empty path or a file without a name; otherwise the value tells whether lines
// were skipped. An unreadable file gives false too, as its error is not passed on here.
std::optional<bool> PlaylistEditManager::impoetPlaylist(const std::filesystem::path& path) {
  if (path.empty()) return std::nullopt;
  const PlaylistImportResult result = importPlaylistFile(path);
  if (!result.taken) return std::nullopt;
  return result.skipped;
}

void PlaylistEditManager::importAllPlaylist(std::function<void(const PlaylistFilesImportResult&)> handler) {
  platform::MainQueue::async([this, handler = std::move(handler)]() mutable {
    // Packed into a function so it can be handed to the reload and run once that is done; lines
    // are matched against the song table, which should be up to date first.
    auto importAll = [this, handler = std::move(handler)] {
      std::vector<std::filesystem::path> files;
      std::error_code ec;
      for (std::filesystem::directory_iterator it(docDirectory(), ec), end; !ec && it != end;
           it.increment(ec)) {
        std::error_code typeError;
        // If the type cannot be found out, is_directory gives false and the file stays in the
        // list, so reading it brings any trouble to light as a failure.
        if (endsWith(it->path().filename().string(), M3UPlaylist::kFileExtension) &&
            !it->is_directory(typeError))
          files.push_back(it->path());
      }
      // Directory order is unspecified, and order matters when two files carry the same name: with
      // a.m3u and b.m3u both naming Mix, b.m3u comes second and its members replace the first ones
      // if at least one song matches.
      std::sort(files.begin(), files.end());
      PlaylistFilesImportResult result;
      for (const auto& file : files) {
        PlaylistImportResult one = importPlaylistFile(file);
        // A file that brought nothing in is told with its reason, not counted as imported.
        if (!one.taken || !one.written || one.error.code != 0 || !one.error.domain.empty()) {
          // Gives the failure a domain and code even when the import left none, so a listed
          // failure can be told from success.
          if (one.error.domain.empty() && one.error.code == 0)
            one.error = platform::Error{std::string(M3UPlaylist::kErrorDomain), M3UPlaylist::kErrorIO, "", {}};
          result.failures.push_back({file, std::move(one.error)});
          continue;
        }
        ++result.imported;
        result.skipped = result.skipped || one.skipped;
      }
      if (handler) handler(result);
    };
    // With no reload service set, the files are matched against the songs the database holds
    // already.
    if (services_.reloadDocumentForImport)
      services_.reloadDocumentForImport(std::move(importAll));
    else
      importAll();
  });
}
