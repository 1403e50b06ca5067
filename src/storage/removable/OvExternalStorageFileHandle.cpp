/*
 * Opens files beneath the external storage's root and streams them, reads through one buffer and
 * writes straight to the file. The buffered bytes end at file offset bufferFileOffset_ and start
 * bufferSize_ before it; read, seek and setBufferSize all rely on that. Opening happens under a
 * keeper access, and later reads, writes and seeks take their own through enter and leave. A
 * replacing handle writes to a temporary file that only finish puts in place; discard, or
 * destruction without finish, removes it.
 */
#include "storage/removable/OvExternalStorageFileHandle.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <new>

#include "engine/io/OvByteStream.h"
#include "storage/removable/OvExternalStorageFileManager.h"
#include "storage/removable/StoragePath.h"

std::shared_ptr<OvExternalStorageFileHandle> OvExternalStorageFileHandle::initWithContentsOfURL(
    const platform::Url& url, int32_t mode, OvExternalStorageFileManagerInitializer& keeper) {
  if (!OvExternalStorageFileManager::isExternalStorageAtURL(url)) return nullptr;
  const auto names = storagepath::components(url.path());
  // An empty list has no last name to open, and names->back() below needs one.
  if (!names || names->empty()) return nullptr;
  OvStorageAccess access(keeper);
  if (!access) return nullptr;
  const OvOpenVolume& volume = *access.volume();
  const bool writes = mode == kOvFileModeWrite || mode == kOvFileModeAppend;
  const int64_t fileSystem = volume.volume().fileSystem;
  if (writes && (fileSystem == 1 || fileSystem == 2) && !storagepath::isValidFatName(names->back())) return nullptr;
  const std::vector<std::string> parent(names->begin(), names->end() - 1);
  const UniqueFd root = volume.openRoot();
  if (!root) return nullptr;
  // O_PATH is enough because the descriptor only serves as the base for openat and, in a writing
  // handle, for unlinkat.
  UniqueFd folder(storagepath::openBeneath(root.get(), parent, O_PATH | O_DIRECTORY));
  if (!folder) return nullptr;
  int flags = O_RDONLY;
  if (mode == kOvFileModeWrite) flags = O_WRONLY | O_CREAT | O_TRUNC;
  else if (mode == kOvFileModeAppend) flags = O_WRONLY | O_CREAT | O_APPEND;
  // O_NOFOLLOW makes the open fail when the last name is a symbolic link. O_NONBLOCK keeps it from
  // waiting on a pipe that has no writer, and is cleared again below once fstat has shown a
  // regular file.
  UniqueFd file(::openat(folder.get(), names->back().c_str(), flags | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK, 0666));
  if (!file) return nullptr;
  struct stat status {};
  if (::fstat(file.get(), &status) != 0 || !S_ISREG(status.st_mode)) return nullptr;
  ::fcntl(file.get(), F_SETFL, ::fcntl(file.get(), F_GETFL) & ~O_NONBLOCK);
  // Only a writing handle keeps the folder, so discard on a reading one removes nothing.
  auto handle = std::shared_ptr<OvExternalStorageFileHandle>(new (std::nothrow) OvExternalStorageFileHandle(
      keeper, access.volume(), std::move(file), writes ? std::move(folder) : UniqueFd(), names->back(),
      uint64_t(status.st_size)));
  if (!handle || !handle->buffer_) return nullptr;
  // The buffer is empty, so its end has to sit at the position too: for a 500-byte file both
  // become 500, and tell answers 500 before the first write.
  if (mode == kOvFileModeAppend) handle->pos_ = handle->bufferFileOffset_ = handle->fileSize_;
  return handle;
}

std::shared_ptr<OvExternalStorageFileHandle> OvExternalStorageFileHandle::initReplacingContentsOfURL(
    const platform::Url& url, OvExternalStorageFileManagerInitializer& keeper) {
  if (!OvExternalStorageFileManager::isExternalStorageAtURL(url)) return nullptr;
  const auto names = storagepath::components(url.path());
  if (!names || names->empty()) return nullptr;
  OvStorageAccess access(keeper);
  if (!access) return nullptr;
  const OvOpenVolume& volume = *access.volume();
  const int64_t fileSystem = volume.volume().fileSystem;
  if ((fileSystem == 1 || fileSystem == 2) && !storagepath::isValidFatName(names->back())) return nullptr;
  const std::vector<std::string> parent(names->begin(), names->end() - 1);
  const UniqueFd root = volume.openRoot();
  if (!root) return nullptr;
  UniqueFd folder(storagepath::openBeneath(root.get(), parent, O_PATH | O_DIRECTORY));
  if (!folder) return nullptr;
  // Only a plain file is ever replaced (a link or a folder of that name stays).
  struct stat status {};
  if (::fstatat(folder.get(), names->back().c_str(), &status, AT_SYMLINK_NOFOLLOW) == 0 && !S_ISREG(status.st_mode))
    return nullptr;
  std::string temporary;
  stagedname::Claim claim;
  UniqueFd file(storagepath::createTemporaryBeside(folder.get(), &temporary, &claim));
  if (!file) return nullptr;
  auto handle = std::shared_ptr<OvExternalStorageFileHandle>(new (std::nothrow) OvExternalStorageFileHandle(
      keeper, access.volume(), std::move(file), std::move(folder), temporary, 0));
  if (!handle || !handle->buffer_) return nullptr;
  // A non-empty replaces_ is what marks the handle as replacing. From here name_ is the temporary
  // file's name and replaces_ the target's.
  handle->replaces_ = names->back();
  handle->claim_ = std::move(claim);
  return handle;
}

