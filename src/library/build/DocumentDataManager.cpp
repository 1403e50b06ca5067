#include "library/build/DocumentDataManager.h"

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <exception>
#include <future>
#include <string>
#include <system_error>
#include <string_view>
#include <utility>

#include "library/build/DocumentFolderSearch.h"
#include "library/db/DatabaseManager.h"
#include "library/loading/ArtworkImageCacheManager.h"
#include "library/metadata/OvMetaDataAlbum.h"
#include "platform/MainQueue.h"
#include "platform/NotificationCenter.h"
#include "platform/Paths.h"
#include "platform/Url.h"

namespace fs = std::filesystem;

namespace {

// The integer at the start of a tag text ("5" of "5/12"), after white space and a sign.
std::optional<int64_t> leadingInteger(std::string_view text) {
  size_t i = 0;
  while (i < text.size() && (text[i] == ' ' || text[i] == '\t')) ++i;
  bool negative = false;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
  if (i >= text.size() || text[i] < '0' || text[i] > '9') return std::nullopt;
  int64_t value = 0;
  for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) {
    if (value > (INT64_MAX - 9) / 10) return negative ? INT64_MIN : INT64_MAX;
    value = value * 10 + (text[i] - '0');
  }
  return negative ? -value : value;
}

// The name's text after its last dot, when the dot does not begin the name.
std::string_view extensionOf(std::string_view path) {
  const size_t slash = path.rfind('/');
  const std::string_view name = slash == std::string_view::npos ? path : path.substr(slash + 1);
  const size_t dot = name.rfind('.');
  if (dot == std::string_view::npos || dot == 0) return {};
  return name.substr(dot + 1);
}

bool hasText(const std::optional<std::string>& text) { return text && !text->empty(); }

bool isExcludedExtension(std::string_view extension, const std::vector<std::string>& excluded) {
  for (const std::string& name : excluded) {
    if (name.size() != extension.size()) continue;
    bool same = true;
    for (size_t i = 0; i < name.size() && same; ++i) {
      char c = extension[i];
      if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
      same = c == name[i];
    }
    if (same) return true;
  }
  return false;
}

// Sets the connection up for a build while it runs, then gives it back its own settings:
// - a small page cache. A build touches every page of the song table and its indexes, and a
//   cache of the connection's usual size (tens of MiB, kept warm for the lists) would keep
//   them all, so the build's memory would grow with the library. Each batch's writes are
//   committed before the next, so a small cache costs the build nothing measurable;
// - statement journals in memory. Each insert of a batch's transaction saves the pages it
//   changes that the transaction changed before, in case it fails half-way; past 64 KiB that
//   journal went to a temporary file, rewritten statement after statement: about 23 writes
//   of up to 4 KiB per file of a first build. In memory it holds one statement's pages.
class BuildConnectionSettings {
 public:
  explicit BuildConnectionSettings(DatabaseManager& database) : database_(database) {
    cache_ = set("cache_size", kBuildCache);
    tempStore_ = set("temp_store", kTempStoreMemory);
  }
  ~BuildConnectionSettings() {
    if (tempStore_) database_.executeUpdate("PRAGMA temp_store = " + std::to_string(*tempStore_));
    if (cache_) database_.executeUpdate("PRAGMA cache_size = " + std::to_string(*cache_));
  }
  BuildConnectionSettings(const BuildConnectionSettings&) = delete;
  BuildConnectionSettings& operator=(const BuildConnectionSettings&) = delete;

  // KiB when negative, as SQLite reads it.
  static constexpr int64_t kBuildCache = -2048;
  static constexpr int64_t kTempStoreMemory = 2;

 private:
  // The setting before, when it could be read and changed.
  std::optional<int64_t> set(const std::string& pragma, int64_t value) {
    const int64_t before = database_.executeSelectCount("PRAGMA " + pragma);
    // -1 is also the answer of a failed read; a cache set to 1 KiB is left alone.
    if (before == -1 ||
        database_.executeUpdate("PRAGMA " + pragma + " = " + std::to_string(value)) == -1)
      return std::nullopt;
    return before;
  }

  DatabaseManager& database_;
  std::optional<int64_t> cache_, tempStore_;
};

}  // namespace

// One file the build accepted: its record for the table managers and what the diff reads.
struct DocumentDataManager::Candidate {
  std::string fullPath;
  SongRecord record;
  bool hasComposerTag = false;
  bool hasLyrics = false;
};

