#include "storage/facade/OvFileManager.h"

#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <sys/statvfs.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <mutex>
#include <new>

#include "engine/io/OvFileHandle.h"
#include "platform/Paths.h"
#include "platform/Uuid.h"
#include "storage/facade/OvLocalWriteStream.h"
#include "storage/facade/StagedName.h"
#include "storage/removable/OvExternalStorageFileHandle.h"
#include "storage/removable/StoragePath.h"
#include "storage/removable/StatxTime.h"

namespace fs = std::filesystem;

namespace {

// What every instance shares: the storages are the process's, not the instance's.
struct Shared {
  std::mutex mutex;
  platform::Url wirelessTopURL;
  std::shared_ptr<IOvStorageAccessories> accessories;
  std::shared_ptr<IOvWirelessStorage> wireless;
  std::function<void()> betweenRenamesHook;
};

Shared& shared() {
  static Shared s;
  return s;
}

std::shared_ptr<IOvStorageAccessories> accessories() {
  std::lock_guard lock(shared().mutex);
  return shared().accessories;
}

std::shared_ptr<IOvWirelessStorage> wirelessStorage() {
  std::lock_guard lock(shared().mutex);
  return shared().wireless;
}

bool failLocal(platform::Error* error, const std::error_code& ec) {
  return OvFileFail(error, OvFileErrorUnknown, ec ? ec.message() : std::string());
}

// The Wi-Fi storage reports no cause of its own: its failures are the unknown-error code.
bool failWireless(platform::Error* error) { return OvFileFail(error, OvFileErrorUnknown, {}); }

bool wirelessResult(bool ok, platform::Error* error) {
  if (!ok) return failWireless(error);
  if (error) *error = {};
  return true;
}

std::string displayPath(const platform::Url& url) {
  return url.isFileUrl() ? url.filePath().string() : url.path();
}

platform::Url childURL(const platform::Url& folder, const std::string& name, bool isDirectory) {
  if (folder.isFileUrl()) return platform::Url::fileUrl(folder.filePath() / name);
  std::string path = folder.path();
  if (path.empty() || path.back() != '/') path += '/';
  path += name;
  if (isDirectory) path += '/';
  std::string host = folder.host();
  return platform::Url::parse(folder.scheme() + "://" + platform::percentEncode(host, "") + platform::percentEncode(path, "/"));
}

// The folder holding a wireless or external URL's item; nothing for the root.
std::optional<platform::Url> parentURL(const platform::Url& url) {
  std::string path = url.path();
  while (path.size() > 1 && path.back() == '/') path.pop_back();
  const size_t slash = path.rfind('/');
  if (path.size() <= 1 || slash == std::string::npos) return std::nullopt;
  const std::string parent = path.substr(0, slash + 1);
  return platform::Url::parse(url.scheme() + "://" + platform::percentEncode(url.host(), "") +
                              platform::percentEncode(parent, "/"));
}

// An item named `name` in the folder of `url`'s item, on the same storage.
std::optional<platform::Url> siblingURL(const platform::Url& url, const std::string& name, bool isLocal) {
  if (isLocal) return platform::Url::fileUrl(url.filePath().parent_path() / name);
  const auto parent = parentURL(url);
  if (!parent) return std::nullopt;
  return childURL(*parent, name, false);
}

}  // namespace

void OvFileManager::setBetweenRenamesHook(std::function<void()> hook) {
  std::lock_guard lock(shared().mutex);
  shared().betweenRenamesHook = std::move(hook);
}

OvFileManager& OvFileManager::defaultManager() {
  static OvFileManager manager;
  return manager;
}

OvStorageType OvFileManager::storageTypeForURL(const platform::Url& url) const {
  if (!url.isValid()) return OvStorageTypeLocal;
  // Exact, case-sensitive comparisons: each storage claims only its own spelling.
  const std::string scheme = url.scheme();
  if (scheme == kExternalStorageScheme) return OvStorageTypeExternal;
  if (scheme == kWirelessStorageScheme) return OvStorageTypeWireless;
  return OvStorageTypeLocal;
}

