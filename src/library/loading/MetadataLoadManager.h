// Loads the stream properties of media items one file at a time, off the main thread: each
// load is an operation on a queue of its own, in priority order among the waiting loads, and
// its record goes back to the item on the main thread (BaseMediaItem::finishLoadMetaData).
#pragma once

#include <memory>

#include "library/model/BaseMediaItem.h"
#include "platform/OperationQueue.h"

class MetadataLoadManager {
 public:
  static MetadataLoadManager& sharedManager();

  MetadataLoadManager();
  // Waiting loads are dropped; the one running ends first.
  ~MetadataLoadManager() = default;
  MetadataLoadManager(const MetadataLoadManager&) = delete;
  MetadataLoadManager& operator=(const MetadataLoadManager&) = delete;

  // Queues a load of the item's file at the priority (-8 ... 8).
  void loadMetadataOfMediaItem(std::shared_ptr<BaseMediaItem> mediaItem, int64_t priority);
  // Raises the first queued load of this very item object one step.
  void loadPriorityUpOfMediaItem(const BaseMediaItem& mediaItem);

  platform::OperationQueue& operationQueue() { return operationQueue_; }

 private:
  platform::OperationQueue operationQueue_;
};