// What the diff reads of a song row.
struct DocumentDataManager::RowState {
  int64_t itemID = 0;
  int64_t fileModified = 0;
  int64_t fileSize = 0;
  int32_t favorite = 0;
  bool noComposer = true;     // composer_id 0 or NULL
  bool noCompilation = true;  // compilation_id 0 or NULL
  bool lyricsEmpty = true;
  bool lyricsNull = true;
  bool matched = false;
};

// The song rows by path: every path in one block of text and the rows sorted by path, so a
// library of any size costs two allocations (and about half the memory of a node per row).
struct DocumentDataManager::RowIndex {
  struct Entry {
    size_t offset;
    size_t length;
    RowState row;
  };
  std::string text;
  std::vector<Entry> entries;

  std::string_view pathOf(const Entry& entry) const {
    return std::string_view(text).substr(entry.offset, entry.length);
  }
  void add(std::string_view path, const RowState& row) {
    entries.push_back({text.size(), path.size(), row});
    text.append(path);
  }
  // After the last add. A path met twice keeps its first row; the others are set aside as
  // matched, so they are neither compared nor deleted.
  void sort() {
    std::stable_sort(entries.begin(), entries.end(), [this](const Entry& a, const Entry& b) {
      return pathOf(a) < pathOf(b);
    });
    for (size_t i = 1; i < entries.size(); ++i)
      if (pathOf(entries[i]) == pathOf(entries[i - 1])) entries[i].row.matched = true;
  }
  RowState* find(std::string_view path) {
    const auto at = std::lower_bound(
        entries.begin(), entries.end(), path,
        [this](const Entry& entry, std::string_view key) { return pathOf(entry) < key; });
    return at != entries.end() && pathOf(*at) == path ? &at->row : nullptr;
  }
};

DocumentLibraryConfig DocumentLibraryConfig::documents() {
  DocumentLibraryConfig config;
  try {
    config.rootFolder = platform::Paths::documents();
  } catch (const std::exception&) {
    config.rootFolder.clear();
  }
  config.database = &DatabaseManager::sharedManager();
  return config;
}

size_t DocumentLibraryConfig::defaultReaderThreads() {
  return std::clamp<size_t>(std::thread::hardware_concurrency(), 1, 4);
}

DocumentDataManager& DocumentDataManager::sharedManager() {
  static DocumentDataManager manager(DocumentLibraryConfig::documents());
  return manager;
}

DocumentDataManager::DocumentDataManager(DocumentLibraryConfig config)
    : config_(std::move(config)),
      songs_(*config_.database),
      genres_(*config_.database),
      artists_(*config_.database),
      albumArtists_(*config_.database),
      albums_(*config_.database),
      composers_(*config_.database),
      members_(*config_.database) {
  if (!config_.rootFolder.empty()) {
    // Song rows hold paths relative to the folder's absolute path, whatever form it came in.
    std::error_code ec;
    const fs::path absolute = fs::absolute(config_.rootFolder, ec);
    rootText_ = (ec ? config_.rootFolder : absolute).lexically_normal().string();
    while (rootText_.size() > 1 && rootText_.back() == '/') rootText_.pop_back();
  }
  if (config_.filesPerTransaction == 0) config_.filesPerTransaction = 1;
  if (config_.readerThreads == 0) config_.readerThreads = 1;
}

DocumentDataManager::~DocumentDataManager() {
  std::thread worker;
  {
    std::lock_guard<std::mutex> guard(requestMutex_);
    worker = std::move(worker_);
  }
  // The worker drains the requests coalesced behind it before it ends.
  if (worker.joinable()) worker.join();
}

// ---- requests ----

void DocumentDataManager::reloadInBackground() { reloadInBackgroundWithDatas({}); }

void DocumentDataManager::reloadInBackgroundWithDatas(const PathList& paths) {
  Request request;
  request.full = paths.empty();
  request.paths = paths;
  request.notify = true;
  submit(std::move(request));
}

void DocumentDataManager::reloadDocumentForImport(std::function<void()> completion) {
  Request request;
  request.full = true;
  if (completion) request.completions.push_back(std::move(completion));
  submit(std::move(request));
}

