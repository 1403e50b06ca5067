// Keeps a library database in step with the audio files of its folder (the imported-file
// library: the app's Documents folder). A build walks the folder (or takes given files), reads
// each file's tags and stream properties without artwork, and diffs the records against the
// song rows by path in one pass: new files are added, changed ones updated (keeping the user's
// favorite mark), and rows are deleted only when their file no longer exists. Names and songs
// are written through the table managers, a batch of files per transaction, so a build stopped
// half-way leaves a database the next build completes. User files are never renamed or moved:
// this desktop's file systems keep names as the bytes they were given, and a file moved to its
// decomposed (NFD) name would change under the user's other programs, its shortcuts and backups.
// When a build ends it posts the update notification on the main queue.
#pragma once

#include <sys/types.h>

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "library/build/DocumentFolderSearch.h"
#include "library/build/DocumentLibraryConfig.h"
#include "library/db/AlbumArtistItemDataManager.h"
#include "library/db/AlbumItemDataManager.h"
#include "library/db/ArtistItemDataManager.h"
#include "library/db/ComposerItemDataManager.h"
#include "library/db/GenreItemDataManager.h"
#include "library/db/PlaylistMemberItemDataManager.h"
#include "library/db/SongItemDataManager.h"

class OvMetaDataAlbum;

// What one build did.
struct DocumentBuildSummary {
  size_t examined = 0;        // files looked at: found by the folder search, or given
  size_t added = 0;           // new song rows
  size_t updated = 0;         // rows rewritten from their changed file
  size_t unchanged = 0;       // rows whose file needed no update (or already present)
  size_t removed = 0;         // rows deleted because their file no longer exists
  size_t keptUnreadable = 0;  // rows kept: the file exists but did not read as audio
  size_t skipped = 0;         // files that give no row: not audio, unreadable, excluded
  bool completed = false;     // false when the folder or database was missing or a write failed
  // Folders a full build could not list (no permission), full paths in walk order: the root
  // alone when it could not be listed. Their files' rows are kept.
  std::vector<std::string> unreadableFolders;
};

class DocumentDataManager {
 public:
  using PathList = std::vector<std::string>;
  // Called on the build's thread after each batch: files examined so far and files to examine.
  using ProgressHandler = std::function<void(size_t examined, size_t total)>;

  // The imported-file library's manager, made on first use.
  static DocumentDataManager& sharedManager();
  explicit DocumentDataManager(DocumentLibraryConfig config);
  // Waits for a background build (and the one coalesced behind it) to end.
  ~DocumentDataManager();
  DocumentDataManager(const DocumentDataManager&) = delete;
  DocumentDataManager& operator=(const DocumentDataManager&) = delete;

  // A full build in the background.
  void reloadInBackground();
  // A build on a thread of its own: full with no paths, else add-only of these full paths.
  // A request made while a background build runs is not lost: it is merged into one more
  // build that starts when the running one ends (a full build absorbs any paths).
  void reloadInBackgroundWithDatas(const PathList& paths);
  // The same build on the calling thread; the notification follows on the main queue. Does
  // not read or change isLoading.
  DocumentBuildSummary reloadWithDatas(const PathList& paths);
  // Favorite update on the calling thread: the files' rows (all files of the folder when no
  // path is given) are rewritten from the files with the mark, adding any names they now
  // carry; a file without a row is not added.
  DocumentBuildSummary reloadWithDatas(const PathList& paths, bool isFavorite);
  // A full build in the background, then `completion` on the main queue (and no
  // notification of its own). While a build runs, the full build is coalesced behind it.
  void reloadDocumentForImport(std::function<void()> completion);

  bool isLoading() const { return isLoading_.load(); }
  // The full paths the last build started works on.
  PathList loadingPaths() const;
  // What the last build that ended did.
  DocumentBuildSummary lastSummary() const;

  // Total bytes of the regular files at any depth below the folder (links are not followed);
  // 0 when the folder cannot be walked.
  int64_t usedSize() const;
  // The folder's excluded sub-folder ("Inbox"); none without a folder or an excluded name.
  std::optional<std::filesystem::path> inboxPath() const;

  const DocumentLibraryConfig& config() const { return config_; }
  void setProgressHandler(ProgressHandler handler);
  // Called on the writing thread inside the write transaction, after each song row is written
  // (added or updated, by a build or a favorite update), with its relative path: a point where
  // a test can stop a build.
  void setWriteHook(std::function<void(const std::string& relativePath)> hook);

