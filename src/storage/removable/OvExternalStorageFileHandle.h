// A byte stream on one file of the external storage, as the byte-stream API hands it out for
// "storage" URLs: reads come from a 2 MiB read-ahead buffer (one file-system read per 2 MiB,
// and a seek inside the buffered range costs no call), and every call goes through the
// keeper's access gate, so once the storage is closed the handle fails softly: reads and writes
// give 0 bytes, seeks fail. Writes are refused once the volume is no longer mounted where it
// was, so a copy onto a pulled card stops instead of filling a detached file system.
#pragma once

#include <memory>
#include <string>

#include "platform/Url.h"
#include "storage/facade/OvWriteStream.h"
#include "storage/facade/StagedName.h"
#include "storage/removable/OvExternalStorageFileManagerInitializer.h"

class OvExternalStorageFileHandle final : public OvWriteStream {
 public:
  static constexpr uint64_t kReadAheadBytes = uint64_t(2) << 20;

  // Mode 0 read, 1 write (creates or truncates), 2 append; null when the storage is closed, the
  // path leaves the volume, the name is not one FAT takes (when creating) or the open fails.
  static std::shared_ptr<OvExternalStorageFileHandle> initWithContentsOfURL(
      const platform::Url& url, int32_t mode,
      OvExternalStorageFileManagerInitializer& keeper = OvExternalStorageFileManagerInitializer::sharedInitializer());

  // A copy's destination: the bytes go to a new file beside the named one, which takes the name
  // only in finish(), once it is whole; until then, and when the copy fails, a file that had the
  // name stays as it was. Null as for a write.
  static std::shared_ptr<OvExternalStorageFileHandle> initReplacingContentsOfURL(
      const platform::Url& url,
      OvExternalStorageFileManagerInitializer& keeper = OvExternalStorageFileManagerInitializer::sharedInitializer());
  ~OvExternalStorageFileHandle() override;

  void close() override;
  uint64_t read(uint64_t count, void* buffer) override;
  uint64_t write(uint64_t count, const void* buffer) override;
  uint64_t tell() override { return pos_; }
  uint64_t seek(int64_t offset, int32_t origin) override;
  uint64_t fileSize() override { return fileSize_; }
  bool setBufferSize(uint64_t bytes) override;
  bool setBlockingMode(bool blocking) override {
    blocking_ = blocking;
    return true;
  }
  bool finish() override;
  void discard() override;

  // Whether the volume went away under a write of this handle.
  bool volumeWasDetached() const { return detached_; }
  // File-system reads made so far (each fills the read-ahead buffer once).
  uint64_t readCalls() const { return readCalls_; }

 private:
  OvExternalStorageFileHandle(OvExternalStorageFileManagerInitializer& keeper, std::shared_ptr<const OvOpenVolume> volume,
                              UniqueFd file, UniqueFd folder, std::string name, uint64_t size);
  // The gate for one call, or null (a closed storage) when the handle keeps to it.
  bool enter();
  void leave();

  OvExternalStorageFileManagerInitializer& keeper_;
  std::shared_ptr<const OvOpenVolume> volume_;
  UniqueFd fd_;
  UniqueFd folder_;  // where a file made by this handle lies, to take it back
  std::string name_;
  std::string replaces_;  // the name the written file takes in finish(); empty for a plain write
  stagedname::Claim claim_;  // the written file's own name while it has it
  uint64_t pos_ = 0;
  uint64_t fileSize_ = 0;
  std::unique_ptr<uint8_t[]> buffer_;
  uint64_t bufferSize_ = 0;
  uint64_t bufferAllocateSize_ = kReadAheadBytes;
  uint64_t bufferPos_ = 0;
  uint64_t bufferFileOffset_ = 0;
  bool blocking_ = true;
  bool writeFailed_ = false;
  bool detached_ = false;
  uint64_t readCalls_ = 0;
};

// Hands out these handles for "storage" URLs through the byte-stream API (the engine's reads
// of music on the card), on the given keeper.
void OvRegisterExternalStorageByteStreams(OvExternalStorageFileManagerInitializer& keeper);
