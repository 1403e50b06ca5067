/*
 * Implements the storage file manager over files_, which does the file work and holds the card's
 * session, and the wireless port, which may be null and holds the Wi-Fi session. Listing, removal
 * and transfers first open the storage they need. The copy and move variants narrow down to
 * transfer(), which handles one file at a time under transferMutex_ and stops at the first
 * failure. wirelessOpenMutex_ keeps two threads from opening the Wi-Fi session at once, and
 * cacheMutex_ guards the metadata kept between listings.
 */
#include "storage/manager/AppStorageFileManager.h"

#include <algorithm>
#include <limits>
#include <set>

#include "library/model/WirelessStorageItem.h"
#include "platform/MainQueue.h"

namespace {

// The path of a folder or file URL without trailing slashes ("/" for a root).
std::string plainPath(const platform::Url& url) {
  // Gives one spelling per folder, so that paths can be compared as text: "/A/B//" becomes "/A/B",
  // and the size test keeps "/" from shrinking to nothing.
  std::string path = url.isFileUrl() ? url.filePath().string() : url.path();
  while (path.size() > 1 && path.back() == '/') path.pop_back();
  // A URL with a host and no path means the root, so it compares equal to one that ends in "/".
  return path.empty() ? "/" : path;
}

bool samePlace(const platform::Url& a, const platform::Url& b) {
  // An invalid URL equals nothing, not even another invalid one, so a failed lookup is not
  // mistaken for a match.
  return a.isValid() && b.isValid() && a.scheme() == b.scheme() && plainPath(a) == plainPath(b);
}

// `folder` with one more path component, built from encoded segments (a name never becomes
// another path).
platform::Url appending(const platform::Url& folder, const std::string& name) {
  // The refusal is an empty URL, which callers notice through isValid(); appending() to an invalid
  // folder therefore stays invalid along a chain of calls.
  if (!folder.isValid() || name.empty() || name == "." || name == ".." || name.find('/') != std::string::npos)
    return {};
  if (folder.isFileUrl()) return platform::Url::fileUrl(folder.filePath() / name);
  std::string path = folder.path();
  if (path.empty() || path.back() != '/') path += '/';
  path += name;
  // The name goes in percent-encoded, so a "#" or "?" in a song's name stays part of the path
  // instead of starting a fragment or a query.
  return platform::Url::parse(folder.scheme() + "://" + platform::percentEncode(folder.host(), "") +
                              platform::percentEncode(path, "/"));
}

platform::Url parentOf(const platform::Url& url) {
  if (!url.isValid()) return {};
  if (url.isFileUrl()) return platform::Url::fileUrl(url.filePath().parent_path());
  std::string path = plainPath(url);
  const size_t slash = path.rfind('/');
  // "/A/b.flac" gives "/A", while "/A" and "/" both give "/". Walking up therefore never runs out
  // of path, and callers have to stop at the root themselves.
  path = slash == std::string::npos || slash == 0 ? "/" : path.substr(0, slash);
  return platform::Url::parse(url.scheme() + "://" + platform::percentEncode(url.host(), "") +
                              platform::percentEncode(path, "/"));
}

}  // namespace

// The ports may bring their own keeper in place of the process-wide one. files_ and each manager
// from makeFileManager() are built on that same keeper_.
AppStorageFileManager::AppStorageFileManager(Ports ports)
    : ports_(std::move(ports)),
      keeper_(ports_.keeper ? *ports_.keeper : OvExternalStorageFileManagerInitializer::sharedInitializer()),
      files_(keeper_) {
  auto& center = platform::NotificationCenter::defaultCenter();
  observers_.push_back(center.addObserver(OvFileManagerDidDisconnectExternalStorageNotification, nullptr,
                                          [this](const platform::Notification&) {
                                            // The handler touches playback and has to run on the
                                            // main thread. When the notice already arrives there
                                            // it is called directly, since a sync onto the main
                                            // queue from the main thread would wait for itself;
                                            // from another thread, the poster waits until the
                                            // handler has finished.
                                            if (platform::MainQueue::isMainThread())
                                              externalStorageDidDisconnect();
                                            else
                                              platform::MainQueue::sync([this] { externalStorageDidDisconnect(); });
                                          }));
  // Unlike the card's handler, this one runs on whichever thread posts the notice.
  observers_.push_back(center.addObserver(OvFileManagerDidDisappearWirelessStorageNotification, nullptr,
                                          [this](const platform::Notification&) { wirelessStorageDidDisappear(); }));
}

// The callbacks capture this, so the observers go first, while the members they use still exist.
AppStorageFileManager::~AppStorageFileManager() { observers_.clear(); }

