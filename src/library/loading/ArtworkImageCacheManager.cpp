/*
 * Answers artwork requests from two in-memory buckets and makes what is missing, either on the
 * calling thread or through a queued load. A key built from the item and the size ties the steps
 * together: its leading number picks the bucket, and its whole text finds both a cached picture
 * and a load already queued. The asynchronous call does not look in the cache, so a caller that
 * wants a cached picture asks for it first. By the time an ended load is announced, its picture
 * has already been offered to the cache.
 */
#include "library/loading/ArtworkImageCacheManager.h"

#include <charconv>

#include "library/loading/ArtworkLoadOperation.h"
#include "library/model/StorageItem.h"
#include "platform/MainQueue.h"

namespace {

// "%f": six decimals, with a point whatever the process's locale.
void appendFixed(std::string& out, double value) {
  // The largest double has 309 digits before the point; with a sign, the point and six decimals
  // that makes 317 characters, so it fits.
  char text[400];
  const auto result = std::to_chars(text, text + sizeof text, value, std::chars_format::fixed, 6);
  out.append(text, result.ec == std::errc() ? result.ptr : text);
}

}  // namespace

ArtworkImageCacheManager& ArtworkImageCacheManager::sharedManager() {
  static ArtworkImageCacheManager manager;
  return manager;
}

// The limit applies to each bucket by itself, so the two together may hold twice as much.
ArtworkImageCacheManager::ArtworkImageCacheManager(uint64_t totalCostLimit)
    : storageCache_(totalCostLimit), mediaCache_(totalCostLimit), operationQueue_("ArtworkLoad") {
  auto& center = platform::NotificationCenter::defaultCenter();
  const auto handler = [this](const platform::Notification& n) { fileManagerDidDisconnectExternalStorage(n); };
  disconnectObserver_ = center.addObserver(OvFileManagerDidDisconnectExternalStorageNotification, nullptr, handler);
  closeObserver_ = center.addObserver(StorageFileManagerDidCloseStorageNotification, nullptr, handler);
}

ArtworkImageCacheManager::~ArtworkImageCacheManager() { operationQueue_.cancelAllOperations(); }

std::string ArtworkImageCacheManager::cacheKeyFromMediaItem(const BaseMediaItem& mediaItem, double width,
                                                            double height) {
  const bool onStorage = dynamic_cast<const StorageItem*>(&mediaItem) != nullptr;
  const platform::Url url = mediaItem.assetURL();
  const std::string& name = url.isValid() && !url.string().empty() ? url.string() : mediaItem.uuid();
  if (name.empty()) return {};
  // A media item known by the uuid "ab-1", asked for at 50 by 60, gets
  // "1-ab-1-50.000000-60.000000". Dashes inside the name do no harm, since only the text before
  // the first one is read back.
  std::string key = std::to_string(onStorage ? kStorageBucket : kMediaBucket);
  key += '-';
  key += name;
  key += '-';
  appendFixed(key, width);
  key += '-';
  appendFixed(key, height);
  return key;
}

int64_t ArtworkImageCacheManager::bucketOfKey(std::string_view key) {
  const std::string_view head = key.substr(0, key.find('-'));
  // The leading integer, as a text's integer value reads it: spaces, a sign, digits.
  size_t at = head.find_first_not_of(" \t\n");
  if (at == std::string_view::npos) return 0;
  // from_chars takes no plus sign, so it is stepped over here; with no digits after it, value
  // stays 0.
  if (head[at] == '+') ++at;
  int64_t value = 0;
  std::from_chars(head.data() + at, head.data() + head.size(), value);
  return value;
}

// Null for a number that names no bucket, whereas cache() in the header answers the media bucket
// for anything but 0.
ArtworkImageCacheManager::Cache* ArtworkImageCacheManager::bucket(int64_t number) {
  if (number == kStorageBucket) return &storageCache_;
  if (number == kMediaBucket) return &mediaCache_;
  return nullptr;
}

ArtworkImageCacheManager::Image ArtworkImageCacheManager::cacheImageWithMediaItem(const BaseMediaItem& mediaItem,
                                                                                  double width, double height) {
  return cacheImageWithKey(cacheKeyFromMediaItem(mediaItem, width, height));
}

ArtworkImageCacheManager::Image ArtworkImageCacheManager::cacheImageWithKey(const std::string& key) {
  if (key.empty()) return nullptr;
  Cache* cache = bucket(bucketOfKey(key));
  return cache ? cache->objectForKey(key) : nullptr;
}

void ArtworkImageCacheManager::setCacheImage(Image image, const std::string& key, uint64_t cost) {
  if (!image || key.empty()) return;
  if (Cache* cache = bucket(bucketOfKey(key))) cache->setObject(key, std::move(image), cost);
}

