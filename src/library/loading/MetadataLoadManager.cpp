#include "library/loading/MetadataLoadManager.h"

#include "library/loading/MetadataLoadOperation.h"
#include "platform/MainQueue.h"

MetadataLoadManager& MetadataLoadManager::sharedManager() {
  static MetadataLoadManager manager;
  return manager;
}

MetadataLoadManager::MetadataLoadManager() : operationQueue_("MetadataLoad") {}

void MetadataLoadManager::loadMetadataOfMediaItem(std::shared_ptr<BaseMediaItem> mediaItem, int64_t priority) {
  if (!mediaItem) return;
  auto operation = std::make_shared<MetadataLoadOperation>(std::move(mediaItem));
  operation->setQueuePriority(priority);
  // The operation is kept by the queue until it has finished; the block holds it only weakly
  // so that the two do not keep each other alive.
  operation->setCompletionBlock([weak = std::weak_ptr<MetadataLoadOperation>(operation)] {
    const auto finished = weak.lock();
    if (!finished || !finished->isFinished()) return;
    platform::MainQueue::async([item = finished->mediaItem(), metadata = finished->metadata()] {
      item->finishLoadMetaData(metadata);
    });
  });
  operationQueue_.addOperation(std::move(operation));
}

void MetadataLoadManager::loadPriorityUpOfMediaItem(const BaseMediaItem& mediaItem) {
  operationQueue_.raisePriority([&](const platform::Operation& operation) {
    const auto* load = dynamic_cast<const MetadataLoadOperation*>(&operation);
    return load && load->mediaItem().get() == &mediaItem;
  });
}