platform::Url OvFileManager::URLForUserDirectory(int64_t storageType) const {
  switch (storageType) {
    case OvStorageTypeLocal: {
      std::string folder = platform::Paths::documents().string();
      if (folder.empty()) return {};
      if (folder.back() != '/') folder += '/';
      return platform::Url::fileUrl(folder);
    }
    case OvStorageTypeExternal:
      return OvExternalStorageFileManager::URLForUserDirectory();
    case OvStorageTypeWireless: {
      std::lock_guard lock(shared().mutex);
      return shared().wirelessTopURL;
    }
    default:
      return {};
  }
}

void OvFileManager::setWirelessStorageTopURL(platform::Url url) {
  std::lock_guard lock(shared().mutex);
  shared().wirelessTopURL = std::move(url);
}

std::shared_ptr<void> OvFileManager::watchWirelessCalls(TransferControl& control) {
  const auto storage = wirelessStorage();
  return storage ? storage->watchCalls(control) : nullptr;
}

void OvFileManager::setWirelessStorage(std::shared_ptr<IOvWirelessStorage> storage) {
  std::lock_guard lock(shared().mutex);
  shared().wireless = std::move(storage);
}

void OvFileManager::setAccessories(std::shared_ptr<IOvStorageAccessories> accessories) {
  std::lock_guard lock(shared().mutex);
  shared().accessories = std::move(accessories);
}

void OvFileManager::setSupportedProtocols(const std::vector<std::string>& protocols) {
  keeper_.setSupportedProtocols(protocols);
  // Only the shared keeper lives as long as the byte-stream registry.
  if (&keeper_ == &OvExternalStorageFileManagerInitializer::sharedInitializer())
    OvRegisterExternalStorageByteStreams(keeper_);
  if (auto a = accessories()) a->setSupportedProtocols(protocols);
}

void OvFileManager::startDiscoverService() {
  if (auto a = accessories()) a->startDiscoverService();
}

void OvFileManager::stopDiscoverService() {
  if (auto a = accessories()) a->stopDiscoverService();
}

std::optional<std::string> OvFileManager::externalStorageDeviceName() const {
  return keeper_.connectedExternalStorageName();
}

std::optional<std::string> OvFileManager::wirelessStorageDeviceName() const {
  auto a = accessories();
  return a ? a->wirelessStorageDeviceName() : std::nullopt;
}

bool OvFileManager::externalStorageFileManagerShouldMoveItemAtURL(OvExternalStorageFileManager&,
                                                                  const platform::Url& src, const platform::Url& dst) {
  return !delegate_ || delegate_->fileManagerShouldMoveItemAtURL(*this, src, dst);
}

bool OvFileManager::externalStorageFileManagerShouldRemoveItemAtURL(OvExternalStorageFileManager&,
                                                                    const platform::Url& url) {
  return !delegate_ || delegate_->fileManagerShouldRemoveItemAtURL(*this, url);
}

OvExternalStorageFileManager OvFileManager::external(bool cancelable) {
  OvExternalStorageFileManager manager(keeper_);
  if (cancelable) manager.setDelegate(this);
  return manager;
}

// Listing, creating, testing ------------------------------------------------------------------

