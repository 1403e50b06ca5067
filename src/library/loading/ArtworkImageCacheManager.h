// The shared artwork cache and its loader. Pictures are kept at the size they were asked for
// in two cost-limited buckets (the cost is the bitmap's bytes): bucket 0 for the files of
// storage accessories, which are dropped when a storage goes away, bucket 1 for every other
// item, which the library build empties after a change. Loads run one at a time on a queue of
// their own; a caller gets an identifier for each asynchronous load and hears of its end
// through "ArtworkImageCacheManagerDidLoadedNotification" on the main thread, whether or not
// the load produced a picture. A request for a key already queued raises that load one step
// instead of queueing it again.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <string_view>

#include "library/model/BaseMediaItem.h"
#include "platform/CostLimitedCache.h"
#include "platform/NotificationCenter.h"
#include "platform/OperationQueue.h"
// The storage notifications that drop cached artwork.
#include "storage/facade/OvFileManager.h"
#include "storage/facade/StorageFileManager.h"

inline constexpr const char* ArtworkImageCacheManagerDidLoadedNotification =
    "ArtworkImageCacheManagerDidLoadedNotification";
// The load's identifier, an unsigned 64-bit number (held in the integer's 64 bits).
inline constexpr const char* ArtworkImageCacheManagerIdentifierUserInfoKey = "ArtworkImageCacheManagerIdentifierUserInfoKey";
// True when the load brought no image but a later one may (the item's server was not reached,
// was busy or ran out of time); absent otherwise.
inline constexpr const char* ArtworkImageCacheManagerMayComeLaterUserInfoKey =
    "ArtworkImageCacheManagerMayComeLaterUserInfoKey";
// Among the notification's userObjects: the item, a std::shared_ptr<BaseMediaItem>.
inline constexpr const char* ArtworkImageCacheManagerMediaItemUserInfoKey = "ArtworkImageCacheManagerMediaItemUserInfoKey";


class ArtworkLoadOperation;

class ArtworkImageCacheManager {
 public:
  using Image = std::shared_ptr<const platform::Image>;
  using Cache = platform::CostLimitedCache<std::string, platform::Image>;

  static constexpr int64_t kStorageBucket = 0;
  static constexpr int64_t kMediaBucket = 1;
  // Bytes of bitmap each bucket holds at most.
  static constexpr uint64_t kCacheTotalCostLimit = 10'000'000;

  static ArtworkImageCacheManager& sharedManager();

  // Observes the storage notifications from its creation on.
  explicit ArtworkImageCacheManager(uint64_t totalCostLimit = kCacheTotalCostLimit);
  // Waiting loads are dropped (no notification); the one running ends first.
  ~ArtworkImageCacheManager();
  ArtworkImageCacheManager(const ArtworkImageCacheManager&) = delete;
  ArtworkImageCacheManager& operator=(const ArtworkImageCacheManager&) = delete;

  // "<bucket>-<asset URL>-<width>-<height>", the sizes with six decimals whatever the locale;
  // the item's uuid stands in for a missing or empty asset URL. Empty for an item with
  // neither, which has nothing to be known by.
  static std::string cacheKeyFromMediaItem(const BaseMediaItem& mediaItem, double width, double height);
  // The bucket named by a key: the integer value of its text before the first "-".
  static int64_t bucketOfKey(std::string_view key);

  Image cacheImageWithMediaItem(const BaseMediaItem& mediaItem, double width, double height);
  // Null for an empty key or a key of no bucket.
  Image cacheImageWithKey(const std::string& key);
  // Stores the image in the key's bucket; an image costing more than a whole bucket is not
  // kept.
  void setCacheImage(Image image, const std::string& key, uint64_t cost);

  // The cached image, or the item's artwork made on the calling thread (it may block on a
  // file or the network) and cached. No notification.
  Image syncLoadImageWithMediaItem(const BaseMediaItem& mediaItem, double width, double height);
  // Queues a load at the priority (-8 ... 8) and answers its identifier (never 0); a load of
  // the same key already queued or running, and not cancelled, is raised one step and its
  // identifier answered.
  // 0 for a null item or an empty key. Called on the main thread.
  uint64_t asyncLoadImageWithMediaItem(std::shared_ptr<BaseMediaItem> mediaItem, double width, double height,
                                       int64_t priority = platform::kOperationQueuePriorityVeryLow);

  // Sets the priority of a load still waiting in the queue: a list raises the loads of the rows
  // in sight and lowers those scrolled away. False when the load is running, done or unknown.
  bool setLoadPriority(uint64_t identifier, int64_t priority);

  // Empties a bucket.
  void reset(int64_t bucket);
  void fileManagerDidDisconnectExternalStorage(const platform::Notification& notification);

  Cache& cache(int64_t bucket) { return bucket == kStorageBucket ? storageCache_ : mediaCache_; }
  platform::OperationQueue& operationQueue() { return operationQueue_; }
  // The identifier the next new load gets.
  uint64_t identifier() const { return identifier_; }

  // The bytes of an image's bitmap: the cost it is cached with.
  static uint64_t costOfImage(const platform::Image& image) { return image.bytesPerRow() * uint64_t(image.height()); }

 private:
  Cache* bucket(int64_t number);

  Cache storageCache_;
  Cache mediaCache_;
  uint64_t identifier_ = 1;
  // The loads handed out, by identifier, to change a waiting one's priority (main thread).
  std::map<uint64_t, std::weak_ptr<ArtworkLoadOperation>> loads_;
  size_t loadsKeptAfterPrune_ = 0;
  platform::ObserverToken disconnectObserver_;
  platform::ObserverToken closeObserver_;
  // Last: destroyed first, so no load runs against caches already gone.
  platform::OperationQueue operationQueue_;
};