  // Whether a build would take the file's contents for a song (tags and stream read, its rate
  // and format known); false for a damaged file or one that is not audio. Any thread.
  static bool readsAsSong(const std::string& fullPath);

  // The relative path of a full path in the folder ("/a/b.flac"); none outside the folder.
  std::optional<std::string> relativePathOf(const std::string& fullPath) const;

 private:
  struct Candidate;
  struct RowState;
  struct RowIndex;
  struct Request {
    bool full = false;
    PathList paths;
    bool notify = false;
    std::vector<std::function<void()>> completions;
  };

  // Steps of a build.
  DocumentBuildSummary reloadDocumentDatas(const PathList& paths);
  DocumentBuildSummary reloadDocumentFavoriteDatas(const PathList& paths, bool isFavorite);
  PathBlock searchInPath(const std::filesystem::path& folder);
  // An add-only build of `given` (loadingPaths as this build set them: a build on another
  // thread may set those anew), or with none a full build of the folder, which it searches.
  DocumentBuildSummary updateDatabase(const PathBlock* given);
  // The file's tags and stream without artwork; null when it does not read as a song.
  static std::unique_ptr<OvMetaDataAlbum> readSongMedia(const std::string& fullPath);
  std::optional<Candidate> readCandidate(const std::string& fullPath) const;
  // The candidates of paths[start, end), in that order; none where `skip` (when given) says.
  std::vector<std::optional<Candidate>> readCandidates(const PathBlock& paths, size_t start,
                                                       size_t end,
                                                       const std::vector<bool>& skip = {}) const;
  // The unmatched row of a file, found by its path relative to the folder, that a read would
  // not change, judged by the file's stamp; null when it must be read.
  static RowState* rowOfUnchangedFile(RowIndex& rows, std::string_view relativePath,
                                      const DocumentFolderSearch::FileStamp& stamp);
  bool updateGenreDB(const std::vector<const Candidate*>& records);
  bool updateArtistDB(const std::vector<const Candidate*>& records);
  bool updateAlbumArtistDB(const std::vector<const Candidate*>& records);
  bool updateAlbumDB(const std::vector<const Candidate*>& records);
  bool updateComposerDB(const std::vector<const Candidate*>& records);
  bool updateSongDBWithAddData(std::vector<Candidate>& adds, std::vector<Candidate>& updates,
                               DocumentBuildSummary& summary);
  bool deleteSongRows(const std::vector<std::pair<int64_t, std::string>>& rows);
  bool readRows(RowIndex& index);
  bool fileIsGone(const std::string& relativePath) const;
  // Remembers the device of the folder, before its files are read.
  void noteRootDevice();

  // The background worker: runs `request`, then every request coalesced meanwhile.
  void submit(Request request);
  void runRequests(Request request);
  DocumentBuildSummary run(const Request& request);
  // The end of a build on the main queue: the notification and the completions.
  void finishOnMainQueue(bool notify, std::vector<std::function<void()>> completions);

  // The list is shared with the build that works on it rather than copied: a folder's paths
  // are the largest thing a build holds.
  std::shared_ptr<const PathBlock> setLoadingPaths(PathBlock paths);
  std::shared_ptr<const PathBlock> setLoadingPaths(const PathList& paths);
  void reportProgress(size_t examined, size_t total);

  DocumentLibraryConfig config_;
  std::string rootText_;  // the folder's path without a trailing "/"
  SongItemDataManager songs_;
  GenreItemDataManager genres_;
  ArtistItemDataManager artists_;
  AlbumArtistItemDataManager albumArtists_;
  AlbumItemDataManager albums_;
  ComposerItemDataManager composers_;
  PlaylistMemberItemDataManager members_;

  std::atomic<bool> isLoading_{false};
  std::atomic<dev_t> rootDevice_{0};  // the folder's device, as the last build found it
  mutable std::mutex stateMutex_;  // loadingPaths_, lastSummary_, the hooks
  std::shared_ptr<const PathBlock> loadingPaths_ = std::make_shared<const PathBlock>();
  DocumentBuildSummary lastSummary_;
  ProgressHandler progress_;
  std::function<void(const std::string&)> writeHook_;

  std::mutex requestMutex_;  // running_, pending_, worker_
  bool running_ = false;
  std::optional<Request> pending_;
  std::thread worker_;
};