void DocumentDataManager::submit(Request request) {
  std::lock_guard<std::mutex> guard(requestMutex_);
  if (running_) {
    // One more build after the running one holds every request made meanwhile.
    if (!pending_) {
      pending_ = std::move(request);
    } else {
      Request& merged = *pending_;
      merged.full = merged.full || request.full;
      if (merged.full) {
        merged.paths.clear();
      } else {
        for (std::string& path : request.paths) merged.paths.push_back(std::move(path));
      }
      merged.notify = merged.notify || request.notify;
      for (auto& completion : request.completions)
        merged.completions.push_back(std::move(completion));
    }
    return;
  }
  running_ = true;
  isLoading_ = true;
  // An earlier worker has let go of running_ and is ending; it must be joined before reuse.
  if (worker_.joinable()) worker_.join();
  try {
    worker_ = std::thread([this, request = std::move(request)]() mutable {
      runRequests(std::move(request));
    });
  } catch (const std::system_error& e) {
    // No thread: the request is dropped, loudly, and the next one may try again.
    std::fprintf(stderr, "Library build: no thread for a background build: %s\n", e.what());
    running_ = false;
    isLoading_ = false;
  }
}

void DocumentDataManager::runRequests(Request request) {
  for (;;) {
    run(request);
    std::optional<Request> next;
    {
      std::lock_guard<std::mutex> guard(requestMutex_);
      if (pending_) {
        next = std::move(pending_);
        pending_.reset();
      } else {
        running_ = false;
        isLoading_ = false;
      }
    }
    finishOnMainQueue(request.notify, std::move(request.completions));
    if (!next) return;
    request = std::move(*next);
  }
}

DocumentBuildSummary DocumentDataManager::run(const Request& request) {
  try {
    return reloadDocumentDatas(request.full ? PathList() : request.paths);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "Library build failed: %s\n", e.what());
    return {};
  }
}

DocumentBuildSummary DocumentDataManager::reloadWithDatas(const PathList& paths) {
  const DocumentBuildSummary summary = reloadDocumentDatas(paths);
  finishOnMainQueue(true, {});
  return summary;
}

DocumentBuildSummary DocumentDataManager::reloadWithDatas(const PathList& paths,
                                                          bool isFavorite) {
  const DocumentBuildSummary summary = reloadDocumentFavoriteDatas(paths, isFavorite);
  finishOnMainQueue(true, {});
  return summary;
}

void DocumentDataManager::finishOnMainQueue(bool notify,
                                            std::vector<std::function<void()>> completions) {
  // Read here, on the build's side: the task must not reach back into the manager, which may
  // be gone by the time the main queue runs it.
  const bool songsExist = songs_.songExists();
  std::string name = notify ? config_.updateNotificationName : std::string();
  platform::MainQueue::async(
      [songsExist, name = std::move(name), completions = std::move(completions)] {
        // The artwork of the rebuilt library may be stale.
        if (songsExist)
          ArtworkImageCacheManager::sharedManager().reset(ArtworkImageCacheManager::kMediaBucket);
        if (!name.empty()) platform::NotificationCenter::defaultCenter().post(name);
        for (const auto& completion : completions) completion();
      });
}

// ---- state ----

DocumentDataManager::PathList DocumentDataManager::loadingPaths() const {
  std::lock_guard<std::mutex> guard(stateMutex_);
  return loadingPaths_->toVector();
}

DocumentBuildSummary DocumentDataManager::lastSummary() const {
  std::lock_guard<std::mutex> guard(stateMutex_);
  return lastSummary_;
}

std::shared_ptr<const PathBlock> DocumentDataManager::setLoadingPaths(PathBlock paths) {
  auto shared = std::make_shared<const PathBlock>(std::move(paths));
  std::lock_guard<std::mutex> guard(stateMutex_);
  loadingPaths_ = shared;
  return shared;
}

std::shared_ptr<const PathBlock> DocumentDataManager::setLoadingPaths(const PathList& paths) {
  PathBlock block;
  for (const std::string& path : paths) block.push_back(path);
  return setLoadingPaths(std::move(block));
}

void DocumentDataManager::setProgressHandler(ProgressHandler handler) {
  std::lock_guard<std::mutex> guard(stateMutex_);
  progress_ = std::move(handler);
}

void DocumentDataManager::setWriteHook(std::function<void(const std::string&)> hook) {
  std::lock_guard<std::mutex> guard(stateMutex_);
  writeHook_ = std::move(hook);
}

void DocumentDataManager::reportProgress(size_t examined, size_t total) {
  ProgressHandler handler;
  {
    std::lock_guard<std::mutex> guard(stateMutex_);
    handler = progress_;
  }
  if (handler) handler(examined, total);
}