ArtworkImageCacheManager::Image ArtworkImageCacheManager::syncLoadImageWithMediaItem(const BaseMediaItem& mediaItem,
                                                                                     double width, double height) {
  const std::string key = cacheKeyFromMediaItem(mediaItem, width, height);
  if (key.empty()) return nullptr;
  if (Image cached = cacheImageWithKey(key)) return cached;
  std::optional<platform::Image> made;
  try {
    made = mediaItem.artworkImageWithSize(width, height);
  } catch (...) {
    // A failure leaves nothing in the cache, so the next request tries the item again.
    return nullptr;
  }
  if (!made) return nullptr;
  // Taken before the image is moved from. A bitmap of 600 rows at 2,400 bytes each costs
  // 1,440,000, so six of them fit the default limit and a seventh does not.
  const uint64_t cost = costOfImage(*made);
  auto image = std::make_shared<const platform::Image>(std::move(*made));
  setCacheImage(image, key, cost);
  return image;
}

uint64_t ArtworkImageCacheManager::asyncLoadImageWithMediaItem(std::shared_ptr<BaseMediaItem> mediaItem, double width,
                                                               double height, int64_t priority) {
  if (!mediaItem) return 0;
  std::string key = cacheKeyFromMediaItem(*mediaItem, width, height);
  if (key.empty()) return 0;
  // A cancelled load tells nothing when it ends, so it does not answer for the key.
  const auto queued = operationQueue_.raisePriority(key, [&](const platform::Operation& operation) {
    const auto* load = dynamic_cast<const ArtworkLoadOperation*>(&operation);
    return load && !load->isCancelled() && load->key() == key;
  });
  if (queued) return static_cast<const ArtworkLoadOperation&>(*queued).identifier();

  const uint64_t identifier = identifier_;
  // Wraps to 1 rather than 0, because 0 tells the caller that no load was queued.
  identifier_ = identifier_ == UINT64_MAX ? 1 : identifier_ + 1;
  auto operation = std::make_shared<ArtworkLoadOperation>(std::move(mediaItem), width, height, identifier,
                                                          std::move(key), *this);
  operation->setQueuePriority(priority);
  // The same text that raisePriority is given above, so a later request for this picture can find
  // the load.
  operation->setQueueKey(operation->key());
  // The block is held by the operation itself, so a strong pointer here would keep the load alive
  // in a cycle. The sender is passed on only as an address.
  operation->setCompletionBlock([weak = std::weak_ptr<ArtworkLoadOperation>(operation), sender = (const void*)this] {
    const auto done = weak.lock();
    if (!done || !done->isCompleted()) return;  // cancelled before it started: nothing to tell
    // Capturing the strong pointer keeps the load alive until the main queue has read its results.
    platform::MainQueue::async([done, sender] {
      // A load cancelled on the main thread while its news was on the way is not reported.
      if (done->isCancelled()) return;
      platform::Dictionary userInfo{{ArtworkImageCacheManagerIdentifierUserInfoKey, done->identifier()}};
      if (done->mayComeLater()) userInfo.emplace(ArtworkImageCacheManagerMayComeLaterUserInfoKey, true);
      platform::UserObjects objects;
      if (done->mediaItem()) objects.emplace(ArtworkImageCacheManagerMediaItemUserInfoKey, done->mediaItem());
      platform::NotificationCenter::defaultCenter().post(ArtworkImageCacheManagerDidLoadedNotification, sender,
                                                         std::move(userInfo), std::move(objects));
    });
  });
  // Loads that ended are forgotten now and then, so the map stays about as long as the queue.
  if (loads_.size() >= 2 * loadsKeptAfterPrune_ + 64) {
    std::erase_if(loads_, [](const auto& entry) {
      const auto load = entry.second.lock();
      return !load || load->isFinished();
    });
    loadsKeptAfterPrune_ = loads_.size();
  }
  // Recorded first, since the next line gives the pointer away.
  loads_[identifier] = operation;
  operationQueue_.addOperation(std::move(operation));
  return identifier;
}

bool ArtworkImageCacheManager::setLoadPriority(uint64_t identifier, int64_t priority) {
  auto it = loads_.find(identifier);
  if (it == loads_.end()) return false;
  const auto load = it->second.lock();
  if (!load || load->isExecuting() || load->isFinished()) {
    // Once a load has started, its priority has no more effect, so the entry is dropped.
    loads_.erase(it);
    return false;
  }
  load->setQueuePriority(priority);
  return true;
}

void ArtworkImageCacheManager::reset(int64_t bucket) {
  // The parameter hides the method of the same name, hence the explicit this.
  if (Cache* cache = this->bucket(bucket)) cache->removeAllObjects();
}

// Serves both storage notifications and ignores which storage went away: the whole storage bucket
// is emptied, while the media bucket stays.
void ArtworkImageCacheManager::fileManagerDidDisconnectExternalStorage(const platform::Notification&) {
  reset(kStorageBucket);
}