std::shared_ptr<AppStorageFileManager> AppStorageFileManager::installed() {
  // Null when the shared manager is of another class, such as the one with no storage that is
  // there before an install.
  return std::dynamic_pointer_cast<AppStorageFileManager>(StorageFileManager::sharedManager());
}

// Questions ----------------------------------------------------------------------------------

bool AppStorageFileManager::isConnectedExternalStorage() const { return files_.isConnectedExternalStorage(); }

bool AppStorageFileManager::isDiscoveredWirelessStorage() const {
  return ports_.wireless && ports_.wireless->isDiscovered();
}

bool AppStorageFileManager::isOpenedWirelessStorage() const { return ports_.wireless && ports_.wireless->isOpened(); }

std::optional<std::string> AppStorageFileManager::wirelessStorageDeviceName() const {
  return ports_.wireless ? ports_.wireless->deviceName() : std::nullopt;
}

uint64_t AppStorageFileManager::totalDiskSpace(int64_t storageType) {
  // The Wi-Fi device answers for its own space through the port, not through files_; without a
  // port the space is 0.
  if (storageType == OvStorageTypeWireless) return ports_.wireless ? ports_.wireless->totalDiskSpace() : 0;
  return files_.totalDiskSpace(storageType);
}

uint64_t AppStorageFileManager::freeDiskSpace(int64_t storageType) {
  if (storageType == OvStorageTypeWireless) return ports_.wireless ? ports_.wireless->freeDiskSpace() : 0;
  return files_.freeDiskSpace(storageType);
}

platform::Url AppStorageFileManager::rootURL(int64_t storageType) const {
  if (storageType == OvStorageTypeWireless) {
    const platform::Url registered = files_.URLForUserDirectory(storageType);
    // With no root registered for the Wi-Fi storage, a URL of its scheme with an empty host and
    // the path "/" serves as its root, so folders can be named before a session is open.
    return registered.isValid() ? registered : platform::Url::parse(std::string(OvFileManager::kWirelessStorageScheme) + ":///");
  }
  return files_.URLForUserDirectory(storageType);
}

// Folders ------------------------------------------------------------------------------------

platform::Url AppStorageFileManager::folderOf(int64_t storageType, const char* name, OvFileManager& files) const {
  // The root comes from the manager passed in, which may be a transfer's own. Only for the Wi-Fi
  // storage without a registered root does rootURL()'s substitute serve instead; for the other
  // types a missing root makes appending() return an invalid URL, which transfer() turns into a
  // failure.
  if (storageType == OvStorageTypeWireless && !files.URLForUserDirectory(storageType).isValid())
    return appending(rootURL(storageType), name);
  return appending(files.URLForUserDirectory(storageType), name);
}

platform::Url AppStorageFileManager::internalStorageDirectoryURL(OvFileManager& files) const {
  return folderOf(OvStorageTypeLocal, kInternalFolderName, files);
}
platform::Url AppStorageFileManager::externalStorageDirectoryURL(OvFileManager& files) const {
  return folderOf(OvStorageTypeExternal, kProductFolderName, files);
}
platform::Url AppStorageFileManager::externalMoraStorageDirectoryURL(OvFileManager& files) const {
  return folderOf(OvStorageTypeExternal, kMoraFolderName, files);
}
platform::Url AppStorageFileManager::externalEOrvaloStorageDirectoryURL(OvFileManager& files) const {
  return folderOf(OvStorageTypeExternal, kEOrvaloFolderName, files);
}
platform::Url AppStorageFileManager::externalOtotoyStorageDirectoryURL(OvFileManager& files) const {
  return folderOf(OvStorageTypeExternal, kOtotoyFolderName, files);
}
platform::Url AppStorageFileManager::wirelessStorageDirectoryURL(OvFileManager& files) const {
  return folderOf(OvStorageTypeWireless, kProductFolderName, files);
}
platform::Url AppStorageFileManager::wirelessMoraStorageDirectoryURL(OvFileManager& files) const {
  return folderOf(OvStorageTypeWireless, kMoraFolderName, files);
}
platform::Url AppStorageFileManager::wirelessEOrvaloStorageDirectoryURL(OvFileManager& files) const {
  return folderOf(OvStorageTypeWireless, kEOrvaloFolderName, files);
}
platform::Url AppStorageFileManager::wirelessOtotoyStorageDirectoryURL(OvFileManager& files) const {
  return folderOf(OvStorageTypeWireless, kOtotoyFolderName, files);
}

// Opening and closing --------------------------------------------------------------------------

StorageOpenResult AppStorageFileManager::openExternalStorageIfNeeds() {
  // The order of the tests decides the answer: an absent card is told apart from a failed opening,
  // and a session already open still counts as opened after openAvailable_ has been cleared, which
  // bars new openings only.
  if (!files_.isConnectedExternalStorage()) return StorageOpenResultNotConnected;
  if (files_.isOpenedExternalStorage()) return StorageOpenResultOpened;
  if (!openAvailable_) return StorageOpenResultNotAvailable;
  return files_.openExternalStorage() ? StorageOpenResultOpened : StorageOpenResultFailed;
}