int64_t DocumentDataManager::usedSize() const {
  if (rootText_.empty()) return 0;
  std::error_code ec;
  fs::recursive_directory_iterator it(rootText_, fs::directory_options::skip_permission_denied,
                                      ec);
  if (ec) return 0;
  int64_t total = 0;
  for (const fs::recursive_directory_iterator end; it != end; it.increment(ec)) {
    if (ec) break;
    std::error_code entryError;
    if (it->is_symlink(entryError) || !it->is_regular_file(entryError)) continue;
    const uintmax_t size = it->file_size(entryError);
    if (!entryError) total += static_cast<int64_t>(size);
  }
  return total;
}

std::optional<fs::path> DocumentDataManager::inboxPath() const {
  if (rootText_.empty() || config_.excludedFolderName.empty()) return std::nullopt;
  return fs::path(rootText_) / config_.excludedFolderName;
}

std::optional<std::string> DocumentDataManager::relativePathOf(const std::string& fullPath) const {
  if (rootText_.empty() || fullPath.empty() || fullPath.front() != '/') return std::nullopt;
  const std::string normal = fs::path(fullPath).lexically_normal().string();
  const std::string prefix = rootText_ == "/" ? std::string() : rootText_;
  if (normal.size() <= prefix.size() + 1 || normal.compare(0, prefix.size(), prefix) != 0 ||
      normal[prefix.size()] != '/')
    return std::nullopt;
  return normal.substr(prefix.size());
}

// ---- the build ----

DocumentBuildSummary DocumentDataManager::reloadDocumentDatas(const PathList& paths) {
  DocumentBuildSummary summary;
  if (!paths.empty()) {
    const std::shared_ptr<const PathBlock> given = setLoadingPaths(paths);
    summary = updateDatabase(given.get());
  } else {
    setLoadingPaths(PathBlock());
    struct stat st {};
    if (rootText_.empty() || ::stat(rootText_.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) {
      // No folder: the build ends with no table change (a missing folder is not an empty one).
      std::fprintf(stderr, "Library build: no folder %s\n", rootText_.c_str());
    } else {
      summary = updateDatabase(nullptr);
    }
  }
  std::lock_guard<std::mutex> guard(stateMutex_);
  lastSummary_ = summary;
  return summary;
}

PathBlock DocumentDataManager::searchInPath(const fs::path& folder) {
  DocumentFolderSearch::Result found =
      DocumentFolderSearch::search(folder, config_.excludedFolderName);
  return std::move(found.paths);
}

std::unique_ptr<OvMetaDataAlbum> DocumentDataManager::readSongMedia(const std::string& fullPath) {
  std::unique_ptr<OvMetaDataAlbum> media;
  try {
    media = OvMetaDataAlbum::initWithContentsOfURL(platform::Url::fileUrl(fullPath), false);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "Library build: %s: %s\n", fullPath.c_str(), e.what());
    return nullptr;
  }
  if (!media || media->samplingRate() == 0 || media->audioFormat() == 0) return nullptr;
  return media;
}

bool DocumentDataManager::readsAsSong(const std::string& fullPath) { return readSongMedia(fullPath) != nullptr; }