std::optional<std::vector<OvFileInfo>> OvFileManager::contentsOfDirectoryAtURL(const platform::Url& url,
                                                                               bool skipsHiddenFiles,
                                                                               platform::Error* error) {
  if (isExternal(url)) return external(false).contentsOfDirectoryAtURL(url, skipsHiddenFiles, error);
  if (isWireless(url)) {
    const auto storage = wirelessStorage();
    auto listed = storage ? storage->contentsOfDirectoryAtURL(url, skipsHiddenFiles) : std::nullopt;
    wirelessResult(listed.has_value(), error);
    return listed;
  }
  if (error) *error = {};
  std::vector<OvFileInfo> infos;
  const fs::path folder = url.filePath();
  if (const UniqueFd open(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC)); open)
    stagedname::tidyFolder(open.get());
  std::error_code ec;
  fs::directory_iterator it(folder, fs::directory_options::skip_permission_denied, ec);
  if (ec) return infos;
  // Names are taken as they are: renaming files to another normal form behind the library's
  // back would break its stored paths and could replace a sibling of that name.
  for (; it != fs::directory_iterator(); it.increment(ec)) {
    if (ec) break;
    const fs::path path = it->path();
    const std::string name = path.filename().string();
    if (skipsHiddenFiles && !name.empty() && name.front() == '.') continue;
    struct statx status {}, link {};
    if (::statx(AT_FDCWD, path.c_str(), 0, STATX_TYPE | STATX_SIZE | STATX_MTIME | STATX_BTIME, &status) != 0) continue;
    OvFileInfo info;
    info.url = platform::Url::fileUrl(path);
    // A link to a folder is not walked into: a link to a parent would never end.
    const bool isLink = ::statx(AT_FDCWD, path.c_str(), AT_SYMLINK_NOFOLLOW, STATX_TYPE, &link) == 0 && S_ISLNK(link.stx_mode);
    info.isDirectory = S_ISDIR(status.stx_mode) && !isLink;
    // A transfer's staged file is not the user's: one under way is never shown.
    if (!info.isDirectory && stagedname::kindOf(name) != stagedname::Kind::None) continue;
    info.fileSize = info.isDirectory ? 0 : status.stx_size;
    info.modifyDate = statxTime(status.stx_mtime);
    info.createDate = (status.stx_mask & STATX_BTIME) ? statxTime(status.stx_btime) : info.modifyDate;
    infos.push_back(std::move(info));
  }
  return infos;
}

bool OvFileManager::createDirectoryAtURL(const platform::Url& url, platform::Error* error) {
  if (isExternal(url)) return external(false).createDirectoryAtURL(url, error);
  if (isWireless(url)) {
    const auto storage = wirelessStorage();
    return wirelessResult(storage && storage->createDirectoryAtURL(url), error);
  }
  std::error_code ec;
  fs::create_directories(url.filePath(), ec);
  if (ec || !fs::is_directory(url.filePath())) return failLocal(error, ec);
  if (error) *error = {};
  return true;
}

bool OvFileManager::fileExistsAtURL(const platform::Url& url, bool* isDirectory) {
  if (isExternal(url)) return external(false).fileExistsAtURL(url, isDirectory);
  if (isWireless(url)) {
    const auto storage = wirelessStorage();
    bool folder = false;
    if (!storage || !storage->fileExistsAtURL(url, &folder)) return false;
    if (isDirectory) *isDirectory = folder;
    return true;
  }
  const fs::path path = url.filePath();
  std::error_code ec;
  if (path.empty()) return false;
  const fs::file_status status = fs::status(path, ec);
  if (ec || !fs::exists(status)) return false;
  if (isDirectory) *isDirectory = fs::is_directory(status);
  return true;
}

bool OvFileManager::isSameFile(const platform::Url& a, const platform::Url& b) {
  const auto statOf = [this](const platform::Url& url, struct stat* status) {
    if (isExternal(url)) return external(false).statAtURL(url, status);
    return !isWireless(url) && ::stat(url.filePath().c_str(), status) == 0;
  };
  struct stat first {}, second {};
  return statOf(a, &first) && statOf(b, &second) && first.st_dev == second.st_dev && first.st_ino == second.st_ino;
}

std::optional<uint64_t> OvFileManager::fileSizeAtURL(const platform::Url& url) {
  if (isExternal(url)) return external(false).fileSizeAtURL(url);
  if (isWireless(url)) {
    const auto storage = wirelessStorage();
    return storage ? storage->fileSizeAtURL(url) : std::nullopt;
  }
  std::error_code ec;
  const uint64_t size = fs::file_size(url.filePath(), ec);
  if (ec) return std::nullopt;
  return size;
}

int64_t OvFileManager::recursiveFileCountAtURL(const platform::Url& url, bool skipsHiddenFiles) {
  int64_t count = 1;
  const auto entries = contentsOfDirectoryAtURL(url, skipsHiddenFiles, nullptr);
  if (!entries) return count;
  for (const OvFileInfo& entry : *entries)
    count += entry.isDirectory ? recursiveFileCountAtURL(entry.url, skipsHiddenFiles) : 1;
  return count;
}

