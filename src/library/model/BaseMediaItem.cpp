/*
 * Fills an item's stream properties on demand and shrinks its artwork. A load request is answered
 * from the item's own flag, then from the metadata cache, and only then by queueing the item with
 * the load manager. The finished load comes back through finishLoadMetaData, which updates the
 * item and the cache before it notifies observers.
 */
#include "library/model/BaseMediaItem.h"

#include "library/loading/MetadataCacheManager.h"
#include "library/loading/MetadataLoadManager.h"
#include "library/metadata/OvMetaData.h"
#include "library/util/OVUtility.h"
#include "platform/NotificationCenter.h"
#include "platform/Uuid.h"

BaseMediaItem::BaseMediaItem(std::any data, std::any songData)
    : uuid_(platform::newUUIDString()), data_(std::move(data)), songData_(std::move(songData)) {}

void BaseMediaItem::updateMetadata(const OvMetaData& metadata) {
  samplingRate_ = metadata.samplingRate();
  audioFormat_ = metadata.audioFormat();
  channels_ = metadata.channels();
  // For a format code outside 0 to 6, bitCount_ keeps its former value.
  if (audioFormat_ >= 0 && audioFormat_ <= 6) {
    // AAC and MP3 decode to 16 bits whatever the reader reported.
    bitCount_ = (audioFormat_ == 3 || audioFormat_ == 4) ? 16 : metadata.bitCount();
  }
  isHighReso_ = OVUtility::isHighResoWithSamplingRate(metadata.samplingRate(), metadata.bitCount());
}

uint64_t BaseMediaItem::quickLoadMetaData() { return loadMetaDataWithPriority(platform::kOperationQueuePriorityVeryHigh); }

uint64_t BaseMediaItem::loadMetaData() { return loadMetaDataWithPriority(platform::kOperationQueuePriorityVeryLow); }

uint64_t BaseMediaItem::loadMetaDataWithPriority(int64_t priority) {
  if (isLoadedMetaData()) return 0;
  if (const auto cached = MetadataCacheManager::sharedManager().metadataForAssetURL(assetURL())) {
    updateMetadata(*cached);
    setIsLoadedMetaData(true);
    return 0;
  }
  // A nonzero identifier marks an item that was queued before, so it is raised and not queued
  // twice.
  if (identifier_ != 0) {
    MetadataLoadManager::sharedManager().loadPriorityUpOfMediaItem(*this);
    return identifier_;
  }
  // Checked before an identifier is taken, so an item that cannot be queued keeps 0.
  std::shared_ptr<BaseMediaItem> self = weak_from_this().lock();
  if (!self) return 0;
  // Touched on the main thread only; 0 is never issued.
  static uint64_t nextIdentifier = 1;
  identifier_ = nextIdentifier;
  nextIdentifier = nextIdentifier == UINT64_MAX ? 1 : nextIdentifier + 1;
  MetadataLoadManager::sharedManager().loadMetadataOfMediaItem(std::move(self), priority);
  return identifier_;
}

void BaseMediaItem::finishLoadMetaData(std::shared_ptr<const OvMetaData> metadata) {
  // Set for a failed read too, so later load requests answer 0 and do not read the file again.
  setIsLoadedMetaData(true);
  if (metadata) {
    updateMetadata(*metadata);
    MetadataCacheManager::sharedManager().setMetadata(metadata, assetURL());
  } else {
    // An unreadable file: what an empty record gives.
    samplingRate_ = 0;
    audioFormat_ = 0;
    channels_ = 0;
    bitCount_ = 0;
    isHighReso_ = false;
  }
  platform::NotificationCenter::defaultCenter().post(BaseMediaItemDidLoadedMetaDataNotification, this,
                                                     {{BaseMediaItemIdentifierUserInfoKey, identifier_}});
}

std::optional<platform::Image> BaseMediaItem::resizeArtworkImage(std::optional<platform::Image> image,
                                                                 double width, double height) {
  if (!image) return std::nullopt;
  // One side too large is enough: for a 300x300 box, 600x200 is scaled and 200x200 is returned as
  // it is.
  if (!(width < image->width() || height < image->height())) return image;
  return std::move(*image).scaledToFit(width, height);
}