int AppStorageFileManager::openWirelessStorageIfNeeds() {
  if (!ports_.wireless) return StorageOpenResultFailed;
  // The lock is taken before isOpened() is asked. A second thread waits out the first one's
  // opening and then finds the session open, instead of starting another.
  std::lock_guard opening(wirelessOpenMutex_);
  if (ports_.wireless->isOpened()) return StorageOpenResultOpened;
  return ports_.wireless->open() ? StorageOpenResultOpened : StorageOpenResultFailed;
}

StorageOpenResult AppStorageFileManager::openStorageIfNeedsWithStorageType(int64_t storageType) {
  if (storageType == OvStorageTypeExternal) return openExternalStorageIfNeeds();
  // The interface hands the result over as an int holding a StorageOpenResult value, and the cast
  // turns it back.
  if (storageType == OvStorageTypeWireless) return StorageOpenResult(openWirelessStorageIfNeeds());
  // This machine's own folder ends here too, as it has no session; callers with a local side must
  // skip the opening, as transfer() does.
  return StorageOpenResultFailed;
}

bool AppStorageFileManager::playsStorageItem() {
  // A storage item that is selected but not playing does not count, so the session can be closed
  // under it.
  return ports_.playback && ports_.playback->selectedItemIsStorageItem() && ports_.playback->isPlaying();
}

void AppStorageFileManager::closeExternalStorageIfNeeds() {
  if (playsStorageItem()) return;
  // The notification below goes out only when a session was really open, so a repeated call does
  // not announce the close again.
  if (!files_.isOpenedExternalStorage()) return;
  files_.closeExternalStorage();
  platform::NotificationCenter::defaultCenter().post(StorageFileManagerDidCloseStorageNotification, this);
}

void AppStorageFileManager::closeWirelessStorageIfNeeds() {
  if (playsStorageItem()) return;
  if (ports_.wireless && ports_.wireless->isOpened()) ports_.wireless->close();
}

void AppStorageFileManager::closeStorageIfNeedsWithType(int64_t storageType) {
  if (storageType == OvStorageTypeExternal) closeExternalStorageIfNeeds();
  else if (storageType == OvStorageTypeWireless) closeWirelessStorageIfNeeds();
}

void AppStorageFileManager::applicationWillQuit() {
  // Cleared before the close, so a request that comes in after it cannot open the card again while
  // the application quits.
  openAvailable_ = false;
  closeExternalStorageIfNeeds();
}

void AppStorageFileManager::externalStorageDidDisconnect() {
  if (ports_.playback && ports_.playback->selectedItemIsStorageItem()) {
    // Playback stops before the close below, because closeExternalStorageIfNeeds() does nothing
    // while a storage item plays.
    if (ports_.playback->isPlaying()) ports_.playback->stop();
    ports_.playback->clearPlaylist();
  }
  closeExternalStorageIfNeeds();
  // The cache is keyed by URL, and the next card may hold other files under the same URLs; old
  // entries would show the wrong song's data.
  std::lock_guard lock(cacheMutex_);
  cache_.clear();
}

void AppStorageFileManager::wirelessStorageDidDisappear() {
  // Closes without asking playsStorageItem(): the device is gone, so keeping the session for
  // playback would serve nothing.
  if (ports_.wireless) ports_.wireless->close();
}

// Files and folders --------------------------------------------------------------------------

bool AppStorageFileManager::fileExistsAtURL(const platform::Url& url, bool* isDirectory) {
  // False can mean that the storage could not be opened, not only that the file is absent. A URL
  // whose type is neither external nor wireless gives false as well, since the opening fails for
  // it.
  if (openStorageIfNeedsWithStorageType(files_.storageTypeForURL(url)) != StorageOpenResultOpened) return false;
  return files_.fileExistsAtURL(url, isDirectory);
}

bool AppStorageFileManager::fileExistsFileName(const std::string& name) {
  // Asks for the name in the card's kMoraFolderName folder only. An invalid URL from appending(),
  // for a name with a slash for instance, is passed on like another one.
  return fileExistsAtURL(appending(externalMoraStorageDirectoryURL(files_), name));
}

bool AppStorageFileManager::fileExistsEOrvaloFileName(const std::string& name) {
  return fileExistsAtURL(appending(externalEOrvaloStorageDirectoryURL(files_), name));
}

bool AppStorageFileManager::fileExistsOtotoyFileName(const std::string& name) {
  return fileExistsAtURL(appending(externalOtotoyStorageDirectoryURL(files_), name));
}