uint64_t OvFileManager::totalDiskSpace(int64_t storageType) {
  if (storageType == OvStorageTypeExternal) return external(false).totalDiskSpace();
  if (storageType == OvStorageTypeWireless) {
    const auto wireless = wirelessStorage();
    return wireless ? wireless->totalDiskSpace() : 0;
  }
  if (storageType != OvStorageTypeLocal) return 0;
  struct statvfs status {};
  if (::statvfs(platform::Paths::home().c_str(), &status) != 0) return 0;
  return uint64_t(status.f_blocks) * status.f_frsize;
}

uint64_t OvFileManager::freeDiskSpace(int64_t storageType) {
  if (storageType == OvStorageTypeExternal) return external(false).freeDiskSpace();
  if (storageType == OvStorageTypeWireless) {
    const auto wireless = wirelessStorage();
    return wireless ? wireless->freeDiskSpace() : 0;
  }
  if (storageType != OvStorageTypeLocal) return 0;
  struct statvfs status {};
  if (::statvfs(platform::Paths::home().c_str(), &status) != 0) return 0;
  return uint64_t(status.f_bavail) * status.f_frsize;
}

// Removal --------------------------------------------------------------------------------------

bool OvFileManager::removeItemAtURL(const platform::Url& url, platform::Error* error) {
  return removeItemAtURLInternal(url, true, error);
}

bool OvFileManager::removeItemAtURLInternal(const platform::Url& url, bool cancelable, platform::Error* error) {
  if (isExternal(url)) return external(cancelable).removeItemAtURL(url, error);
  if (isWireless(url)) {
    const auto storage = wirelessStorage();
    return wirelessResult(storage && storage->removeItemAtURL(url), error);
  }
  if (!fileExistsAtURL(url)) {
    std::error_code ec;
    // A dangling link is still an entry to remove.
    if (!fs::is_symlink(url.filePath(), ec)) return OvFileFail(error, OvFileErrorFileNotFound);
  }
  if (const fs::path path = url.filePath().lexically_normal(); path.empty() || path == path.root_path())
    return failLocal(error, std::make_error_code(std::errc::operation_not_permitted));
  if (cancelable && delegate_ && !delegate_->fileManagerShouldRemoveItemAtURL(*this, url)) {
    if (error) *error = {};
    return true;
  }
  std::error_code ec;
  fs::remove_all(url.filePath(), ec);
  if (ec) return failLocal(error, ec);
  if (error) *error = {};
  return true;
}

// Copy -------------------------------------------------------------------------------------------

bool OvFileManager::copyItemAtURL(const platform::Url& src, const platform::Url& dst, platform::Error* error) {
  const OvStorageType from = storageTypeForURL(src), to = storageTypeForURL(dst);
  bool isDirectory = false;
  bool cancelled = false;
  bool ok;
  if (from == OvStorageTypeLocal && to == OvStorageTypeLocal) {
    // The platform's rule for local copies: an existing destination is not replaced.
    if (!fileExistsAtURL(src, &isDirectory)) return OvFileFail(error, OvFileErrorFileNotFound);
    std::error_code ec;
    if (fs::exists(fs::symlink_status(dst.filePath(), ec)))
      return failLocal(error, std::make_error_code(std::errc::file_exists));
  } else if (!fileExistsAtURL(src, &isDirectory)) {
    return OvFileFail(error, OvFileErrorFileNotFound);
  }
  // A folder copied into itself would grow for ever.
  if (isDirectory && isInside(dst, src)) return OvFileFail(error, OvFileErrorUnknown, {});
  ok = isDirectory ? copyDirectoryAtURL(src, dst, &cancelled, error) : copyFileAtURL(src, dst, &cancelled, error);
  if (ok && error) *error = {};
  return ok;
}

bool OvFileManager::isInside(const platform::Url& inner, const platform::Url& outer) const {
  if (storageTypeForURL(inner) != storageTypeForURL(outer)) return false;
  const auto names = [this](const platform::Url& url) -> std::optional<std::vector<std::string>> {
    if (storageTypeForURL(url) != OvStorageTypeLocal) return storagepath::components(url.path());
    const fs::path path = url.filePath().lexically_normal();
    if (path.empty()) return std::nullopt;
    std::vector<std::string> parts;
    for (const auto& part : path.relative_path())
      if (!part.empty()) parts.push_back(part.string());
    return parts;
  };
  const auto in = names(inner), out = names(outer);
  return in && out && in->size() >= out->size() && std::equal(out->begin(), out->end(), in->begin());
}

