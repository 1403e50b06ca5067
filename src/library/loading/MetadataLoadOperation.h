// One metadata load: the stream properties of an item's file read without pictures, on the
// metadata queue's thread. It runs whether or not it was cancelled, so that every queued
// load reaches its item's completion.
#pragma once

#include <memory>

#include "library/metadata/OvMetaData.h"
#include "library/model/BaseMediaItem.h"
#include "platform/OperationQueue.h"

class MetadataLoadOperation : public platform::Operation {
 public:
  explicit MetadataLoadOperation(std::shared_ptr<BaseMediaItem> mediaItem) : mediaItem_(std::move(mediaItem)) {}

  const std::shared_ptr<BaseMediaItem>& mediaItem() const { return mediaItem_; }
  // The record read; null before the operation ran and for a missing or unreadable file.
  const std::shared_ptr<const OvMetaData>& metadata() const { return metadata_; }

  void start() override;

 private:
  std::shared_ptr<BaseMediaItem> mediaItem_;
  std::shared_ptr<const OvMetaData> metadata_;
};