OvExternalStorageFileHandle::OvExternalStorageFileHandle(OvExternalStorageFileManagerInitializer& keeper,
                                                         std::shared_ptr<const OvOpenVolume> volume, UniqueFd file,
                                                         UniqueFd folder, std::string name, uint64_t size)
    : keeper_(keeper),
      volume_(std::move(volume)),
      fd_(std::move(file)),
      folder_(std::move(folder)),
      name_(std::move(name)),
      fileSize_(size),
      buffer_(new (std::nothrow) uint8_t[kReadAheadBytes]) {}

OvExternalStorageFileHandle::~OvExternalStorageFileHandle() {
  // A replacing write never finished leaves no file of its own behind.
  if (!replaces_.empty()) discard();
  close();
}

// A true answer needs one leave after it, with blocking_ unchanged in between, or the keeper's
// count goes wrong. With blocking_ off, neither call touches the count.
bool OvExternalStorageFileHandle::enter() {
  if (!blocking_) return true;
  return keeper_.incrementAccessCount();
}

void OvExternalStorageFileHandle::leave() {
  if (blocking_) keeper_.decrementAccessCount();
}

void OvExternalStorageFileHandle::close() {
  // Some write errors surface only when the descriptor is closed, so the result goes into
  // writeFailed_, which finish reads after calling close. A second close finds no descriptor and
  // skips this.
  if (fd_ && fd_.reset() != 0) writeFailed_ = true;
  folder_.reset();
  pos_ = 0;
  buffer_.reset();
  bufferSize_ = bufferPos_ = bufferFileOffset_ = 0;
}

uint64_t OvExternalStorageFileHandle::read(uint64_t count, void* buffer) {
  if (!fd_ || !buffer_) return 0;
  auto* out = static_cast<uint8_t*>(buffer);
  // Serves what is left in the buffer first. With 2 MiB buffered and 1.5 MiB of it consumed, a 1
  // MiB read takes 0.5 MiB here and 0.5 MiB from the next full fill, which leaves bufferPos_ at
  // 0.5 MiB.
  uint64_t delivered = std::min(count, bufferSize_ - bufferPos_);
  std::memcpy(out, buffer_.get() + bufferPos_, delivered);
  bufferPos_ += delivered;
  while (delivered < count) {
    if (!enter()) {
      bufferSize_ = bufferPos_ = 0;
      break;
    }
    ssize_t got;
    do {
      // pread takes its offset from bufferFileOffset_ and leaves the descriptor's own position
      // alone. A call interrupted by a signal is repeated.
      got = ::pread(fd_.get(), buffer_.get(), bufferAllocateSize_, off_t(bufferFileOffset_));
    } while (got < 0 && errno == EINTR);
    leave();
    ++readCalls_;
    // Bytes delivered before the error are still returned. The emptied buffer makes the next read
    // try again from the same offset.
    if (got < 0) {
      bufferSize_ = bufferPos_ = 0;
      break;
    }
    bufferSize_ = uint64_t(got);
    bufferFileOffset_ += bufferSize_;
    bufferPos_ = 0;
    // Only an empty fill means the end of the file; after a short one the loop goes on.
    if (bufferSize_ == 0) break;
    const uint64_t take = std::min(bufferSize_, count - delivered);
    std::memcpy(out + delivered, buffer_.get(), take);
    bufferPos_ = take;
    delivered += take;
  }
  pos_ += delivered;
  return delivered;
}

uint64_t OvExternalStorageFileHandle::write(uint64_t count, const void* buffer) {
  if (!fd_ || writeFailed_) return 0;
  // A lost mount is final for this handle: writeFailed_ stays set, so later writes return 0 at the
  // check above even if the volume comes back.
  if (!volume_->isStillMounted()) {
    detached_ = writeFailed_ = true;
    return 0;
  }
  if (!enter()) return 0;
  const auto* in = static_cast<const uint8_t*>(buffer);
  uint64_t written = 0;
  while (written < count) {
    const ssize_t n = ::write(fd_.get(), in + written, count - written);
    if (n < 0 && errno == EINTR) continue;
    // One call may take only part of the bytes, so the loop advances by what was accepted. An
    // error or a zero ends writing for good, but the part already written still counts in pos_ and
    // in the result.
    if (n <= 0) {
      writeFailed_ = true;
      break;
    }
    written += uint64_t(n);
  }
  leave();
  pos_ += written;
  fileSize_ = std::max(fileSize_, pos_);
  return written;
}

