/*
 * Lists, creates, removes, moves and measures entries on the open removable volume, addressed by
 * storage URLs. An operation takes an OvStorageAccess, which pins the volume, and passes it
 * through guard; the URL then becomes a list of names, and the *at system calls act on the last
 * name inside its opened parent folder. removeItemAtURL and moveItemAtURL look at the entry first
 * and pick a file or a folder routine. The folder routines walk a listing and recurse, taking the
 * gate afresh for each step, so a card pulled midway is noticed. A refusal by the delegate ends
 * the walk as a success with cancelled set, and what was done before it stays done.
 */
#include "storage/removable/OvExternalStorageFileManager.h"

#include <dirent.h>
#include <fcntl.h>
#include <linux/msdos_fs.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>

#include "storage/facade/OvFileError.h"
#include "storage/facade/StagedName.h"
#include "storage/removable/StatxTime.h"

namespace {

using Names = std::vector<std::string>;

// What readFolder learns about one entry. The attribute bits serve isListed and are not passed on
// into OvFileInfo.
struct RawEntry {
  std::string name;
  bool directory = false;
  uint64_t size = 0;
  uint8_t attributes = 0;
  std::chrono::system_clock::time_point created, modified;
};

// Nothing for a URL of another scheme or a path that components refuses. An empty list is a valid
// answer and means the volume root, so callers that need a last name must test for both.
std::optional<Names> namesOf(const platform::Url& url) {
  if (!OvExternalStorageFileManager::isExternalStorageAtURL(url)) return std::nullopt;
  return storagepath::components(url.path());
}

// Drops the last name: {a, b, c} gives {a, b}, and {a} gives the empty list, the root. The empty
// list stays empty, since stepping back from its end would leave the range.
Names parentOf(const Names& names) { return Names(names.begin(), names.end() - (names.empty() ? 0 : 1)); }

// The default O_PATH descriptor is enough as a base for mkdirat, fstatat, unlinkat and renameat,
// but its entries cannot be read; readFolder passes O_RDONLY for that. The root descriptor closes
// on return, while the folder's own stays valid without it.
UniqueFd openFolder(const OvOpenVolume& volume, const Names& names, int flags = O_PATH) {
  const UniqueFd root = volume.openRoot();
  if (!root) return UniqueFd();
  return UniqueFd(storagepath::openBeneath(root.get(), names, flags | O_DIRECTORY));
}

// Decides where the hidden and system bits come from, by the mounted type's name. exFAT is not
// among them, so it follows the dot-name rule even though checksFatNames holds its new names to
// FAT's rules.
bool usesFatAttributes(const OvOpenVolume& volume) {
  const std::string& type = volume.volume().fsType;
  return type == "vfat" || type == "msdos";
}

bool checksFatNames(const OvOpenVolume& volume) { return volume.volume().fileSystem == 1 || volume.volume().fileSystem == 2; }

// Every entry of a folder but links and special files, which a card does not hold and which
// must not lead anywhere, and the staged files of transfers: what a killed or cut one left is
// tidied first, and those still under way are never shown. Nothing when the folder cannot be read.
std::optional<std::vector<RawEntry>> readFolder(const OvOpenVolume& volume, const Names& names) {
  UniqueFd folder = openFolder(volume, names, O_RDONLY);
  if (!folder) return std::nullopt;
  // Tidying comes before the directory stream is made, so the loop below does not meet the
  // leftovers it removes.
  stagedname::tidyFolder(folder.get());
  DIR* dir = ::fdopendir(folder.get());
  if (!dir) return std::nullopt;
  // On success fdopendir takes over the descriptor and closedir will close it, so ownership is
  // given up here. Releasing earlier would leak it when fdopendir fails; not releasing would close
  // it twice.
  folder.release();
  const int dirFd = ::dirfd(dir);
  std::vector<RawEntry> entries;
  while (dirent* d = ::readdir(dir)) {
    const std::string name = d->d_name;
    if (name == "." || name == "..") continue;
    struct statx status {};
    // An entry that cannot be examined, such as one deleted since readdir returned it, is skipped
    // without failing the listing. Links are not followed, so a link shows its own type and falls
    // out at the type test.
    if (::statx(dirFd, name.c_str(), AT_SYMLINK_NOFOLLOW,
                STATX_TYPE | STATX_SIZE | STATX_MTIME | STATX_BTIME, &status) != 0)
      continue;
    const bool isDir = S_ISDIR(status.stx_mode);
    if (!isDir && !S_ISREG(status.stx_mode)) continue;
    // The staged-name test applies to regular files alone; a folder with such a name is still
    // listed.
    if (!isDir && stagedname::kindOf(name) != stagedname::Kind::None) continue;
    RawEntry entry;
    entry.name = name;
    entry.directory = isDir;
    entry.size = isDir ? 0 : status.stx_size;
    entry.modified = statxTime(status.stx_mtime);
    // The kernel sets STATX_BTIME in the mask only when the file system supplied a birth time.
    // Without that bit the field means nothing, so the modification time takes its place.
    entry.created = (status.stx_mask & STATX_BTIME) ? statxTime(status.stx_btime) : entry.modified;
    if (usesFatAttributes(volume)) {
      UniqueFd file(::openat(dirFd, name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
      uint32_t attributes = 0;
      // If the open or the ioctl fails, the attributes stay 0 and the entry counts as an ordinary
      // visible one.
      if (file && ::ioctl(file.get(), FAT_IOCTL_GET_ATTRIBUTES, &attributes) == 0) entry.attributes = uint8_t(attributes);
    } else if (name.front() == '.') {
      entry.attributes |= OvExternalStorageFileManager::kAttributeHidden;
    }
    // Set from the statx type, so the directory bit is right even where the FAT attributes could
    // not be read.
    if (isDir) entry.attributes |= OvExternalStorageFileManager::kAttributeDirectory;
    entries.push_back(std::move(entry));
  }
  ::closedir(dir);
  return entries;
}

// System files and volume labels are dropped whatever the caller asks; the hidden bit counts only
// with skipsHiddenFiles. With 0x06 (hidden and system) an entry never shows, while 0x02 shows when
// hidden files are wanted.
bool isListed(const RawEntry& entry, bool skipsHiddenFiles) {
  if (entry.attributes & (OvExternalStorageFileManager::kAttributeSystem | OvExternalStorageFileManager::kAttributeVolumeLabel))
    return false;
  return !(skipsHiddenFiles && (entry.attributes & OvExternalStorageFileManager::kAttributeHidden));
}

// renameat that never replaces what is there. FUSE file systems without RENAME_NOREPLACE get a
// look first.
bool renameNoReplace(int fromDir, const std::string& from, int toDir, const std::string& to) {
  if (::renameat2(fromDir, from.c_str(), toDir, to.c_str(), RENAME_NOREPLACE) == 0) return true;
  // EINVAL or ENOSYS means the flag is not supported here, so the slower way is tried. Other
  // errors, EEXIST among them, are real refusals and end the attempt.
  if (errno != EINVAL && errno != ENOSYS) return false;
  struct stat status {};
  // Only a clear ENOENT lets the plain rename go on. A failed look with another error does not
  // prove the name is free, so it counts as taken.
  if (::fstatat(toDir, to.c_str(), &status, AT_SYMLINK_NOFOLLOW) == 0 || errno != ENOENT) return false;
  return ::renameat(fromDir, from.c_str(), toDir, to.c_str()) == 0;
}

}  // namespace

OvExternalStorageFileManager& OvExternalStorageFileManager::defaultManager() {
  // Building the manager first builds the shared keeper through the default argument, so at exit
  // the keeper is destroyed after the manager that refers to it.
  static OvExternalStorageFileManager manager;
  return manager;
}

bool OvExternalStorageFileManager::isExternalStorageAtURL(const platform::Url& url) {
  return url.isValid() && url.scheme() == kScheme;
}

platform::Url OvExternalStorageFileManager::URLForUserDirectory() { return platform::Url::parse("storage:///"); }

platform::Url OvExternalStorageFileManager::urlForPath(const std::string& path) {
  return platform::Url::parse("storage://" + platform::percentEncode(path, "/"));
}

// The order picks the error: a storage that is not open reports 4 before the card is looked at,
// which reports 16. The test of access must also come before the access-> call, since a refused
// gate holds no volume. On success the error is left alone, so callers clear it themselves.
bool OvExternalStorageFileManager::guard(OvStorageAccess& access, platform::Error* error) const {
  if (!keeper_.checkSetup() || !access) return OvFileFail(error, OvFileErrorStorageNotInitialized);
  // A volume unmounted under the open storage is a pulled card.
  if (!checkDetached() || !access->isStillMounted()) return OvFileFail(error, OvFileErrorNoMedia);
  return true;
}

std::optional<std::vector<OvFileInfo>> OvExternalStorageFileManager::contentsOfDirectoryAtURL(
    const platform::Url& url, bool skipsHiddenFiles, platform::Error* error) {
  OvStorageAccess access(keeper_);
  if (!guard(access, error)) return std::nullopt;
  // Cleared once the gate is passed, so an unreadable folder or a foreign URL gives an empty list
  // with no error. Callers can therefore take a missing result to mean that the storage is
  // unusable.
  if (error) *error = {};
  std::vector<OvFileInfo> infos;
  const auto names = namesOf(url);
  if (!names) return infos;
  const auto entries = readFolder(*access.volume(), *names);
  if (!entries) return infos;
  // Taken once, so all folders in one listing carry the same time.
  const auto now = std::chrono::system_clock::now();
  for (const RawEntry& entry : *entries) {
    if (!isListed(entry, skipsHiddenFiles)) continue;
    Names path = *names;
    path.push_back(entry.name);
    OvFileInfo info{urlForPath(storagepath::join(path)), entry.directory, entry.size, entry.created, entry.modified};
    // A folder's dates are not kept by the card's file system everywhere; the time of the look stands in.
    if (entry.directory) info.createDate = info.modifyDate = now;
    if (info.url.isValid()) infos.push_back(std::move(info));
  }
  return infos;
}

bool OvExternalStorageFileManager::createDirectoryAtURL(const platform::Url& url, platform::Error* error) {
  OvStorageAccess access(keeper_);
  if (!guard(access, error)) return false;
  const auto names = namesOf(url);
  if (!names || names->empty()) return OvFileFail(error, OvFileErrorFailedCreateDirectory);
  // Only the new last name is checked; the parents must exist already. The check comes before
  // mkdirat, so a refused name leaves nothing behind.
  if (checksFatNames(*access.volume()) && !storagepath::isValidFatName(names->back()))
    return OvFileFail(error, OvFileErrorFailedCreateDirectory);
  UniqueFd parent = openFolder(*access.volume(), parentOf(*names));
  // mkdirat also fails when the name is taken, so an existing folder is an error here;
  // moveDirectoryAtURL looks first for that reason. The mode 0777 is narrowed by the process's
  // umask.
  if (!parent || ::mkdirat(parent.get(), names->back().c_str(), 0777) != 0)
    return OvFileFail(error, OvFileErrorFailedCreateDirectory);
  if (error) *error = {};
  return true;
}

bool OvExternalStorageFileManager::fileExistsAtURL(const platform::Url& url, bool* isDirectory) {
  OvStorageAccess access(keeper_);
  if (!guard(access, nullptr)) return false;
  const auto names = namesOf(url);
  if (!names) {
    if (isDirectory) *isDirectory = false;
    return false;
  }
  // The root has no name to look up in a parent, so it is answered as an existing folder without a
  // system call.
  if (names->empty()) {
    if (isDirectory) *isDirectory = true;
    return true;
  }
  UniqueFd parent = openFolder(*access.volume(), parentOf(*names));
  struct stat status {};
  if (!parent || ::fstatat(parent.get(), names->back().c_str(), &status, AT_SYMLINK_NOFOLLOW) != 0) {
    if (isDirectory) *isDirectory = false;
    return false;
  }
  // A link or special file counts as absent, in line with what readFolder lists.
  if (!S_ISDIR(status.st_mode) && !S_ISREG(status.st_mode)) return false;
  if (isDirectory) *isDirectory = S_ISDIR(status.st_mode);
  return true;
}

bool OvExternalStorageFileManager::statAtURL(const platform::Url& url, struct stat* status) {
  OvStorageAccess access(keeper_);
  if (!guard(access, nullptr)) return false;
  const auto names = namesOf(url);
  // The root is refused, as there is no last name to look up; fileSizeAtURL therefore has no size
  // for it either.
  if (!names || names->empty()) return false;
  UniqueFd parent = openFolder(*access.volume(), parentOf(*names));
  return parent && ::fstatat(parent.get(), names->back().c_str(), status, AT_SYMLINK_NOFOLLOW) == 0;
}

std::optional<uint64_t> OvExternalStorageFileManager::fileSizeAtURL(const platform::Url& url) {
  struct stat status {};
  if (!statAtURL(url, &status) || !S_ISREG(status.st_mode)) return std::nullopt;
  return uint64_t(status.st_size);
}

bool OvExternalStorageFileManager::removeItemAtURL(const platform::Url& url, platform::Error* error) {
  {
    OvStorageAccess access(keeper_);
    // Checked here with the caller's error because fileExistsAtURL reports none: without this, a
    // closed storage would come back as a missing file. The inner block gives the gate back before
    // the helpers take it themselves.
    if (!guard(access, error)) return false;
  }
  bool isDirectory = false;
  if (!fileExistsAtURL(url, &isDirectory)) return OvFileFail(error, OvFileErrorFileNotFound);
  // The root itself cannot go; emptying the card on the way to that failure would be worse.
  if (const auto names = namesOf(url); names && names->empty()) return OvFileFail(error, OvFileErrorFailedRemoveDirectory);
  bool cancelled = false;
  const bool ok = isDirectory ? removeDirectoryAtURL(url, true, &cancelled, error)
                              : removeFileAtURL(url, true, &cancelled, error);
  if (ok && error) *error = {};
  return ok;
}

bool OvExternalStorageFileManager::removeFileAtURL(const platform::Url& url, bool cancelable, bool* cancelled,
                                                   platform::Error* error) {
  OvStorageAccess access(keeper_);
  if (!guard(access, nullptr)) return false;
  if (cancelable && delegate_ && !delegate_->externalStorageFileManagerShouldRemoveItemAtURL(*this, url)) {
    if (cancelled) *cancelled = true;
    // A refusal returns true with the file still in place, so callers must read cancelled to tell
    // it from a removal.
    return true;
  }
  const auto names = namesOf(url);
  UniqueFd parent = names && !names->empty() ? openFolder(*access.volume(), parentOf(*names)) : UniqueFd();
  if (!parent) return OvFileFail(error, OvFileErrorFailedFileOpen, "OvFileErrorFailedFileOpen=" + url.string());
  // Unlinked by name: nothing is opened for writing first, so a failed removal leaves the file whole.
  if (::unlinkat(parent.get(), names->back().c_str(), 0) != 0) return OvFileFail(error, OvFileErrorFailedRemoveDirectory);
  if (cancelled) *cancelled = false;
  return true;
}

// Empties the folder depth first, then removes it. The delegate is asked about files, not about
// folders. If a folder lists a, b, c and b is refused, a is gone while b, c and the folder remain,
// and the refusal travels up through the outer levels in the same way.
bool OvExternalStorageFileManager::removeDirectoryAtURL(const platform::Url& url, bool cancelable, bool* cancelled,
                                                        platform::Error* error) {
  const auto entries = contentsOfDirectoryAtURL(url, false, error);
  if (!entries) return false;
  for (const OvFileInfo& entry : *entries) {
    bool entryCancelled = false;
    const bool ok = entry.isDirectory ? removeDirectoryAtURL(entry.url, cancelable, &entryCancelled, error)
                                      : removeFileAtURL(entry.url, cancelable, &entryCancelled, error);
    if (!ok) return false;
    if (entryCancelled) {
      if (cancelled) *cancelled = true;
      return true;
    }
  }
  OvStorageAccess access(keeper_);
  if (!guard(access, error)) return false;
  const auto names = namesOf(url);
  UniqueFd parent = names && !names->empty() ? openFolder(*access.volume(), parentOf(*names)) : UniqueFd();
  // AT_REMOVEDIR takes an empty folder only, so an entry that the listing left out makes this fail
  // and keeps the folder.
  if (!parent || ::unlinkat(parent.get(), names->back().c_str(), AT_REMOVEDIR) != 0)
    return OvFileFail(error, OvFileErrorFailedRemoveDirectory);
  if (cancelled) *cancelled = false;
  return true;
}

bool OvExternalStorageFileManager::moveItemAtURL(const platform::Url& src, const platform::Url& dst,
                                                 platform::Error* error) {
  {
    OvStorageAccess access(keeper_);
    if (!guard(access, error)) return false;
  }
  bool isDirectory = false;
  if (!fileExistsAtURL(src, &isDirectory)) return OvFileFail(error, OvFileErrorFileNotFound);
  bool cancelled = false;
  const bool ok = isDirectory ? moveDirectoryAtURL(src, dst, &cancelled, error) : moveFileAtURL(src, dst, &cancelled, error);
  if (ok && error) *error = {};
  return ok;
}

// Works in up to two steps, folder first and name second: /a/x.txt to /b/y.txt goes through
// /b/x.txt. Each step refuses a taken name, so an existing /b/x.txt stops this move even when
// /b/y.txt is free. With the same folder and name neither step runs and the call succeeds.
bool OvExternalStorageFileManager::moveFileAtURL(const platform::Url& src, const platform::Url& dst, bool* cancelled,
                                                 platform::Error* error) {
  OvStorageAccess access(keeper_);
  if (!guard(access, nullptr)) return false;
  if (delegate_ && !delegate_->externalStorageFileManagerShouldMoveItemAtURL(*this, src, dst)) {
    if (cancelled) *cancelled = true;
    return true;
  }
  const auto from = namesOf(src);
  const auto to = namesOf(dst);
  if (!from || !to || from->empty() || to->empty()) return OvFileFail(error, OvFileErrorFailedMoveFile);
  const Names fromFolder = parentOf(*from), toFolder = parentOf(*to);
  const std::string& oldName = from->back();
  const std::string& newName = to->back();
  UniqueFd source = openFolder(*access.volume(), fromFolder);
  UniqueFd target = openFolder(*access.volume(), toFolder);
  if (fromFolder != toFolder) {
    if (!source || !target || !renameNoReplace(source.get(), oldName, target.get(), oldName))
      return OvFileFail(error, OvFileErrorFailedMoveFile,
                        "OvFileErrorFailedMoveFile=" + storagepath::join(*from) + "->" + storagepath::join(toFolder));
  }
  if (oldName != newName) {
    struct stat status {};
    if (!target || ::fstatat(target.get(), oldName.c_str(), &status, AT_SYMLINK_NOFOLLOW) != 0)
      return OvFileFail(error, OvFileErrorFailedMoveFile);
    Names before = toFolder;
    before.push_back(oldName);
    // A failed change of name leaves the file in the new folder under its old name.
    if ((checksFatNames(*access.volume()) && !storagepath::isValidFatName(newName)) ||
        !renameNoReplace(target.get(), oldName, target.get(), newName))
      return OvFileFail(error, OvFileErrorFailedRenameFile, "OvFileErrorFailedRenameFile=" + storagepath::join(before));
  }
  if (cancelled) *cancelled = false;
  return true;
}

// Builds the target folder, moves the entries one by one and then removes the source. A target
// folder that already exists is merged into, and a name clash inside it fails the move with the
// earlier entries already moved.
bool OvExternalStorageFileManager::moveDirectoryAtURL(const platform::Url& src, const platform::Url& dst,
                                                      bool* cancelled, platform::Error* error) {
  {
    OvStorageAccess access(keeper_);
    if (!guard(access, nullptr)) return false;
  }
  const auto to = namesOf(dst);
  const auto from = namesOf(src);
  if (!to || !from) return OvFileFail(error, OvFileErrorFailedMoveFile);
  // Into itself would never end.
  if (to->size() >= from->size() && std::equal(from->begin(), from->end(), to->begin()))
    return OvFileFail(error, OvFileErrorFailedMoveFile);
  bool isDirectory = false;
  if (!(fileExistsAtURL(dst, &isDirectory) && isDirectory) && !createDirectoryAtURL(dst, error)) return false;
  const auto entries = contentsOfDirectoryAtURL(src, false, error);
  if (!entries) return false;
  for (const OvFileInfo& entry : *entries) {
    Names target = *to;
    target.push_back(entry.url.lastPathComponent());
    const platform::Url targetURL = urlForPath(storagepath::join(target));
    bool entryCancelled = false;
    const bool ok = entry.isDirectory ? moveDirectoryAtURL(entry.url, targetURL, &entryCancelled, error)
                                      : moveFileAtURL(entry.url, targetURL, &entryCancelled, error);
    if (!ok) return false;
    if (entryCancelled) {
      if (cancelled) *cancelled = true;
      return true;
    }
  }
  if (cancelled) *cancelled = false;
  bool ignored = false;
  // The delegate has already been asked about the files, so this removal is not cancelable and
  // asks nothing more.
  return removeDirectoryAtURL(src, false, &ignored, error);
}

uint64_t OvExternalStorageFileManager::totalDiskSpace() {
  OvStorageAccess access(keeper_);
  struct statvfs status {};
  if (!guard(access, nullptr)) return 0;
  const UniqueFd root = access->openRoot();
  if (!root || ::fstatvfs(root.get(), &status) != 0) return 0;
  // f_blocks counts units of f_frsize, not of f_bsize. Widening to 64 bits first keeps large cards
  // from overflowing where the fields are narrower: 7,812,500 blocks of 4,096 bytes make
  // 32,000,000,000.
  return uint64_t(status.f_blocks) * status.f_frsize;
}

uint64_t OvExternalStorageFileManager::freeDiskSpace() {
  OvStorageAccess access(keeper_);
  struct statvfs status {};
  if (!guard(access, nullptr)) return 0;
  const UniqueFd root = access->openRoot();
  if (!root || ::fstatvfs(root.get(), &status) != 0) return 0;
  // f_bavail is what an unprivileged process may use; blocks reserved for the superuser are left
  // out.
  return uint64_t(status.f_bavail) * status.f_frsize;
}