// Lists a folder as items, reading the metadata of each file not yet cached. An empty result may
// mean a storage that did not open, a failed listing, an empty folder or an early cancel; the
// error argument goes to the listing alone, so the other cases leave it untouched.
std::vector<std::shared_ptr<StorageItem>> AppStorageFileManager::contentsOfDirectoryAtURL(const platform::Url& url,
                                                                                         const Progress& progress,
                                                                                         const Cancel& cancel,
                                                                                         platform::Error* error) {
  std::vector<std::shared_ptr<StorageItem>> items;
  const int64_t type = files_.storageTypeForURL(url);
  if (openStorageIfNeedsWithStorageType(type) != StorageOpenResultOpened) return items;
  const auto entries = files_.contentsOfDirectoryAtURL(url, true, error);
  if (!entries || entries->empty()) return items;
  // Asked once before the loop, because the listing itself may have taken long and reading the
  // first file's metadata may too.
  if (cancel && cancel()) return items;
  const bool wireless = type == OvStorageTypeWireless;
  const size_t count = entries->size();
  for (size_t index = 0; index < count; ++index) {
    // A cancel in the loop keeps what was read so far, so the caller may get part of the folder.
    if (cancel && cancel()) break;
    const OvFileInfo& entry = (*entries)[index];
    if (entry.isDirectory) {
      items.push_back(wireless ? std::make_shared<WirelessStorageItem>(entry) : std::make_shared<StorageItem>(entry));
    } else {
      const std::string key = entry.url.string();
      std::shared_ptr<const OvMetaData> metadata = metadataForKey(key);
      if (!metadata) {
        metadata = OvMetaData::initWithContentsOfURL(entry.url, false);
        // A null result is not stored, so a file that could not be read is tried again at the next
        // listing.
        setMetadata(metadata, key);
      }
      // A file that cannot be read as music is left out.
      if (metadata)
        items.push_back(wireless ? std::make_shared<WirelessStorageItem>(entry, metadata)
                                 : std::make_shared<StorageItem>(entry, metadata));
    }
    // Counts entries looked at, including files left out: with four entries it reports 0.25, 0.5,
    // 0.75 and 1. An empty folder has returned above, so count is not zero and progress is not
    // called for it.
    if (progress) progress(float(index + 1) / float(count));
  }
  return items;
}

std::optional<std::vector<platform::Url>> AppStorageFileManager::removeFiles(const std::vector<platform::Url>& fileURLs,
                                                                             int64_t storageType) {
  // No value means the storage did not open and nothing was tried; an empty list means the storage
  // was open but no file was removed.
  if (openStorageIfNeedsWithStorageType(storageType) != StorageOpenResultOpened) return std::nullopt;
  const std::vector<platform::Url> folders = folderURLsOfContentsURLs(fileURLs, storageType);
  std::unique_ptr<OvFileManager> files = makeFileManager();
  std::vector<platform::Url> removed;
  for (const platform::Url& url : fileURLs) {
    bool isDirectory = false;
    // Only files: a folder named in the list would go with everything in it.
    if (!files->fileExistsAtURL(url, &isDirectory) || isDirectory || !files->removeItemAtURL(url)) break;
    removed.push_back(url);
  }
  // Folders of files that were not removed are in the list as well. That does no harm, as a folder
  // still holding a file is not empty and stays.
  const bool foldersRemoved = removeNoContentFolders(folders, storageType);
  if (!removed.empty() || foldersRemoved) postDidChangeFileNotification();
  return removed;
}

std::vector<platform::Url> AppStorageFileManager::removeFileURLs(const std::vector<platform::Url>& fileURLs,
                                                                 OvStorageType storageType) {
  // The interface has no way to tell a storage that did not open from one where nothing was
  // removed, so both become an empty list.
  return removeFiles(fileURLs, storageType).value_or(std::vector<platform::Url>{});
}

// Gives each parent folder once, in the order first met, leaving out the storage root. With the
// root "/Music", the files "/Music/A/1.flac", "/Music/A/2.flac" and "/Music/3.flac" give just
// "/Music/A".
std::vector<platform::Url> AppStorageFileManager::folderURLsOfContentsURLs(const Urls& urls, int64_t storageType) const {
  const platform::Url root = rootURL(storageType);
  std::vector<platform::Url> folders;
  std::set<std::string> seen;
  for (const platform::Url& url : urls) {
    const platform::Url parent = parentOf(url);
    if (!parent.isValid() || plainPath(parent) == plainPath(root) || plainPath(parent) == "/") continue;
    if (seen.insert(parent.string()).second) folders.push_back(parent);
  }
  return folders;
}