bool OvFileManager::copyFileAtURL(const platform::Url& src, const platform::Url& dst, bool* cancelled,
                                  platform::Error* error) {
  if (delegate_ && !delegate_->fileManagerShouldCopyItemAtURL(*this, src, dst)) {
    if (cancelled) *cancelled = true;
    return true;
  }
  if (cancelled) *cancelled = false;
  return copyFileAtURLInternal(src, dst, error);
}

bool OvFileManager::copyFileAtURLInternal(const platform::Url& src, const platform::Url& dst, platform::Error* error,
                                          const platform::Url* shownSource) {
  const platform::Url& shown = shownSource ? *shownSource : src;
  if ((isExternal(src) && isWireless(dst)) || (isWireless(src) && isExternal(dst)))
    return copyThroughTemporaryFile(src, dst, error);
  if (isWireless(src) || isWireless(dst)) {
    // The device copies on itself or by its own upload and download.
    const auto storage = wirelessStorage();
    return wirelessResult(storage && storage->copyItemAtURL(src, dst), error);
  }
  std::unique_ptr<uint8_t[]> buffer(new (std::nothrow) uint8_t[kCopyBufferBytes]);
  if (!buffer) return OvFileFail(error, OvFileErrorOutOfMemory);

  OvFileRef source = isExternal(src) ? OvFileRef(OvExternalStorageFileHandle::initWithContentsOfURL(src, kOvFileModeRead, keeper_))
                                     : openLocalSource_(src);
  if (!source) return OvFileFail(error, OvFileErrorFailedFileOpen, "OvFileErrorFailedFileOpen=" + shown.string());
  const uint64_t size = source->fileSize();
  // Refused before the volume is touched: FAT cannot hold the file, and nothing is left behind.
  if (isExternal(dst) && size != kOvFileFailed && size > kFat32MaxFileBytes && keeper_.fileSystem() == 1) {
    source->close();
    return OvFileFail(error, OvFileErrorTooLarge, "OvFileErrorTooLarge=" + displayPath(shown));
  }
  // Opening the source itself for writing would empty it (FAT names differ only in case, too).
  if (isSameFile(src, dst)) {
    source->close();
    return OvFileFail(error, OvFileErrorFailedFileOpen, "OvFileErrorFailedFileOpen=" + displayPath(dst));
  }
  std::shared_ptr<OvExternalStorageFileHandle> externalDestination;
  std::shared_ptr<OvWriteStream> destination;
  if (isExternal(dst)) {
    externalDestination = OvExternalStorageFileHandle::initReplacingContentsOfURL(dst, keeper_);
    destination = externalDestination;
  } else {
    destination = OvLocalWriteStream::create(dst.filePath());
  }
  if (!destination) {
    source->close();
    return OvFileFail(error, OvFileErrorFailedFileOpen, "OvFileErrorFailedFileOpen=" + displayPath(dst));
  }
  // A pulled card is told as such, not as a full one.
  const auto failWith = [&](long code) {
    destination->discard();
    source->close();
    if (externalDestination && externalDestination->volumeWasDetached()) return OvFileFail(error, OvFileErrorNoMedia);
    return OvFileFail(error, code);
  };
  uint64_t total = 0;
  for (;;) {
    const uint64_t got = source->read(kCopyBufferBytes, buffer.get());
    if (got == 0) break;
    if (destination->write(got, buffer.get()) != got) return failWith(OvFileErrorNotEnoughDiskSpace);
    total += got;
  }
  if (total != size) return failWith(OvFileErrorFailedWriteFile);
  if (!destination->finish()) return failWith(OvFileErrorFailedWriteFile);
  source->close();
  return true;
}