uint64_t OvExternalStorageFileHandle::seek(int64_t offset, int32_t origin) {
  if (!fd_) return kOvFileFailed;
  int64_t target = offset;
  if (origin == kOvFileSeekCurrent) target = int64_t(pos_) + offset;
  else if (origin == kOvFileSeekEnd) target = int64_t(fileSize_) + offset;
  else if (origin != kOvFileSeekSet) target = 0;
  // Keeps the target inside the file: with a size of 1000, an offset of 50 from the end lands on
  // 1000 and one of -2000 on 0. An unknown origin goes to the start.
  target = std::clamp<int64_t>(target, 0, int64_t(fileSize_));
  const uint64_t bufferStart = bufferFileOffset_ - bufferSize_;
  // With bufferFileOffset_ at 4 MiB and 2 MiB buffered, the buffer starts at 2 MiB, so a target of
  // 3 MiB only sets bufferPos_ to 1 MiB. A target of exactly 4 MiB is outside and takes the longer
  // way.
  if (bufferSize_ > 0 && uint64_t(target) >= bufferStart && uint64_t(target) < bufferFileOffset_) {
    pos_ = uint64_t(target);
    bufferPos_ = pos_ - bufferStart;
    return 0;
  }
  if (!enter()) {
    pos_ = 0;
    bufferSize_ = bufferPos_ = 0;
    return kOvFileFailed;
  }
  // Writes follow the descriptor's position and reads follow bufferFileOffset_, so both are moved
  // to the target.
  const off_t at = ::lseek(fd_.get(), off_t(target), SEEK_SET);
  leave();
  if (at < 0) return kOvFileFailed;
  pos_ = uint64_t(at);
  bufferSize_ = bufferPos_ = 0;
  bufferFileOffset_ = pos_;
  return 0;
}

bool OvExternalStorageFileHandle::setBufferSize(uint64_t bytes) {
  if (bytes == 0) return false;
  std::unique_ptr<uint8_t[]> buffer(new (std::nothrow) uint8_t[bytes]);
  // Nothing has changed yet, so a failed allocation leaves the old buffer and position usable.
  if (!buffer) return false;
  // The unread part of the old buffer is read again from where the caller stands.
  bufferFileOffset_ = pos_;
  buffer_ = std::move(buffer);
  bufferAllocateSize_ = bytes;
  bufferSize_ = bufferPos_ = 0;
  return true;
}

bool OvExternalStorageFileHandle::finish() {
  const bool wasOpen = bool(fd_);
  if (replaces_.empty()) {
    close();
    return wasOpen && !writeFailed_;
  }
  // The data is forced out before the file takes the target's name, so that name does not come to
  // stand for contents still waiting in memory.
  if (wasOpen && !writeFailed_ && ::fsync(fd_.get()) != 0) writeFailed_ = true;
  // Taken out first because close resets folder_, and the folder is still needed to swap the entry
  // or unlink the temporary file.
  UniqueFd folder = std::move(folder_);
  close();
  bool ok = wasOpen && !writeFailed_ && folder;
  if (ok && !volume_->isStillMounted()) detached_ = true, ok = false;
  if (ok) ok = storagepath::replaceEntry(folder.get(), name_, replaces_);
  if (!ok && folder) ::unlinkat(folder.get(), name_.c_str(), 0);
  // Keeps the destructor from calling discard on a finished handle.
  replaces_.clear();
  return ok;
}

// Removes whatever name_ stands for: the temporary file of a replacing handle, but the target
// itself after a plain write or append. Once finish has run, folder_ is empty and nothing is
// removed.
void OvExternalStorageFileHandle::discard() {
  UniqueFd folder = std::move(folder_);
  close();
  replaces_.clear();
  // Through the folder held since the open: works even after the volume was detached.
  if (folder) ::unlinkat(folder.get(), name_.c_str(), 0);
}

namespace {

class ExternalStorageByteStreams final : public OvByteStreamScheme {
 public:
  explicit ExternalStorageByteStreams(OvExternalStorageFileManagerInitializer& keeper) : keeper_(keeper) {}
  OvFileRef open(const platform::Url& url, int32_t mode) override {
    return OvExternalStorageFileHandle::initWithContentsOfURL(url, mode, keeper_);
  }

 private:
  OvExternalStorageFileManagerInitializer& keeper_;
};

}  // namespace

// Opens through this scheme are plain ones; a replacing handle comes only from calling
// initReplacingContentsOfURL directly. The scheme object keeps a reference to the keeper, which
// must therefore live as long as URLs can be opened through it.
void OvRegisterExternalStorageByteStreams(OvExternalStorageFileManagerInitializer& keeper) {
  OvRegisterByteStreamScheme(OvExternalStorageFileManager::kScheme, std::make_shared<ExternalStorageByteStreams>(keeper));
}