bool AppStorageFileManager::removeNoContentFolders(const std::vector<platform::Url>& folders, int64_t storageType) {
  // The Wi-Fi storage's listings always hide dot names, and its folder removal takes the
  // contents with it: a folder that looks empty there may not be, so none is removed.
  if (storageType == OvStorageTypeWireless) return false;
  std::vector<platform::Url> pending = folders;
  bool removedAny = false;
  // The longest URL goes first, so a folder is handled before the one that contains it: with "/A"
  // and "/A/B" pending, "/A/B" goes first and may leave "/A" empty. If the climb in
  // recursiveRemoveNoContentFolder() has then removed "/A" already, its own turn finds no listing
  // and changes nothing.
  while (!pending.empty()) {
    auto longest = std::max_element(pending.begin(), pending.end(), [](const platform::Url& a, const platform::Url& b) {
      return a.string().size() < b.string().size();
    });
    // max_element gives the first of equal ones only with a strict comparison the other way.
    for (auto it = pending.begin(); it != pending.end(); ++it)
      if (it->string().size() == longest->string().size()) {
        longest = it;
        break;
      }
    const platform::Url folder = *longest;
    pending.erase(longest);
    if (recursiveRemoveNoContentFolder(folder, storageType, files_)) removedAny = true;
  }
  return removedAny;
}

bool AppStorageFileManager::recursiveRemoveNoContentFolder(const platform::Url& folder, int64_t storageType,
                                                           OvFileManager& files) {
  const platform::Url root = rootURL(storageType);
  // The storage root itself is never removed, nor anything outside it.
  if (!folder.isValid() || plainPath(folder) == plainPath(root) || plainPath(folder) == "/") return false;
  if (storageType == OvStorageTypeLocal) {
    // The slash at the end makes the prefix stop at a whole component: with the root "/Music",
    // "/Music/A" passes and "/Music2/A" does not.
    const std::string rootPath = plainPath(root) + "/";
    if (plainPath(folder).rfind(rootPath, 0) != 0) return false;
  }
  // Listed unfiltered, so hidden files count as contents and keep the folder. A folder that cannot
  // be listed is kept too, since nothing shows that it is empty.
  const auto entries = files.contentsOfDirectoryAtURL(folder, false);
  if (!entries || !entries->empty()) return false;
  if (!files.removeItemAtURL(folder)) return false;
  const platform::Url parent = parentOf(folder);
  // Climbs while removal leaves empty parents and stops below the root. The parent's result is
  // dropped: this call has removed its own folder, so it answers true even when the parent stays.
  if (!samePlace(parent, root)) recursiveRemoveNoContentFolder(parent, storageType, files);
  return true;
}

// Transfers ----------------------------------------------------------------------------------

std::unique_ptr<OvFileManager> AppStorageFileManager::makeFileManager() {
  // Each removal or transfer gets a manager of its own, with this object as the delegate and the
  // port's settings applied. The delegate is a plain this, so the returned manager must not
  // outlive this object.
  auto files = std::make_unique<OvFileManager>(keeper_);
  files->setDelegate(this);
  if (ports_.configureFileManager) ports_.configureFileManager(*files);
  return files;
}

bool AppStorageFileManager::createDirectoryIfNeed(const platform::Url& url, OvFileManager& files) {
  bool isDirectory = false;
  // A plain file at the name does not pass for the folder; the creation is then tried, and its
  // result decides.
  if (files.fileExistsAtURL(url, &isDirectory) && isDirectory) return true;
  return files.createDirectoryAtURL(url);
}

// Picks a name in the folder that no entry has, adding "-1", "-2" and so on before the extension.
// With "a.flac" and "a-1.flac" there, a source "a.flac" arrives as "a-2.flac". The name is only
// chosen, not reserved, so transferMutex_ must stay held until the file is made.
std::optional<platform::Url> AppStorageFileManager::toURLFromDestURL(const platform::Url& src,
                                                                    const platform::Url& folder) {
  const platform::Url first = appending(folder, src.lastPathComponent());
  if (!first.isValid()) return std::nullopt;
  // One unfiltered listing decides what is taken; a folder that cannot be listed gives no
  // name rather than one that may overwrite a file.
  const auto entries = files_.contentsOfDirectoryAtURL(folder, false);
  if (!entries) return std::nullopt;
  // Folders count as taken too: a file cannot be written where a folder of its name stands, so
  // letting a folder "a.flac" pass would make the copy fail instead of arriving as "a-1.flac".
  std::set<std::string> taken;
  for (const OvFileInfo& entry : *entries) taken.insert(entry.url.lastPathComponent());
  const std::string name = first.lastPathComponent();
  const std::string extension = first.pathExtension();
  // Cuts the extension and its dot: "a.flac" has 6 characters, less 4 and 1 leaves "a". A name
  // without an extension is kept whole and gets the number at its end.
  const std::string base = extension.empty() ? name : name.substr(0, name.size() - extension.size() - 1);
  int queries = 0;
  // The limit counts questions put to the storage, not numbers tried. Names found in the listing
  // cost nothing, so a folder with very many copies of one name still yields a free one.
  for (uint64_t n = 0; queries < kMaxNameQueries; ++n) {
    std::string candidate = n == 0 ? base : base + "-" + std::to_string(n);
    if (!extension.empty()) candidate += "." + extension;
    if (taken.count(candidate)) continue;
    const platform::Url url = appending(folder, candidate);
    // Names the listing hides (dot names on the Wi-Fi storage) are asked for one by one.
    ++queries;
    if (files_.fileExistsAtURL(url)) continue;
    return url;
  }
  // Every name asked about was taken, so the caller gets none and the transfer stops here rather
  // than asking a slow device without end.
  return std::nullopt;
}