bool OvFileManager::copyThroughTemporaryFile(const platform::Url& src, const platform::Url& dst, platform::Error* error) {
  // Known before gigabytes are fetched only to be refused, and told with the caller's path.
  if (isExternal(dst) && keeper_.fileSystem() == 1) {
    if (const auto size = fileSizeAtURL(src); size && *size > kFat32MaxFileBytes)
      return OvFileFail(error, OvFileErrorTooLarge, "OvFileErrorTooLarge=" + displayPath(src));
  }
  // The device's transfers reach only this machine's files, and the removable volume is no
  // path the device could use: the file passes through a temporary file here, which goes
  // whatever happens.
  const fs::path temporary = platform::Paths::temporary() / platform::newUUIDString();
  struct Remove {
    const fs::path& path;
    ~Remove() {
      std::error_code ec;
      fs::remove(path, ec);
    }
  } remove{temporary};
  const platform::Url hop = platform::Url::fileUrl(temporary);
  if (isWireless(src)) {
    // The device's download tells no cause. Whatever it left is not copied on: the temporary
    // file counts as one that could not be opened.
    const auto storage = wirelessStorage();
    if (!storage || !storage->copyItemAtURL(src, hop))
      return OvFileFail(error, OvFileErrorFailedFileOpen, "OvFileErrorFailedFileOpen=" + src.string());
  } else if (!copyFileAtURLInternal(src, hop, nullptr)) {
    return OvFileFail(error, OvFileErrorUnknown, "OvFileErrorUnknown");
  }
  return copyFileAtURLInternal(hop, dst, error, &src);
}

bool OvFileManager::copyDirectoryAtURL(const platform::Url& src, const platform::Url& dst, bool* cancelled,
                                       platform::Error* error) {
  bool isDirectory = false;
  if (!(fileExistsAtURL(dst, &isDirectory) && isDirectory) && !createDirectoryAtURL(dst, error)) return false;
  const auto entries = contentsOfDirectoryAtURL(src, false, error);
  if (!entries) return false;
  if (cancelled) *cancelled = false;
  for (const OvFileInfo& entry : *entries) {
    const platform::Url target = childURL(dst, entry.url.lastPathComponent(), entry.isDirectory);
    bool entryCancelled = false;
    const bool ok = entry.isDirectory ? copyDirectoryAtURL(entry.url, target, &entryCancelled, error)
                                      : copyFileAtURL(entry.url, target, &entryCancelled, error);
    if (!ok) return false;
    if (cancelled) *cancelled = entryCancelled;
    if (entryCancelled) return true;
  }
  return true;
}

// Move -------------------------------------------------------------------------------------------

bool OvFileManager::moveItemAtURL(const platform::Url& src, const platform::Url& dst, platform::Error* error) {
  bool ok;
  if (src.isValid() && dst.isValid() && src.scheme() == dst.scheme()) {
    if (isExternal(src)) return external(true).moveItemAtURL(src, dst, error);
    if (isWireless(src)) {
      if (!fileExistsAtURL(src)) return OvFileFail(error, OvFileErrorFileNotFound);
      const auto storage = wirelessStorage();
      return wirelessResult(storage && storage->moveItemAtURL(src, dst), error);
    }
    ok = moveLocalItem(src, dst, error);
  } else {
    bool isDirectory = false;
    if (!fileExistsAtURL(src, &isDirectory)) return OvFileFail(error, OvFileErrorFileNotFound);
    bool cancelled = false;
    ok = isDirectory ? moveDirectoryAtURL(src, dst, &cancelled, error) : moveFileAtURL(src, dst, &cancelled, error);
  }
  if (ok && error) *error = {};
  return ok;
}

bool OvFileManager::moveLocalItem(const platform::Url& src, const platform::Url& dst, platform::Error* error) {
  bool isDirectory = false;
  if (!fileExistsAtURL(src, &isDirectory)) return OvFileFail(error, OvFileErrorFileNotFound);
  std::error_code ec;
  if (fs::exists(fs::symlink_status(dst.filePath(), ec)))
    return failLocal(error, std::make_error_code(std::errc::file_exists));
  if (delegate_ && !delegate_->fileManagerShouldMoveItemAtURL(*this, src, dst)) return true;
  fs::rename(src.filePath(), dst.filePath(), ec);
  if (!ec) return true;
  if (ec != std::errc::cross_device_link) return failLocal(error, ec);
  // Another file system: copied, then the source removed.
  bool cancelled = false;
  return isDirectory ? moveDirectoryAtURL(src, dst, &cancelled, error) : moveFileAtURL(src, dst, &cancelled, error, false);
}

