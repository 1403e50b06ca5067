// A media item over a file or folder of the external card-reader storage ("storage" URLs):
// its directory entry and, for a file, the tags and stream properties read when the folder
// was listed. No source object; every value comes from the entry and its metadata.
#pragma once

#include <memory>

#include "library/metadata/OvMetaData.h"
#include "library/model/BaseMediaItem.h"
#include "storage/facade/OvFileInfo.h"

class StorageItem : public BaseMediaItem {
 public:
  static constexpr const char* kArchiveClassName = "StorageItem";

  StorageItem() = default;  // as decoded from an archive: no entry
  explicit StorageItem(OvFileInfo fileInfo, std::shared_ptr<const OvMetaData> metadata = nullptr);

  const char* archiveClassName() const override { return kArchiveClassName; }

  const std::optional<OvFileInfo>& fileInfo() const { return fileInfo_; }
  const std::shared_ptr<const OvMetaData>& metadata() const { return metadata_; }
  const std::string& directoryName() const { return directoryName_; }

  bool isLoadedMetaData() const override { return true; }
  bool isDirectory() const override;
  platform::Url assetURL() const override;
  Text title() const override;
  Text artist() const override;
  Text albumTitle() const override;
  double playbackDuration() const override;
  uint32_t samplingRate() const override;
  int32_t audioFormat() const override;
  int32_t bitCount() const override;
  bool isHighReso() const override;
  Text lyrics() const override;
  uint64_t fileSize() const override;

  // The file's cover picture, read again with pictures through the storage's byte stream.
  std::optional<platform::Image> artworkImageWithSize(double width, double height) const override;

 private:
  std::optional<OvFileInfo> fileInfo_;
  std::shared_ptr<const OvMetaData> metadata_;
  std::string directoryName_;
};