std::optional<DocumentDataManager::Candidate> DocumentDataManager::readCandidate(
    const std::string& fullPath) const {
  // The library's own database and its companions are never songs.
  if (extensionOf(fullPath) == "db") return std::nullopt;
  if (isExcludedExtension(extensionOf(fullPath), config_.excludedExtensions)) return std::nullopt;
  const std::optional<std::string> relative = relativePathOf(fullPath);
  if (!relative || DocumentFolderSearch::isInExcludedFolder(*relative, config_.excludedFolderName) ||
      !DocumentFolderSearch::isUtf8(*relative))
    return std::nullopt;
  // The attributes are read before the contents: a file changed while it is read then shows
  // an older time than its new contents, and the next build reads it again.
  struct stat st {};
  if (::stat(fullPath.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return std::nullopt;
  // A given path may lead there through a link as well as the folder search. (Only a file
  // off the folder's own device is asked about: on a network file system the question costs
  // a round trip.)
  if (st.st_dev != rootDevice_.load() &&
      DocumentFolderSearch::isOnKernelFileSystem(fullPath.c_str()))
    return std::nullopt;
  const std::unique_ptr<OvMetaDataAlbum> media = readSongMedia(fullPath);
  if (!media) return std::nullopt;

  Candidate candidate;
  candidate.fullPath = fullPath;
  candidate.hasComposerTag = hasText(media->composer());
  candidate.hasLyrics = hasText(media->lyrics());
  SongRecord& record = candidate.record;
  record.relativePath = *relative;
  record.size = static_cast<int64_t>(st.st_size);
  record.modDate = static_cast<int64_t>(st.st_mtim.tv_sec);
  SongRecordMedia& m = record.media;
  m.visibleTitle = media->visibleTitle();
  m.visibleAlbum = media->visibleAlbum();
  m.visibleAlbumArtist = media->visibleAlbumArtist();
  m.visibleArtist = media->visibleArtist();
  m.visibleComposer = media->visibleComposer();
  m.visibleGenre = media->visibleGenre();
  m.visibleCompilation = media->visibleCompilation();
  if (media->trackNumber()) m.trackNumber = leadingInteger(*media->trackNumber());
  m.durationMilliSeconds = media->durationMilliSeconds();
  m.year = media->year().value_or(std::string());
  m.bitCount = media->bitCount();
  m.samplingRate = media->samplingRate();
  m.audioFormat = media->audioFormat();
  m.lyrics = media->lyrics();
  m.favorite = media->favorite();
  m.samplingrate_group = media->samplingrate_group();
  if (config_.albumsSpanRates) m.albumSamplingrateGroup = 0;
  return candidate;
}

std::vector<std::optional<DocumentDataManager::Candidate>> DocumentDataManager::readCandidates(
    const PathBlock& paths, size_t start, size_t end, const std::vector<bool>& skip) const {
  std::vector<std::optional<Candidate>> read(end - start);
  // Files are read side by side (reading is mostly waiting for the disk and parsing); the
  // results keep the list's order, so the build writes what a one-by-one read would.
  std::atomic<size_t> next{start};
  const auto work = [&] {
    for (size_t i = next++; i < end; i = next++) {
      if (!skip.empty() && skip[i - start]) continue;
      try {
        read[i - start] = readCandidate(paths[i]);
      } catch (...) {
        read[i - start].reset();
      }
    }
  };
  const size_t toRead =
      skip.empty() ? end - start
                   : static_cast<size_t>(std::count(skip.begin(), skip.end(), false));
  // A batch of unchanged files reads nothing and starts no thread.
  if (toRead == 0) return read;
  const size_t threads = std::min(config_.readerThreads, toRead);
  std::vector<std::thread> helpers;
  try {
    for (size_t t = 1; t < threads; ++t) helpers.emplace_back(work);
  } catch (const std::system_error&) {
    // Fewer helpers: the calling thread reads what they would have.
  }
  work();
  for (std::thread& helper : helpers) helper.join();
  return read;
}

// The update rule asks for the file's record only when the row was written from another
// state of the file (its time differs) or lacks what an older version did not store: no
// composer, no compilation value, or lyrics never read (NULL; a build stores "" for none).
// A file whose time and size are those of its row, and whose row lacks none of these, would
// give a record that changes nothing, so it is not read. (The only difference from reading
// it: tags rewritten in place with the same size and the old time restored go unnoticed.)
DocumentDataManager::RowState* DocumentDataManager::rowOfUnchangedFile(
    RowIndex& rows, std::string_view relativePath, const DocumentFolderSearch::FileStamp& stamp) {
  RowState* found = rows.find(relativePath);
  if (!found) return nullptr;
  RowState& row = *found;
  if (row.matched || row.noComposer || row.noCompilation || row.lyricsNull) return nullptr;
  if (stamp.size < 0 || stamp.modified != row.fileModified || stamp.size != row.fileSize)
    return nullptr;
  return &row;
}

bool DocumentDataManager::readRows(RowIndex& index) {
  const bool read = config_.database->executeSelect(
      "SELECT id, path, file_modified, composer_id, compilation_id, lyrics, favorite, "
      "filesize FROM " +
          songs_.dbTableName(),
      [&](sqlite3_stmt* stmt) {
        const auto* path = reinterpret_cast<const char*>(sqlite3_column_text(stmt, 1));
        if (!path) return;
        RowState row;
        row.itemID = sqlite3_column_int64(stmt, 0);
        row.fileModified = sqlite3_column_int64(stmt, 2);
        row.noComposer = sqlite3_column_int64(stmt, 3) == 0;
        row.noCompilation = sqlite3_column_int64(stmt, 4) == 0;
        const unsigned char* lyrics = sqlite3_column_text(stmt, 5);
        row.lyricsEmpty = !lyrics || lyrics[0] == '\0';
        row.lyricsNull = sqlite3_column_type(stmt, 5) == SQLITE_NULL;
        row.favorite = sqlite3_column_int(stmt, 6);
        row.fileSize = sqlite3_column_int64(stmt, 7);
        index.add(std::string_view(path, static_cast<size_t>(sqlite3_column_bytes(stmt, 1))),
                  row);
      });
  index.sort();
  return read;
}

void DocumentDataManager::noteRootDevice() {
  struct stat st {};
  if (!rootText_.empty() && ::stat(rootText_.c_str(), &st) == 0) rootDevice_.store(st.st_dev);
}

bool DocumentDataManager::fileIsGone(const std::string& relativePath) const {
  struct stat st {};
  if (::stat((rootText_ + relativePath).c_str(), &st) == 0) return false;
  // Only a missing file is gone; a folder that cannot be searched or a failing device says
  // nothing about the file, and its row stays.
  return errno == ENOENT || errno == ENOTDIR;
}

DocumentBuildSummary DocumentDataManager::updateDatabase(const PathBlock* given) {
  DocumentBuildSummary summary;
  const BuildConnectionSettings settings(*config_.database);
  noteRootDevice();
  songs_.addLyricsColumnIfNeeds();
  songs_.addFavoriteColumnIfNeeds();

  const bool addOnly = given != nullptr;
  RowIndex rows;
  std::shared_ptr<const PathBlock> found;
  std::vector<DocumentFolderSearch::FileStamp> stamps;
  if (!addOnly) {
    // Read on this thread: beside the walk on another, it cost more time than it saved.
    if (!readRows(rows)) {
      std::fprintf(stderr, "Library build: the song rows could not be read\n");
      return summary;
    }
    DocumentFolderSearch::Result walked =
        DocumentFolderSearch::search(rootText_, config_.excludedFolderName);
    found = setLoadingPaths(std::move(walked.paths));
    stamps = std::move(walked.stamps);
    summary.unreadableFolders = std::move(walked.unreadableFolderPaths);
  }
  const PathBlock& paths = addOnly ? *given : *found;

  const size_t batch = config_.filesPerTransaction;
  // A file whose row was written from it as it is now needs no read (below). Decided on this
  // thread, which alone touches the row index.
  const auto knownFiles = [&](size_t start, size_t end) {
    std::vector<bool> known(end - start, false);
    if (!addOnly)
      for (size_t i = start; i < end; ++i)
        // The walk's paths: the folder's text, then the relative path; a stamp each.
        if (RowState* row = rowOfUnchangedFile(rows, paths.remainder(i), stamps[i])) {
          row->matched = true;
          known[i - start] = true;
        }
    return known;
  };
  // The next batch is read while this one is written, so the readers never wait for the
  // database's commits.
  using Read = std::vector<std::optional<Candidate>>;
  const auto startReading = [&](size_t start, size_t end, const std::vector<bool>& known) {
    // Nothing to read (a batch of unchanged files): no thread for it.
    if (std::find(known.begin(), known.end(), false) == known.end())
      return std::async(std::launch::deferred,
                        [count = end - start] { return Read(count); });
    try {
      return std::async(std::launch::async, [this, &paths, start, end, known] {
        return readCandidates(paths, start, end, known);
      });
    } catch (const std::system_error&) {
      // No thread to spare: read when the batch is due.
      return std::async(std::launch::deferred, [this, &paths, start, end, known] {
        return readCandidates(paths, start, end, known);
      });
    }
  };
  std::vector<bool> nextKnown;
  std::future<Read> nextRead;
  if (!paths.empty()) {
    nextKnown = knownFiles(0, std::min(paths.size(), batch));
    nextRead = startReading(0, std::min(paths.size(), batch), nextKnown);
  }
  for (size_t start = 0; start < paths.size(); start += batch) {
    std::vector<Candidate> adds, updates;
    const size_t end = std::min(paths.size(), start + batch);
    const std::vector<bool> known = std::move(nextKnown);
    Read read = nextRead.get();
    if (end < paths.size()) {
      const size_t nextEnd = std::min(paths.size(), end + batch);
      nextKnown = knownFiles(end, nextEnd);
      nextRead = startReading(end, nextEnd, nextKnown);
    }
    for (size_t i = start; i < end; ++i) {
      ++summary.examined;
      if (known[i - start]) {
        ++summary.unchanged;
        continue;
      }
      std::optional<Candidate>& candidate = read[i - start];
      if (!candidate) {
        ++summary.skipped;
        continue;
      }
      if (addOnly) {
        adds.push_back(std::move(*candidate));
        continue;
      }
      RowState* found = rows.find(candidate->record.relativePath);
      if (!found || found->matched) {
        adds.push_back(std::move(*candidate));
        continue;
      }
      RowState& row = *found;
      row.matched = true;
      const bool changed = row.fileModified != candidate->record.modDate ||
                           (row.noComposer && candidate->hasComposerTag) || row.noCompilation ||
                           (row.lyricsEmpty && candidate->hasLyrics);
      if (!changed) {
        ++summary.unchanged;
        continue;
      }
      candidate->record.favorite = row.favorite;
      updates.push_back(std::move(*candidate));
    }
    if (!adds.empty() || !updates.empty()) {
      DocumentBuildSummary written;
      const bool ok = config_.database->executeInTransaction(
          [&] { return updateSongDBWithAddData(adds, updates, written); });
      if (!ok) {
        std::fprintf(stderr, "Library build: writing the songs failed; the build stops\n");
        return summary;
      }
      summary.added += written.added;
      summary.updated += written.updated;
      summary.unchanged += written.unchanged;
    }
    reportProgress(summary.examined, paths.size());
  }

  if (!addOnly) {
    std::vector<std::pair<int64_t, std::string>> gone;
    for (const RowIndex::Entry& entry : rows.entries) {
      if (entry.row.matched) continue;
      const std::string path(rows.pathOf(entry));
      if (fileIsGone(path)) {
        gone.emplace_back(entry.row.itemID, path);
      } else {
        // A file that is there but did not read as audio this time keeps its row: a read that
        // failed for a moment (a busy disk, a file still being written) would otherwise cost the
        // song its favourite mark and its places in every playlist, for good.
        ++summary.keptUnreadable;
      }
    }
    for (size_t start = 0; start < gone.size(); start += batch) {
      const std::vector<std::pair<int64_t, std::string>> part(
          gone.begin() + static_cast<ptrdiff_t>(start),
          gone.begin() + static_cast<ptrdiff_t>(std::min(gone.size(), start + batch)));
      if (!config_.database->executeInTransaction([&] { return deleteSongRows(part); })) {
        std::fprintf(stderr, "Library build: deleting the rows of removed files failed\n");
        return summary;
      }
      summary.removed += part.size();
    }
  }
  summary.completed = true;
  return summary;
}

bool DocumentDataManager::updateGenreDB(const std::vector<const Candidate*>& records) {
  for (const Candidate* c : records)
    if (genres_.addDataIfNotInDBFromDocumentData(c->record.media.visibleGenre) == -1) return false;
  return true;
}

bool DocumentDataManager::updateArtistDB(const std::vector<const Candidate*>& records) {
  for (const Candidate* c : records)
    if (artists_.addDataIfNotInDBFromDocumentData(c->record.media.visibleArtist) == -1)
      return false;
  return true;
}

bool DocumentDataManager::updateAlbumArtistDB(const std::vector<const Candidate*>& records) {
  for (const Candidate* c : records)
    if (albumArtists_.addDataIfNotInDBFromDocumentData(c->record.media.visibleAlbumArtist) == -1)
      return false;
  return true;
}

bool DocumentDataManager::updateAlbumDB(const std::vector<const Candidate*>& records) {
  for (const Candidate* c : records)
    if (albums_.addDataInfotInDBFromDocumentData(c->record) == -1) return false;
  return true;
}

bool DocumentDataManager::updateComposerDB(const std::vector<const Candidate*>& records) {
  for (const Candidate* c : records)
    if (composers_.addDataIfNotInDBFromDocumentData(c->record.media.visibleComposer) == -1)
      return false;
  return true;
}

bool DocumentDataManager::updateSongDBWithAddData(std::vector<Candidate>& adds,
                                                  std::vector<Candidate>& updates,
                                                  DocumentBuildSummary& summary) {
  std::vector<const Candidate*> named;
  named.reserve(adds.size() + updates.size());
  for (const Candidate& c : adds) named.push_back(&c);
  for (const Candidate& c : updates) named.push_back(&c);
  if (!updateGenreDB(named) || !updateArtistDB(named) || !updateAlbumArtistDB(named) ||
      !updateAlbumDB(named) || !updateComposerDB(named))
    return false;

  std::function<void(const std::string&)> hook;
  {
    std::lock_guard<std::mutex> guard(stateMutex_);
    hook = writeHook_;
  }
  summary = {};
  for (const Candidate& c : adds) {
    const int64_t id = songs_.addDataFromDocumentData(c.record);
    if (id == -1) return false;
    ++(id > 0 ? summary.added : summary.unchanged);
    if (hook) hook(c.record.relativePath);
  }
  for (Candidate& c : updates) {
    // The mark as it stands now: the user may have changed it since the rows were read, and
    // nothing else writes in between inside this transaction.
    if (const auto row = songs_.selectSongDataForPlayFromPath(c.record.relativePath))
      c.record.favorite = row->favorite;
    if (songs_.updateDataFromDocumentData(c.record) == -1) return false;
    ++summary.updated;
    if (hook) hook(c.record.relativePath);
  }
  return true;
}

bool DocumentDataManager::deleteSongRows(
    const std::vector<std::pair<int64_t, std::string>>& rows) {
  for (const auto& [itemID, relativePath] : rows) {
    if (!songs_.deleteWithID(itemID)) return false;
    // The song leaves every playlist: its member rows go, the other members keep their order
    // (the order of their ids) and are not rewritten. Lists read members in id order, never by
    // their stored numbers, so a renumbering would change nothing anyone reads and would rewrite
    // every member row of every playlist the song was in, inside the build's transaction.
    for (const auto& member :
         members_.selectPlaylistDataWithPath(platform::percentEncode(relativePath)))
      if (!members_.deleteWithID(member->itemID)) return false;
  }
  return true;
}

// ---- favorite update ----

DocumentBuildSummary DocumentDataManager::reloadDocumentFavoriteDatas(const PathList& paths,
                                                                      bool isFavorite) {
  DocumentBuildSummary summary;
  std::shared_ptr<const PathBlock> shared;
  if (paths.empty()) {
    setLoadingPaths(PathBlock());
    if (rootText_.empty()) return summary;
    shared = setLoadingPaths(searchInPath(rootText_));
  } else {
    shared = setLoadingPaths(paths);
  }
  const PathBlock& list = *shared;
  const BuildConnectionSettings settings(*config_.database);
  noteRootDevice();
  songs_.addLyricsColumnIfNeeds();
  songs_.addFavoriteColumnIfNeeds();
  const size_t batch = config_.filesPerTransaction;
  for (size_t start = 0; start < list.size(); start += batch) {
    std::vector<Candidate> records;
    const size_t end = std::min(list.size(), start + batch);
    std::vector<std::optional<Candidate>> read = readCandidates(list, start, end);
    for (size_t i = start; i < end; ++i) {
      ++summary.examined;
      std::optional<Candidate>& candidate = read[i - start];
      if (!candidate) {
        ++summary.skipped;
        continue;
      }
      candidate->record.favorite = isFavorite ? 1 : 0;
      candidate->record.media.favorite = candidate->record.favorite;
      records.push_back(std::move(*candidate));
    }
    const bool ok = config_.database->executeInTransaction([&] {
      std::vector<const Candidate*> rowed;
      for (const Candidate& c : records) {
        // A file without a row is not added by a favorite update.
        if (!songs_.selectSongDataFromPathForImport(c.record.relativePath)) {
          ++summary.skipped;
          continue;
        }
        rowed.push_back(&c);
      }
      // The row is rewritten from the file as it is now, and finds its names by text: a file
      // retagged since the last build needs its new names, or its song leaves the lists.
      if (!updateGenreDB(rowed) || !updateArtistDB(rowed) || !updateAlbumArtistDB(rowed) ||
          !updateAlbumDB(rowed) || !updateComposerDB(rowed))
        return false;
      std::function<void(const std::string&)> hook;
      {
        std::lock_guard<std::mutex> guard(stateMutex_);
        hook = writeHook_;
      }
      for (const Candidate* c : rowed) {
        if (songs_.updateDataFromDocumentData(c->record) == -1) return false;
        if (hook) hook(c->record.relativePath);
        ++summary.updated;
      }
      return true;
    });
    if (!ok) return summary;
  }
  summary.completed = true;
  std::lock_guard<std::mutex> guard(stateMutex_);
  lastSummary_ = summary;
  return summary;
}