bool OvFileManager::moveFileAtURL(const platform::Url& src, const platform::Url& dst, bool* cancelled,
                                  platform::Error* error, bool asks) {
  if (asks && delegate_ && !delegate_->fileManagerShouldMoveItemAtURL(*this, src, dst)) {
    if (cancelled) *cancelled = true;
    return true;
  }
  // A storage that cannot tell counts as having one: nothing is put in its place unchecked.
  if (itemPresenceAtURL(dst) != false) return moveFileOntoExistingAtURL(src, dst, cancelled, error);
  bool copyCancelled = false;
  if (!copyFileAtURL(src, dst, &copyCancelled, error)) return false;
  if (copyCancelled) {
    // Nothing was copied, so the source stays.
    if (cancelled) *cancelled = true;
    return true;
  }
  // The source goes only when the destination holds all of it.
  const auto want = fileSizeAtURL(src);
  const auto have = fileSizeAtURL(dst);
  // A local source deleted while it was copied: the copy was read whole from the open file and
  // is the only one left, so it stays and the move is done.
  if (!want && have && src.isFileUrl() && !fileExistsAtURL(src)) {
    if (cancelled) *cancelled = false;
    return true;
  }
  if (!want || !have || *want != *have) {
    removeItemAtURLInternal(dst, false, nullptr);
    return OvFileFail(error, OvFileErrorFailedWriteFile);
  }
  if (!removeMovedSource(src, error)) {
    // The destination goes only when the source is known to be still there: a lost answer to
    // the delete must not leave the file on neither side.
    if (itemPresenceAtURL(src) == true) removeItemAtURLInternal(dst, false, nullptr);
    return false;
  }
  if (cancelled) *cancelled = false;
  return true;
}

bool OvFileManager::moveFileOntoExistingAtURL(const platform::Url& src, const platform::Url& dst, bool* cancelled,
                                              platform::Error* error) {
  if (delegate_ && !delegate_->fileManagerShouldCopyItemAtURL(*this, src, dst)) {
    if (cancelled) *cancelled = true;
    return true;
  }
  if (cancelled) *cancelled = false;
  const bool isLocal = storageTypeForURL(dst) == OvStorageTypeLocal;
  const std::string name = (isLocal ? dst.filePath() : fs::path(dst.path())).filename().string();
  const std::string stagedName = stagedname::make(name, stagedname::Kind::Part);
  const std::string asideName = stagedname::make(name, stagedname::Kind::Old);
  // Claimed for as long as this move may leave them: a listing of the folder meanwhile tidies
  // only what a killed move left.
  const stagedname::Claim stagedClaim(stagedName), asideClaim(asideName);
  const auto staged = siblingURL(dst, stagedName, isLocal);
  const auto aside = siblingURL(dst, asideName, isLocal);
  // A folder of that name is never set aside, as the old file would be removed at the end.
  bool isFolder = false;
  if (name.empty() || !staged || !aside || isSameFile(src, dst) || (fileExistsAtURL(dst, &isFolder) && isFolder))
    return OvFileFail(error, OvFileErrorFailedFileOpen, "OvFileErrorFailedFileOpen=" + displayPath(dst));
  const auto dropStaged = [&] { removeItemAtURLInternal(*staged, false, nullptr); };
  // A failed copy leaves nothing of its own.
  if (!copyFileAtURLInternal(src, *staged, error)) return false;
  const auto want = fileSizeAtURL(src);
  const auto have = fileSizeAtURL(*staged);
  // As above: a local source deleted while it was copied leaves the copy as the only one.
  const bool sourceGone = !want && have && src.isFileUrl() && !fileExistsAtURL(src);
  if (!sourceGone && (!want || !have || *want != *have)) {
    dropStaged();
    return OvFileFail(error, OvFileErrorFailedWriteFile);
  }
  // The old file steps aside only for the two renames that put the new one in its place.
  const bool setAside = renameOnStorage(dst, *aside);
  if (!setAside && itemPresenceAtURL(dst) != false) {
    dropStaged();
    return OvFileFail(error, OvFileErrorFailedMoveFile);
  }
  const auto putBack = [&] {
    if (setAside) renameOnStorage(*aside, dst);
  };
  if (setAside) {
    std::function<void()> hook;
    {
      std::lock_guard lock(shared().mutex);
      hook = shared().betweenRenamesHook;
    }
    if (hook) hook();
  }
  if (!renameOnStorage(*staged, dst)) {
    putBack();
    dropStaged();
    return OvFileFail(error, OvFileErrorFailedMoveFile);
  }
  if (!sourceGone && !removeMovedSource(src, error)) {
    // Taken back only when the source is known to be still there: after a lost answer to the
    // delete the moved file keeps the name and the old one stays beside it.
    if (itemPresenceAtURL(src) == true && removeItemAtURLInternal(dst, false, nullptr)) putBack();
    return false;
  }
  if (setAside) removeItemAtURLInternal(*aside, false, nullptr);
  return true;
}