bool AppStorageFileManager::transferFile(OvFileManager& files, int kind, const platform::Url& src,
                                         const platform::Url& dst) {
  // Between the two accessories the file manager relays through a temporary file of its own.
  return kind == kMove ? files.moveItemAtURL(src, dst) : files.copyItemAtURL(src, dst);
}

// Carries out every copy and move: opens both sides, takes the transfer lock, makes the target
// folder, then handles the files in order until one fails or the user cancels. An early return,
// before the first file, leaves the caller's lists untouched; after that they receive what was
// done, even when the result is false.
bool AppStorageFileManager::transfer(int kind, const Urls& fileURLs, Urls* toFileURLs, Urls* completeFileURLs,
                                     int64_t sourceType, int64_t targetType, const char* folderName,
                                     bool removeEmptiedSources, TransferControl* control) {
  // Everything asked of the Wi-Fi storage from here on, its opening too, can be called off, and
  // a device that does not answer is told to the control. Released before the result is read.
  std::shared_ptr<void> watch;
  if (control && (sourceType == OvStorageTypeWireless || targetType == OvStorageTypeWireless))
    watch = files_.watchWirelessCalls(*control);
  const auto stopped = [&] { return control && control->cancelled(); };
  // The accessories on either side open first; this machine's folder needs no opening.
  for (const int64_t side : {sourceType, targetType})
    if (side > OvStorageTypeLocal && (stopped() || openStorageIfNeedsWithStorageType(side) != StorageOpenResultOpened))
      return false;
  // One transfer at a time: a free name is chosen before its file is made, so two transfers
  // at once could both choose it and write into one file. Released before the change is told,
  // as observers hand it to the main thread and wait.
  std::unique_lock transferring(transferMutex_);
  // Built once the lock is held and used for all files of this transfer; toURLFromDestURL() and
  // the clearing of emptied folders go through files_ instead.
  std::unique_ptr<OvFileManager> files = makeFileManager();
  const platform::Url target = folderOf(targetType, folderName, *files);
  if (!target.isValid() || !createDirectoryIfNeed(target, *files)) return false;
  // Only a move can leave source folders empty, so a copy collects none even when
  // removeEmptiedSources is set.
  const std::vector<platform::Url> sourceFolders =
      removeEmptiedSources && kind == kMove ? folderURLsOfContentsURLs(fileURLs, sourceType) : std::vector<platform::Url>{};
  Urls targets, done;
  // A kind that is neither copy nor move transfers nothing, and the result is then true only for
  // an empty list.
  if (kind == kMove || kind == kCopy) {
    for (const platform::Url& src : fileURLs) {
      // Asked between files; the file under way is not cut by this test, and those already done
      // stay done.
      if (stopped()) break;
      const auto dst = toURLFromDestURL(src, target);
      // Ends the whole transfer, not just this file. The lists therefore cover an unbroken run
      // from the start of fileURLs, with targets and done matching index by index.
      if (!dst) break;
      if (!transferFile(*files, kind, src, *dst)) {
        // The name was free before: what a cut-off transfer left there (the Wi-Fi storage
        // keeps the part it received) is no song and would take the name from the next try.
        // After a move it may be the only copy left: it goes only while the source is known
        // to be still there.
        bool isDirectory = false;
        const bool sourceKept = kind != kMove || files->itemPresenceAtURL(src) == true;
        // A folder at the target's name is left alone, as removing it would take its contents too.
        if (sourceKept && files->fileExistsAtURL(*dst, &isDirectory) && !isDirectory) files->removeItemAtURL(*dst);
        break;
      }
      targets.push_back(*dst);
      done.push_back(src);
    }
  }
  bool foldersRemoved = false;
  // Done after an interrupted move as well: folders emptied by the files that did go are removed,
  // and those with files left are not empty and stay.
  if (!sourceFolders.empty()) foldersRemoved = removeNoContentFolders(sourceFolders, sourceType);
  // With removeEmptiedSources the storage is the source, so a copy leaves it as it was and only a
  // moved file or a removed folder counts as a change. Otherwise one finished file is enough:
  // copying three songs from a card to the library tells nobody, while moving them, or copying
  // three to the card, does.
  const bool changedStorage = removeEmptiedSources ? (kind == kMove && !done.empty()) || foldersRemoved : !done.empty();
  transferring.unlock();
  watch.reset();
  if (changedStorage) postDidChangeFileNotification();
  if (toFileURLs) *toFileURLs = targets;
  if (completeFileURLs) *completeFileURLs = done;
  // Sources are added only when done, so equal sizes mean that none was left. An empty list gives
  // true, but only once the storages are open and the target folder exists.
  return done.size() == fileURLs.size();
}

