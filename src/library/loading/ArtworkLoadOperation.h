// One artwork load: an item's artwork made at a size on the artwork queue's thread and kept
// in the artwork cache under the load's key. A load cancelled before it started makes
// nothing and is never reported as completed.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>

#include "library/model/BaseMediaItem.h"
#include "platform/OperationQueue.h"

class ArtworkImageCacheManager;

class ArtworkLoadOperation : public platform::Operation {
 public:
  // `cache` receives the image; it outlives the operation (it owns the queue that runs it).
  ArtworkLoadOperation(std::shared_ptr<BaseMediaItem> mediaItem, double width, double height, uint64_t identifier,
                       std::string key, ArtworkImageCacheManager& cache)
      : mediaItem_(std::move(mediaItem)),
        width_(width),
        height_(height),
        identifier_(identifier),
        key_(std::move(key)),
        cache_(cache) {}

  const std::shared_ptr<BaseMediaItem>& mediaItem() const { return mediaItem_; }
  double width() const { return width_; }
  double height() const { return height_; }
  uint64_t identifier() const { return identifier_; }
  const std::string& key() const { return key_; }
  // The load ran to its end (with or without an image).
  bool isCompleted() const { return completed_.load(); }
  // It ended without an image that a later load may still bring (the item's server was not
  // reached, was busy or ran out of time).
  bool mayComeLater() const { return mayComeLater_.load(); }

  void start() override;

 private:
  std::shared_ptr<BaseMediaItem> mediaItem_;
  double width_;
  double height_;
  uint64_t identifier_;
  std::string key_;
  ArtworkImageCacheManager& cache_;
  std::atomic<bool> completed_{false};
  std::atomic<bool> mayComeLater_{false};
};