bool OvFileManager::renameOnStorage(const platform::Url& from, const platform::Url& to) {
  if (isExternal(from)) return external(false).moveItemAtURL(from, to, nullptr);
  if (isWireless(from)) {
    const auto storage = wirelessStorage();
    return storage && storage->moveItemAtURL(from, to);
  }
  // Never onto a name that is taken.
  if (::renameat2(AT_FDCWD, from.filePath().c_str(), AT_FDCWD, to.filePath().c_str(), RENAME_NOREPLACE) == 0) return true;
  if (errno != EINVAL && errno != ENOSYS) return false;
  std::error_code ec;
  if (fs::exists(fs::symlink_status(to.filePath(), ec))) return false;
  fs::rename(from.filePath(), to.filePath(), ec);
  return !ec;
}

bool OvFileManager::removeMovedSource(const platform::Url& src, platform::Error* error) {
  if (removeItemAtURLInternal(src, false, error)) return true;
  // The storage said no, or its answer never came: asked again, a source that is gone was removed.
  if (itemPresenceAtURL(src) != false) return false;
  if (error) *error = {};
  return true;
}

std::optional<bool> OvFileManager::itemPresenceAtURL(const platform::Url& url) {
  if (isExternal(url)) return external(false).fileExistsAtURL(url, nullptr);
  if (isWireless(url)) {
    // The device's folder listing tells; a listing that fails tells nothing.
    const auto parent = parentURL(url);
    const std::string name = fs::path(url.path()).filename().string();
    if (!parent || name.empty()) return std::nullopt;
    const auto listed = contentsOfDirectoryAtURL(*parent, false, nullptr);
    if (!listed) return std::nullopt;
    for (const OvFileInfo& entry : *listed)
      if (entry.url.lastPathComponent() == name) return true;
    return false;
  }
  std::error_code ec;
  const fs::file_status status = fs::symlink_status(url.filePath(), ec);
  if (ec && ec != std::errc::no_such_file_or_directory) return std::nullopt;
  return fs::exists(status);
}

bool OvFileManager::moveDirectoryAtURL(const platform::Url& src, const platform::Url& dst, bool* cancelled,
                                       platform::Error* error) {
  bool isDirectory = false;
  if (!(fileExistsAtURL(dst, &isDirectory) && isDirectory) && !createDirectoryAtURL(dst, error)) return false;
  const auto entries = contentsOfDirectoryAtURL(src, false, error);
  if (!entries) return false;
  for (const OvFileInfo& entry : *entries) {
    const platform::Url target = childURL(dst, entry.url.lastPathComponent(), entry.isDirectory);
    bool entryCancelled = false;
    const bool ok = entry.isDirectory ? moveDirectoryAtURL(entry.url, target, &entryCancelled, error)
                                      : moveFileAtURL(entry.url, target, &entryCancelled, error);
    if (!ok) return false;
    if (entryCancelled) {
      if (cancelled) *cancelled = true;
      return true;
    }
  }
  if (cancelled) *cancelled = false;
  // Removing the folder removes all it holds: it goes only when listed empty now, so entries a
  // listing left out (a storage that lied, a file added meanwhile) are never taken with it.
  const auto left = contentsOfDirectoryAtURL(src, false, error);
  if (!left || !left->empty()) return OvFileFail(error, OvFileErrorUnknown, {});
  return removeMovedSource(src, error);
}
