// The artwork cache and loader: keys and buckets, loads that end on the main queue with the
// load's identifier and item, a repeated request that raises the queued load instead of
// queueing a second, cancelled loads that post nothing, buckets within their cost limit,
// the storage bucket emptied when a storage goes away, and a stalled server that cannot hold
// the queue. Orderings are forced by suspending the queue or by gates, never by time.
#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <vector>

#include "fakes/FakeHttpServer.h"
#include "library/loading/ArtworkImageCacheManager.h"
#include "library/loading/ArtworkLoadOperation.h"
#include "library/model/ImageCacheItem.h"
#include "library/model/MediaItemTestSupport.h"
#include "library/model/NASObjectItem.h"
#include "library/model/RemoteImageFetch.h"
#include "library/model/SpotifySongListModel.h"
#include "library/model/StorageItem.h"
#include "library/model/WirelessStorageItem.h"
#include "platform/MainQueue.h"
#include "platform/RunLoop.h"

namespace {

using namespace std::chrono_literals;

std::optional<platform::Image> pictureOf(uint32_t width, uint32_t height) {
  return platform::Image::fromPixels(width, height, platform::Data(size_t(width) * height * 4, 0x40));
}

std::shared_ptr<const platform::Image> sharedPicture(uint32_t width, uint32_t height) {
  return std::make_shared<const platform::Image>(std::move(*pictureOf(width, height)));
}

// An item whose artwork is a plain picture of a given size (none for 0), made as often as
// asked and counted.
class PictureItem : public BaseMediaItem {
 public:
  PictureItem(std::string url, uint32_t width, uint32_t height)
      : BaseMediaItem(std::any()), width_(width), height_(height) {
    if (!url.empty()) setAssetURL(platform::Url::parse(url));
  }
  std::optional<platform::Image> artworkImageWithSize(double width, double height) const override {
    ++made;
    if (width_ == 0) return std::nullopt;
    return resizeArtworkImage(pictureOf(width_, height_), width, height);
  }
  mutable std::atomic<int> made{0};

 private:
  uint32_t width_, height_;
};

struct Loaded {
  uint64_t identifier;
  std::shared_ptr<BaseMediaItem> item;
  bool onMainThread;
};

class ArtworkLoadingTest : public testing::Test {
 protected:
  void SetUp() override {
    token_ = platform::NotificationCenter::defaultCenter().addObserver(
        ArtworkImageCacheManagerDidLoadedNotification, &manager, [this](const platform::Notification& n) {
          std::shared_ptr<BaseMediaItem> item;
          if (const auto found = n.userObjects.find(ArtworkImageCacheManagerMediaItemUserInfoKey);
              found != n.userObjects.end())
            item = std::any_cast<std::shared_ptr<BaseMediaItem>>(found->second);
          loaded.push_back({uint64_t(n.userInfo.at(ArtworkImageCacheManagerIdentifierUserInfoKey).toInt()), item,
                            platform::MainQueue::isMainThread()});
        });
  }
  void TearDown() override {
    manager.operationQueue().setSuspended(false);
    manager.operationQueue().waitUntilAllOperationsAreFinished();
    platform::RunLoop::main().performDueTasks();
  }

  bool waitForLoads(size_t count) {
    return platform::RunLoop::main().runUntil([&] { return loaded.size() >= count; }, 30s);
  }
  std::vector<uint64_t> loadedIdentifiers() const {
    std::vector<uint64_t> out;
    for (const auto& l : loaded) out.push_back(l.identifier);
    return out;
  }

  ArtworkImageCacheManager manager;
  std::vector<Loaded> loaded;