bool AppStorageFileManager::libraryToStorage(int kind, const char* folderName, const Urls& fileURLs, Urls* toFileURLs,
                                             Urls* completeFileURLs, int64_t storageType, TransferControl* control) {
  // The target has to be one of the two accessories; the local type would make the library copy
  // into itself.
  if (storageType != OvStorageTypeExternal && storageType != OvStorageTypeWireless) return false;
  // Passes false for removeEmptiedSources, so a move out of the library leaves the library's own
  // folders in place even when they end up empty.
  return transfer(kind, fileURLs, toFileURLs, completeFileURLs, OvStorageTypeLocal, storageType, folderName, false,
                  control);
}

bool AppStorageFileManager::operationFromHDLibrary(int kind, const Urls& fileURLs, Urls* toFileURLs,
                                                   Urls* completeFileURLs, int64_t storageType,
                                                   TransferControl* control) {
  return libraryToStorage(kind, kProductFolderName, fileURLs, toFileURLs, completeFileURLs, storageType, control);
}

bool AppStorageFileManager::operationMoraFromHDLibrary(int kind, const Urls& fileURLs, Urls* toFileURLs,
                                                       Urls* completeFileURLs, int64_t storageType) {
  // Differs from operationFromHDLibrary() in the target folder and in taking no control, so the
  // caller has no means to call it off.
  return libraryToStorage(kind, kMoraFolderName, fileURLs, toFileURLs, completeFileURLs, storageType);
}

bool AppStorageFileManager::operationEOrvaloFromHDLibrary(int kind, const Urls& fileURLs, Urls* toFileURLs,
                                                          Urls* completeFileURLs, int64_t storageType) {
  return libraryToStorage(kind, kEOrvaloFolderName, fileURLs, toFileURLs, completeFileURLs, storageType);
}

bool AppStorageFileManager::operationOtotoyFromHDLibrary(int kind, const Urls& fileURLs, Urls* toFileURLs,
                                                         Urls* completeFileURLs, int64_t storageType) {
  return libraryToStorage(kind, kOtotoyFolderName, fileURLs, toFileURLs, completeFileURLs, storageType);
}

bool AppStorageFileManager::operationFromStorage(int kind, const Urls& fileURLs, Urls* toFileURLs,
                                                 Urls* completeFileURLs, int64_t srcStorageType,
                                                 int64_t dstStorageType, TransferControl* control) {
  const char* folderName = dstStorageType == OvStorageTypeLocal ? kInternalFolderName : kProductFolderName;
  // Relies on the local type being the lowest and the wireless type the highest of the valid
  // values, so one range test refuses the rest. The source type is not tested here; transfer()
  // opens it.
  if (dstStorageType < OvStorageTypeLocal || dstStorageType > OvStorageTypeWireless) return false;
  // Emptied source folders stay after a move by this route, also when the target is the library;
  // operationToHDLibrary() is the route that clears them.
  return transfer(kind, fileURLs, toFileURLs, completeFileURLs, srcStorageType, dstStorageType, folderName, false,
                  control);
}

bool AppStorageFileManager::operationToHDLibrary(int kind, const Urls& fileURLs, Urls* toFileURLs,
                                                 Urls* completeFileURLs, int64_t storageType) {
  if (storageType != OvStorageTypeExternal && storageType != OvStorageTypeWireless) return false;
  // Passes true, so a move into the library also removes the card folders it emptied. On the Wi-Fi
  // storage removeNoContentFolders() declines, and those folders stay.
  return transfer(kind, fileURLs, toFileURLs, completeFileURLs, storageType, OvStorageTypeLocal, kInternalFolderName,
                  true);
}

bool AppStorageFileManager::copyFromHDLibraryFileURLs(const Urls& fileURLs, Urls& toFileURLs, Urls& completeFileURLs,
                                                      OvStorageType storageType) {
  return operationFromHDLibrary(kCopy, fileURLs, &toFileURLs, &completeFileURLs, storageType);
}

