/*
 * Keeps a database index of the Music folder in step with its files. A build, on the caller's
 * thread or on a background one, indexes songs first and playlists second, stores a summary and
 * queues a change notification. Folder changes reach the same path through the watcher's callback,
 * which asks for a background build. One mutex serialises the builds, while a second, held
 * briefly, guards the worker's state and the last summary.
 */
#include "library/music/MusicFolderLibrary.h"

#include <cstdio>
#include <exception>
#include <system_error>

#include "library/db/AlbumItemDataManager.h"
#include "library/music/MusicFolderLocation.h"
#include "platform/MainQueue.h"
#include "platform/NotificationCenter.h"
#include "platform/Paths.h"

namespace fs = std::filesystem;

// Either folder may end up empty: the music folder when no home is known, the database folder when
// looking up the home throws.
MusicFolderLibraryConfig MusicFolderLibraryConfig::userMusicFolder() {
  MusicFolderLibraryConfig config;
  config.musicFolder = MusicFolderLocation::musicFolder().value_or(fs::path());
  try {
    config.databaseFolder = platform::Paths::home() / MusicFolderLibrary::kDatabaseFolderName;
  } catch (const std::exception&) {
    config.databaseFolder.clear();
  }
  return config;
}

MusicFolderLibrary& MusicFolderLibrary::sharedManager() {
  static MusicFolderLibrary library(MusicFolderLibraryConfig::userMusicFolder());
  return library;
}

namespace {

// Runs inside the DatabaseManager constructor call, so the folder is made before the manager gets
// its path. The error_code overload keeps a file system failure from throwing here.
fs::path preparedFolder(const fs::path& folder) {
  std::error_code error;
  if (!folder.empty()) fs::create_directories(folder, error);
  return folder;
}

}  // namespace

MusicFolderLibrary::MusicFolderLibrary(MusicFolderLibraryConfig config) : config_(std::move(config)) {
  database_ = std::make_unique<DatabaseManager>(preparedFolder(config_.databaseFolder),
                                                DatabaseManager::templatePath());
  DocumentLibraryConfig songs;
  songs.rootFolder = config_.musicFolder;
  // A raw pointer into database_, which is declared before songs_ and so is destroyed after it.
  songs.database = database_.get();
  songs.readOnly = true;
  // The folder's albums are the desktop's albums: two files of one album at two rates (a
  // 96 kHz and a 192 kHz track) are one album, as every desktop library lists them.
  songs.albumsSpanRates = true;
  songs.excludedFolderName.clear();
  songs.excludedExtensions = {kProtectedExtension};
  songs.readerThreads = config_.readerThreads;
  // The end of a build is announced here, after the playlists.
  songs.updateNotificationName.clear();
  songs_ = std::make_unique<DocumentDataManager>(std::move(songs));
}

MusicFolderLibrary::~MusicFolderLibrary() {
  // The watcher goes first, so that its callback can't start another build during teardown.
  endGeneratingLibraryChangeNotifications();
  std::thread worker;
  {
    std::lock_guard<std::mutex> guard(mutex_);
    pending_ = false;
    // The thread is moved out and joined after the lock is released, because runBuilds() needs
    // mutex_ to finish; joining under the lock would deadlock. Clearing pending_ lets the loop end
    // after the current build.
    worker = std::move(worker_);
  }
  if (worker.joinable()) worker.join();
}

MusicFolderBuildSummary MusicFolderLibrary::reload() {
  MusicFolderBuildSummary summary;
  {
    std::lock_guard<std::mutex> build(buildMutex_);
    std::error_code error;
    // The database folder may have been removed while the program runs; it is made again.
    if (!config_.databaseFolder.empty()) fs::create_directories(config_.databaseFolder, error);
    if (!database_->createEmptyDatabaseIfNeeds()) {
      std::fprintf(stderr, "Music folder: no database in %s\n", config_.databaseFolder.c_str());
    } else {
      // An index built while albums were kept apart by rate is joined first: the build rewrites
      // only changed files' rows.
      if (!AlbumItemDataManager(*database_).joinAlbumsAcrossRates())
        std::fprintf(stderr, "Music folder: albums at several rates could not be joined\n");
      summary.songs = songs_->reloadWithDatas({});
      // Playlists are matched against the song build's loadingPaths(), so they wait for a
      // completed song build; otherwise their summary keeps its defaults.
      if (summary.songs.completed) {
        MusicFolderPlaylists playlists(*database_, config_.musicFolder);
        summary.playlists = playlists.update(songs_->loadingPaths());
      }
    }
    // Taken inside buildMutex_, so summaries are stored in build order. Both locks are released
    // before the notification is queued, which happens for failed builds too.
    std::lock_guard<std::mutex> guard(mutex_);
    lastSummary_ = summary;
  }
  platform::MainQueue::async(
      [] { platform::NotificationCenter::defaultCenter().post(MPMediaLibraryDidChangeNotification); });
  return summary;
}

void MusicFolderLibrary::reloadInBackground() {
  std::lock_guard<std::mutex> guard(mutex_);
  if (running_) {
    // A flag, not a counter: three requests during one build lead to one more build.
    pending_ = true;
    return;
  }
  running_ = true;
  // A finished thread stays joinable and must be joined before worker_ is assigned, or
  // std::terminate is called. Joining under mutex_ can't deadlock, since the old thread cleared
  // running_ as its last step under that lock.
  if (worker_.joinable()) worker_.join();
  worker_ = std::thread([this] { runBuilds(); });
}

void MusicFolderLibrary::runBuilds() {
  for (;;) {
    reload();
    std::lock_guard<std::mutex> guard(mutex_);
    // Checking pending_ and clearing running_ under one lock means a request either is seen here
    // or starts a new thread.
    if (!pending_) {
      running_ = false;
      return;
    }
    pending_ = false;
  }
}

// Covers background builds only; a direct reload() leaves running_ as it was.
bool MusicFolderLibrary::isLoading() const {
  std::lock_guard<std::mutex> guard(mutex_);
  return running_;
}

MusicFolderBuildSummary MusicFolderLibrary::lastSummary() const {
  std::lock_guard<std::mutex> guard(mutex_);
  return lastSummary_;
}

bool MusicFolderLibrary::beginGeneratingLibraryChangeNotifications(
    MusicFolderWatcher::Scheduler* scheduler, bool readOnThread) {
  if (watcher_) return true;
  if (!scheduler) {
    if (!mainScheduler_) mainScheduler_ = MusicFolderWatcher::mainQueueScheduler();
    scheduler = mainScheduler_.get();
  }
  auto watcher = std::make_unique<MusicFolderWatcher>(config_.musicFolder, *scheduler, config_.debounce,
                                                      [this] { reloadInBackground(); });
  // The watcher is stored only once started, so a failed start leaves watcher_ empty and a later
  // call can try again.
  if (!watcher->start(readOnThread)) return false;
  watcher_ = std::move(watcher);
  return true;
}

void MusicFolderLibrary::endGeneratingLibraryChangeNotifications() { watcher_.reset(); }
