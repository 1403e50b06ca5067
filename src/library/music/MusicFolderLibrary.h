// The user's Music folder as a library of its own (the device music library of this
// desktop): its audio files are indexed into a database of their own, with the same schema,
// table managers and build as the imported-file library, but read-only: no file of the folder
// is ever written, renamed, moved or deleted, and ".m4p" files (protected purchases that
// cannot be played) are never indexed. Row ids stay stable across rebuilds because the build
// diffs the folder against the rows. M3U files in the folder become its playlists.
//
// Every build that ends posts MPMediaLibraryDidChangeNotification on the main queue, the
// notification start-up relays to the screens; while change notifications are on, an inotify
// watch of the folder brings the index up to date after the folder has been quiet for a
// moment.
#pragma once

#include <chrono>
#include <cstddef>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

#include "library/build/DocumentDataManager.h"
#include "library/db/DatabaseManager.h"
#include "library/music/MusicFolderPlaylists.h"
#include "library/music/MusicFolderWatcher.h"

inline constexpr const char* MPMediaLibraryDidChangeNotification = "MPMediaLibraryDidChangeNotification";

struct MusicFolderLibraryConfig {
  // The folder indexed; empty for none (builds then end at once, incomplete).
  std::filesystem::path musicFolder;
  // The folder that holds the index's database file; made when missing.
  std::filesystem::path databaseFolder;
  size_t readerThreads = DocumentLibraryConfig::defaultReaderThreads();
  // How long the folder must be quiet before a change is indexed.
  std::chrono::milliseconds debounce{2000};

  // The user's Music folder (MusicFolderLocation) and the app's home's "MusicLibrary" folder.
  static MusicFolderLibraryConfig userMusicFolder();
};

struct MusicFolderBuildSummary {
  DocumentBuildSummary songs;
  MusicFolderPlaylistSummary playlists;
  bool completed() const { return songs.completed && playlists.completed; }
};

class MusicFolderLibrary {
 public:
  static constexpr const char* kDatabaseFolderName = "MusicLibrary";
  static constexpr const char* kProtectedExtension = "m4p";

  // The user's Music folder library, made on first use.
  static MusicFolderLibrary& sharedManager();
  explicit MusicFolderLibrary(MusicFolderLibraryConfig config);
  // Stops watching and waits for a background build to end.
  ~MusicFolderLibrary();
  MusicFolderLibrary(const MusicFolderLibrary&) = delete;
  MusicFolderLibrary& operator=(const MusicFolderLibrary&) = delete;

  // The index's database (its file is databaseFolder/".ovmedia.db").
  DatabaseManager& database() { return *database_; }
  const MusicFolderLibraryConfig& config() const { return config_; }
  // The song build (for its progress handler and last paths).
  DocumentDataManager& songBuild() { return *songs_; }

  // Brings the index in step with the folder on the calling thread: songs, then playlists;
  // the change notification follows on the main queue.
  MusicFolderBuildSummary reload();
  // The same on a thread of its own. A request made while a build runs is kept as one more
  // build after it, however many are made.
  void reloadInBackground();
  bool isLoading() const;
  // What the last build that ended did.
  MusicFolderBuildSummary lastSummary() const;

  // Watches the folder (and every folder below it, as they come and go) and reloads in the
  // background once it has been quiet for config().debounce, timed by `scheduler` (the main
  // queue's when none is given; it must outlive the watch). False when the folder cannot be
  // watched. Calling it again while watching changes nothing and answers true.
  bool beginGeneratingLibraryChangeNotifications(MusicFolderWatcher::Scheduler* scheduler = nullptr,
                                                 bool readOnThread = true);
  void endGeneratingLibraryChangeNotifications();
  // The watch, while there is one (a test reads its events on its own thread).
  MusicFolderWatcher* watcher() { return watcher_.get(); }

 private:
  void runBuilds();

  MusicFolderLibraryConfig config_;
  std::unique_ptr<DatabaseManager> database_;
  std::unique_ptr<DocumentDataManager> songs_;

  mutable std::mutex mutex_;  // running_, pending_, worker_, lastSummary_
  bool running_ = false;
  bool pending_ = false;
  std::thread worker_;
  MusicFolderBuildSummary lastSummary_;
  std::mutex buildMutex_;  // one build at a time, whichever thread asks

  std::unique_ptr<MusicFolderWatcher::Scheduler> mainScheduler_;
  std::unique_ptr<MusicFolderWatcher> watcher_;
};