bool AppStorageFileManager::moveFromHDLibraryFileURLs(const Urls& fileURLs, Urls& toFileURLs, Urls& completeFileURLs,
                                                      OvStorageType storageType) {
  return operationFromHDLibrary(kMove, fileURLs, &toFileURLs, &completeFileURLs, storageType);
}

bool AppStorageFileManager::moveMoraFromHDLibraryFileURLs(const Urls& fileURLs, Urls& toFileURLs,
                                                          Urls& completeFileURLs, int64_t storageType) {
  return operationMoraFromHDLibrary(kMove, fileURLs, &toFileURLs, &completeFileURLs, storageType);
}

bool AppStorageFileManager::moveEOrvaloFromHDLibraryFileURLs(const Urls& fileURLs, Urls& toFileURLs,
                                                             Urls& completeFileURLs, int64_t storageType) {
  return operationEOrvaloFromHDLibrary(kMove, fileURLs, &toFileURLs, &completeFileURLs, storageType);
}

bool AppStorageFileManager::moveOtotoyFromHDLibraryFileURLs(const Urls& fileURLs, Urls& toFileURLs,
                                                            Urls& completeFileURLs, int64_t storageType) {
  return operationOtotoyFromHDLibrary(kMove, fileURLs, &toFileURLs, &completeFileURLs, storageType);
}

bool AppStorageFileManager::copyFromStorageFileURLs(const Urls& fileURLs, Urls& toFileURLs, Urls& completeFileURLs,
                                                    OvStorageType srcStorageType, OvStorageType dstStorageType) {
  return operationFromStorage(kCopy, fileURLs, &toFileURLs, &completeFileURLs, srcStorageType, dstStorageType);
}

bool AppStorageFileManager::moveFromStorageFileURLs(const Urls& fileURLs, Urls& toFileURLs, Urls& completeFileURLs,
                                                    OvStorageType srcStorageType, OvStorageType dstStorageType) {
  return operationFromStorage(kMove, fileURLs, &toFileURLs, &completeFileURLs, srcStorageType, dstStorageType);
}

bool AppStorageFileManager::transferFromHDLibraryFileURLs(bool move, const Urls& fileURLs, Urls& toFileURLs,
                                                          Urls& completeFileURLs, OvStorageType storageType,
                                                          TransferControl& control) {
  // Overridden because the base version drops the control. Passing it down lets transfer() stop
  // between files and end a wait on the Wi-Fi device.
  return operationFromHDLibrary(move ? kMove : kCopy, fileURLs, &toFileURLs, &completeFileURLs, storageType, &control);
}

bool AppStorageFileManager::transferFromStorageFileURLs(bool move, const Urls& fileURLs, Urls& toFileURLs,
                                                        Urls& completeFileURLs, OvStorageType srcStorageType,
                                                        OvStorageType dstStorageType, TransferControl& control) {
  // The control is only borrowed for the length of this call, which returns when the transfer has
  // ended.
  return operationFromStorage(move ? kMove : kCopy, fileURLs, &toFileURLs, &completeFileURLs, srcStorageType,
                              dstStorageType, &control);
}

bool AppStorageFileManager::copyToHDLibraryFileURLs(const Urls& fileURLs, Urls& toFileURLs, Urls& completeFileURLs,
                                                    int64_t storageType) {
  return operationToHDLibrary(kCopy, fileURLs, &toFileURLs, &completeFileURLs, storageType);
}

bool AppStorageFileManager::moveToHDLibraryFileURLs(const Urls& fileURLs, Urls& toFileURLs, Urls& completeFileURLs,
                                                    int64_t storageType) {
  return operationToHDLibrary(kMove, fileURLs, &toFileURLs, &completeFileURLs, storageType);
}

// Cache and notifications ----------------------------------------------------------------------

void AppStorageFileManager::setMetadata(std::shared_ptr<const OvMetaData> metadata, const std::string& key) {
  // Keeping null out means that a null from metadataForKey() always stands for "not cached".
  if (!metadata || key.empty()) return;
  std::lock_guard lock(cacheMutex_);
  cache_[key] = std::move(metadata);
}

std::shared_ptr<const OvMetaData> AppStorageFileManager::metadataForKey(const std::string& key) const {
  std::lock_guard lock(cacheMutex_);
  const auto it = cache_.find(key);
  // Returns a shared pointer, not a reference into the map, so the caller's metadata stays valid
  // when a disconnect clears the cache right after.
  return it == cache_.end() ? nullptr : it->second;
}

void AppStorageFileManager::postDidChangeFileNotification() {
  // Posted after the files and folders are dealt with, so an observer that lists the storage again
  // sees the finished state. One call covers a whole removal or transfer, however many files it
  // had.
  platform::NotificationCenter::defaultCenter().post(StorageFileManagerDidChangeFileNotification, this);
}