 private:
  platform::ObserverToken token_;
};

TEST(ArtworkImageCacheManagerKeys, KeysNameBucketURLOrUuidAndSize) {
  const PictureItem song("file:///music/a%20b.flac", 1, 1);
  EXPECT_EQ(ArtworkImageCacheManager::cacheKeyFromMediaItem(song, 80, 80.5), "1-file:///music/a%20b.flac-80.000000-80.500000");
  const StorageItem onCard(OvFileInfo{platform::Url::parse("storage:///A/c.flac"), false, 0});
  EXPECT_EQ(ArtworkImageCacheManager::cacheKeyFromMediaItem(onCard, 240, 240), "0-storage:///A/c.flac-240.000000-240.000000");
  const WirelessStorageItem onWifi(OvFileInfo{platform::Url::parse("wireless:///d.flac"), false, 0});
  EXPECT_EQ(ArtworkImageCacheManager::cacheKeyFromMediaItem(onWifi, 600, 600).substr(0, 2), "0-");
  // Without an asset URL the item's uuid stands in, so two items of one song share nothing.
  const PictureItem first("", 1, 1), second("", 1, 1);
  EXPECT_EQ(ArtworkImageCacheManager::cacheKeyFromMediaItem(first, 0, 0), "1-" + first.uuid() + "-0.000000-0.000000");
  EXPECT_NE(ArtworkImageCacheManager::cacheKeyFromMediaItem(first, 0, 0),
            ArtworkImageCacheManager::cacheKeyFromMediaItem(second, 0, 0));
  // An item with neither has no key at all.
  EXPECT_EQ(ArtworkImageCacheManager::cacheKeyFromMediaItem(BaseMediaItem(), 80, 80), "");

  const std::pair<const char*, int64_t> buckets[] = {
      {"0-x-1-2", 0}, {"1-http://h/a-b-1.0-2.0", 1}, {"12-x", 12}, {"x-1", 0}, {"", 0}, {"-1-x", 0}, {" 1-x", 1}};
  for (const auto& [key, bucket] : buckets) EXPECT_EQ(ArtworkImageCacheManager::bucketOfKey(key), bucket) << key;
}

TEST_F(ArtworkLoadingTest, ALoadEndsOnTheMainQueueWithItsIdentifierAndItemAndCachesTheImage) {
  const auto item = std::make_shared<PictureItem>("file:///cover.flac", 300, 150);
  const auto none = std::make_shared<PictureItem>("file:///bare.flac", 0, 0);
  const uint64_t identifier = manager.asyncLoadImageWithMediaItem(item, 100, 100);
  const uint64_t noneIdentifier = manager.asyncLoadImageWithMediaItem(none, 100, 100);
  EXPECT_NE(identifier, 0u);
  EXPECT_EQ(noneIdentifier, identifier + 1);
  ASSERT_TRUE(waitForLoads(2));
  ASSERT_EQ(loadedIdentifiers(), (std::vector<uint64_t>{identifier, noneIdentifier}));
  EXPECT_EQ(loaded[0].item, item);
  EXPECT_TRUE(loaded[0].onMainThread);
  const auto image = manager.cacheImageWithMediaItem(*item, 100, 100);
  ASSERT_NE(image, nullptr);
  EXPECT_EQ(image->width(), 100u);
  EXPECT_EQ(image->height(), 50u);
  EXPECT_EQ(manager.cache(1).totalCost(), 100u * 4 * 50);
  // The item without artwork is reported all the same, and nothing is cached for it.
  EXPECT_EQ(loaded[1].item, none);
  EXPECT_EQ(manager.cacheImageWithMediaItem(*none, 100, 100), nullptr);
  EXPECT_EQ(manager.cache(1).count(), 1u);
  // Null items and items without a key are not queued.
  EXPECT_EQ(manager.asyncLoadImageWithMediaItem(nullptr, 1, 1), 0u);
  EXPECT_EQ(manager.asyncLoadImageWithMediaItem(std::make_shared<BaseMediaItem>(), 1, 1), 0u);
}

TEST_F(ArtworkLoadingTest, ARepeatedRequestRaisesTheQueuedLoadInsteadOfQueueingTwice) {
  const auto a = std::make_shared<PictureItem>("file:///a.flac", 64, 64);
  const auto b = std::make_shared<PictureItem>("file:///b.flac", 64, 64);
  manager.operationQueue().setSuspended(true);
  const uint64_t idA = manager.asyncLoadImageWithMediaItem(a, 80, 80);
  const uint64_t idB = manager.asyncLoadImageWithMediaItem(b, 80, 80);
  // Another item object of the same URL and size is the same load.
  const auto sameAsB = std::make_shared<PictureItem>("file:///b.flac", 64, 64);
  EXPECT_EQ(manager.asyncLoadImageWithMediaItem(sameAsB, 80, 80), idB);  // -8 -> -4
  EXPECT_EQ(manager.asyncLoadImageWithMediaItem(b, 80, 80, 8), idB);     // -4 -> 0, not 8
  // Another size is another load.
  const uint64_t idBLarge = manager.asyncLoadImageWithMediaItem(b, 160, 160);
  EXPECT_NE(idBLarge, idB);
  EXPECT_EQ(manager.operationQueue().operationCount(), 3u);
  std::vector<int64_t> priorities;
  for (const auto& operation : manager.operationQueue().operations()) priorities.push_back(operation->queuePriority());
  EXPECT_EQ(priorities, (std::vector<int64_t>{-8, 0, -8}));

  manager.operationQueue().setSuspended(false);
  ASSERT_TRUE(waitForLoads(3));
  EXPECT_EQ(loadedIdentifiers(), (std::vector<uint64_t>{idB, idA, idBLarge}));
  EXPECT_EQ(a->made.load(), 1);
  EXPECT_EQ(b->made.load(), 2);
  EXPECT_EQ(sameAsB->made.load(), 0);
  manager.operationQueue().waitUntilAllOperationsAreFinished();
  EXPECT_EQ(manager.operationQueue().operationCount(), 0u);
}

TEST_F(ArtworkLoadingTest, ARunningLoadIsFoundByARepeatedRequest) {
  // An item whose artwork waits on a gate keeps its load running.
  class GatedItem : public PictureItem {
   public:
    using PictureItem::PictureItem;
    std::optional<platform::Image> artworkImageWithSize(double w, double h) const override {
      started.set_value();
      gate.wait();
      return PictureItem::artworkImageWithSize(w, h);
    }
    mutable std::promise<void> started;
    std::shared_future<void> gate;
  };
  std::promise<void> open;
  const auto item = std::make_shared<GatedItem>("file:///slow.flac", 10, 10);
  item->gate = open.get_future().share();
  const uint64_t identifier = manager.asyncLoadImageWithMediaItem(item, 10, 10);
  item->started.get_future().wait();
  EXPECT_EQ(manager.asyncLoadImageWithMediaItem(item, 10, 10), identifier);
  open.set_value();
  ASSERT_TRUE(waitForLoads(1));
  EXPECT_EQ(loadedIdentifiers(), (std::vector<uint64_t>{identifier}));
  EXPECT_EQ(item->made.load(), 1);
}

TEST_F(ArtworkLoadingTest, ACancelledLoadPostsNothing) {
  const auto early = std::make_shared<PictureItem>("file:///early.flac", 8, 8);
  const auto late = std::make_shared<PictureItem>("file:///late.flac", 8, 8);
  const auto kept = std::make_shared<PictureItem>("file:///kept.flac", 8, 8);
  manager.operationQueue().setSuspended(true);
  manager.asyncLoadImageWithMediaItem(early, 8, 8);
  manager.asyncLoadImageWithMediaItem(late, 8, 8, 8);
  const auto operations = manager.operationQueue().operations();
  ASSERT_EQ(operations.size(), 2u);
  operations[0]->cancel();  // before it starts: nothing is made
  manager.operationQueue().setSuspended(false);
  manager.operationQueue().waitUntilAllOperationsAreFinished();
  operations[1]->cancel();  // after it ran, while its news waits on the main queue
  // A load queued last reports after the others would have.
  const uint64_t keptIdentifier = manager.asyncLoadImageWithMediaItem(kept, 8, 8);
  ASSERT_TRUE(waitForLoads(1));
  platform::RunLoop::main().performDueTasks();
  EXPECT_EQ(loadedIdentifiers(), (std::vector<uint64_t>{keptIdentifier}));
  EXPECT_EQ(early->made.load(), 0);
  EXPECT_EQ(manager.cacheImageWithMediaItem(*early, 8, 8), nullptr);
  EXPECT_EQ(late->made.load(), 1);
  EXPECT_NE(manager.cacheImageWithMediaItem(*late, 8, 8), nullptr);
}

TEST_F(ArtworkLoadingTest, ARequestAfterItsLoadWasCancelledQueuesANewOne) {
  // The cancelled load will tell nothing: answering its identifier again would leave the
  // caller waiting for good.
  const auto item = std::make_shared<PictureItem>("file:///again.flac", 8, 8);
  manager.operationQueue().setSuspended(true);
  const uint64_t first = manager.asyncLoadImageWithMediaItem(item, 8, 8);
  manager.operationQueue().operations().at(0)->cancel();
  const uint64_t second = manager.asyncLoadImageWithMediaItem(item, 8, 8);
  EXPECT_NE(second, first);
  EXPECT_EQ(manager.operationQueue().operationCount(), 2u);
  manager.operationQueue().setSuspended(false);
  ASSERT_TRUE(waitForLoads(1));
  manager.operationQueue().waitUntilAllOperationsAreFinished();
  platform::RunLoop::main().performDueTasks();
  EXPECT_EQ(loadedIdentifiers(), (std::vector<uint64_t>{second}));
  EXPECT_EQ(item->made.load(), 1);
}

TEST_F(ArtworkLoadingTest, SynchronousLoadsUseAndFillTheCacheWithoutNotifying) {
  PictureItem item("file:///sync.flac", 400, 400);
  const auto image = manager.syncLoadImageWithMediaItem(item, 200, 200);
  ASSERT_NE(image, nullptr);
  EXPECT_EQ(image->width(), 200u);
  EXPECT_EQ(manager.syncLoadImageWithMediaItem(item, 200, 200), image);
  EXPECT_EQ(item.made.load(), 1);
  EXPECT_EQ(manager.syncLoadImageWithMediaItem(BaseMediaItem(), 200, 200), nullptr);
  PictureItem none("file:///none.flac", 0, 0);
  EXPECT_EQ(manager.syncLoadImageWithMediaItem(none, 200, 200), nullptr);
  platform::RunLoop::main().performDueTasks();
  EXPECT_TRUE(loaded.empty());
}

TEST_F(ArtworkLoadingTest, BucketsNeverExceedTheirCostLimit) {
  // 1000 x 1000 pictures cost 4,000,000 bytes: two fit in a bucket, a third pushes the
  // oldest out; a picture costing more than the whole bucket is not kept.
  std::vector<std::shared_ptr<PictureItem>> items;
  for (int i = 0; i < 5; ++i) {
    items.push_back(std::make_shared<PictureItem>("file:///big" + std::to_string(i) + ".flac", 1000, 1000));
    ASSERT_NE(manager.syncLoadImageWithMediaItem(*items.back(), 1000, 1000), nullptr);
    EXPECT_LE(manager.cache(1).totalCost(), ArtworkImageCacheManager::kCacheTotalCostLimit);
  }
  EXPECT_EQ(manager.cache(1).count(), 2u);
  EXPECT_EQ(manager.cacheImageWithMediaItem(*items[0], 1000, 1000), nullptr);
  EXPECT_NE(manager.cacheImageWithMediaItem(*items[4], 1000, 1000), nullptr);
  PictureItem huge("file:///huge.flac", 1600, 1600);
  EXPECT_NE(manager.syncLoadImageWithMediaItem(huge, 1600, 1600), nullptr);  // answered, not kept
  EXPECT_EQ(manager.cacheImageWithMediaItem(huge, 1600, 1600), nullptr);
  EXPECT_LE(manager.cache(1).totalCost(), ArtworkImageCacheManager::kCacheTotalCostLimit);
  // Storage artwork fills its own bucket.
  const StorageItem onCard(OvFileInfo{platform::Url::parse("storage:///x.flac"), false, 0});
  const std::string key = ArtworkImageCacheManager::cacheKeyFromMediaItem(onCard, 1000, 1000);
  manager.setCacheImage(sharedPicture(1000, 1000), key, 4'000'000);
  EXPECT_EQ(manager.cache(0).count(), 1u);
  EXPECT_EQ(manager.cache(1).count(), 2u);
  // Keys of no bucket store and find nothing.
  manager.setCacheImage(sharedPicture(1, 1), "7-x-1-1", 4);
  EXPECT_EQ(manager.cacheImageWithKey("7-x-1-1"), nullptr);
  EXPECT_EQ(manager.cacheImageWithKey(""), nullptr);
}

TEST_F(ArtworkLoadingTest, AStorageGoingAwayEmptiesTheStorageBucketOnly) {
  const StorageItem onCard(OvFileInfo{platform::Url::parse("storage:///x.flac"), false, 0});
  PictureItem song("file:///song.flac", 1, 1);
  for (const char* name : {OvFileManagerDidDisconnectExternalStorageNotification, StorageFileManagerDidCloseStorageNotification}) {
    SCOPED_TRACE(name);
    manager.setCacheImage(sharedPicture(2, 2),
                          ArtworkImageCacheManager::cacheKeyFromMediaItem(onCard, 2, 2), 16);
    manager.syncLoadImageWithMediaItem(song, 2, 2);
    int sender = 0;  // from any sender
    platform::NotificationCenter::defaultCenter().post(name, &sender);
    EXPECT_EQ(manager.cacheImageWithMediaItem(onCard, 2, 2), nullptr);
    EXPECT_NE(manager.cacheImageWithMediaItem(song, 2, 2), nullptr);
  }
  manager.reset(1);
  EXPECT_EQ(manager.cache(1).count(), 0u);
}

// A server that holds the body until the test lets it go: only the download's own time-out
// can end the load, and the queue goes on with the next one.
TEST_F(ArtworkLoadingTest, AStalledArtworkServerTimesOutAndFreesTheQueue) {
  FakeHttpServer server;
  const auto cover = pictureOf(40, 40)->jpegRepresentation(0.8).value();
  server.serve("stalled.jpg", cover);
  server.serve("fine.jpg", cover);
  FakeHttpServer::Faults faults;
  faults.stallAt = 0;
  server.setFaults(faults);
  const RemoteImageFetch::Limits saved = RemoteImageFetch::limits();
  RemoteImageFetch::Limits shortLimits = saved;
  shortLimits.totalTimeout = 500ms;
  RemoteImageFetch::setLimits(shortLimits);
  const auto stalled = std::make_shared<ImageCacheItem>(server.url("stalled.jpg"));
  const uint64_t stalledIdentifier = manager.asyncLoadImageWithMediaItem(stalled, 40, 40);
  ASSERT_TRUE(waitForLoads(1));
  EXPECT_EQ(loadedIdentifiers(), (std::vector<uint64_t>{stalledIdentifier}));
  EXPECT_EQ(manager.cacheImageWithMediaItem(*stalled, 40, 40), nullptr);

  // The held request was the only one to stall; the next load gets its picture.
  RemoteImageFetch::setLimits(saved);
  const auto fine = std::make_shared<ImageCacheItem>(server.url("fine.jpg"));
  const uint64_t fineIdentifier = manager.asyncLoadImageWithMediaItem(fine, 40, 40);
  ASSERT_TRUE(waitForLoads(2));
  EXPECT_EQ(loaded[1].identifier, fineIdentifier);
  EXPECT_NE(manager.cacheImageWithMediaItem(*fine, 40, 40), nullptr);
  server.openGate();
}

TEST(MediaItemCachedArtwork, ServerAndStreamingItemsAnswerTheCachedPictureAtEverySize) {
  auto& shared = ArtworkImageCacheManager::sharedManager();
  const NASObjectItem object(mediatest::firstObject(
      "<DIDL-Lite><item id=\"9\"><res>http://127.0.0.1:1/track.flac</res></item></DIDL-Lite>"));
  SpotifySongListModel track(platform::Dictionary{{"uri", "spotify:track:cached"}});
  const BaseMediaItem* items[] = {&object, &track};
  for (const BaseMediaItem* item : items) {
    EXPECT_EQ(item->artwork(), nullptr);
    const auto picture = sharedPicture(30, 20);
    shared.setCacheImage(picture, ArtworkImageCacheManager::cacheKeyFromMediaItem(*item, 0, 0), 2400);
    const auto artwork = item->artwork();
    ASSERT_NE(artwork, nullptr);
    EXPECT_EQ(artwork->boundsWidth(), 30u);
    EXPECT_EQ(artwork->boundsHeight(), 20u);
    EXPECT_EQ(artwork->imageWithSize(600, 600), picture);
  }
  shared.reset(1);
}

}  // namespace
