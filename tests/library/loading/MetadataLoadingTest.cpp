// Metadata loading of media items: a load reads the file off the main thread and ends on the
// main queue with the item updated, the record cached by URL and a notification carrying the
// load's identifier; a repeated request raises the queued load instead of queueing another;
// a cached URL answers at once. Orderings are forced by suspending the shared metadata queue.
#include <gtest/gtest.h>

#include <fstream>
#include <optional>
#include <vector>

#include "library/loading/MetadataCacheManager.h"
#include "library/loading/MetadataLoadManager.h"
#include "library/loading/MetadataLoadOperation.h"
#include "library/model/BaseMediaItem.h"
#include "library/model/MediaItemTestSupport.h"
#include "platform/MainQueue.h"
#include "platform/NotificationCenter.h"
#include "platform/RunLoop.h"
#include "support/TestSupport.h"

namespace {

using namespace std::chrono_literals;

struct Completion {
  const void* item;
  uint64_t identifier;
  bool onMainThread;
};

// Records every metadata notification.
class MetadataLoadingTest : public testing::Test {
 protected:
  void SetUp() override {
    MetadataCacheManager::sharedManager().clear();
    token_ = platform::NotificationCenter::defaultCenter().addObserver(
        BaseMediaItemDidLoadedMetaDataNotification, nullptr, [this](const platform::Notification& n) {
          completions.push_back({n.object, uint64_t(n.userInfo.at(BaseMediaItemIdentifierUserInfoKey).toInt()),
                                 platform::MainQueue::isMainThread()});
        });
  }
  void TearDown() override {
    queue().setSuspended(false);
    queue().waitUntilAllOperationsAreFinished();
    platform::RunLoop::main().performDueTasks();
    MetadataCacheManager::sharedManager().clear();
  }

  static platform::OperationQueue& queue() { return MetadataLoadManager::sharedManager().operationQueue(); }

  // Runs the main queue until `count` completions have arrived.
  bool waitForCompletions(size_t count) {
    return platform::RunLoop::main().runUntil([&] { return completions.size() >= count; }, 30s);
  }

  static std::shared_ptr<BaseMediaItem> itemOf(const std::filesystem::path& path) {
    auto item = std::make_shared<BaseMediaItem>(std::any());
    item->setAssetURL(platform::Url::fileUrl(path));
    return item;
  }

  std::vector<Completion> completions;

 private:
  platform::ObserverToken token_;
};

TEST_F(MetadataLoadingTest, ALoadEndsOnTheMainQueueAndItsRecordAnswersLaterItemsOfTheURLAtOnce) {
  const auto path = testsupport::makeTempDir("meta") / "hi res.flac";
  mediatest::writeFlac(path, 96000, 24, {"TITLE=t"});
  const auto item = itemOf(path);
  const uint64_t identifier = item->loadMetaData();
  ASSERT_NE(identifier, 0u);
  EXPECT_FALSE(item->isLoadedMetaData());
  ASSERT_TRUE(waitForCompletions(1));
  ASSERT_EQ(completions.size(), 1u);
  EXPECT_EQ(completions[0].item, item.get());
  EXPECT_EQ(completions[0].identifier, identifier);
  EXPECT_TRUE(completions[0].onMainThread);
  EXPECT_TRUE(item->isLoadedMetaData());
  EXPECT_EQ(item->samplingRate(), 96000u);
  EXPECT_EQ(item->bitCount(), 24);
  EXPECT_EQ(item->audioFormat(), 5);
  EXPECT_TRUE(item->isHighReso());
  ASSERT_NE(MetadataCacheManager::sharedManager().metadataForAssetURL(item->assetURL()), nullptr);

  // Loaded: nothing more to do.
  EXPECT_EQ(item->loadMetaData(), 0u);
  // A second item of the same file, made later, takes the cached record without a load.
  queue().waitUntilAllOperationsAreFinished();
  const auto later = itemOf(path);
  EXPECT_EQ(later->quickLoadMetaData(), 0u);
  EXPECT_TRUE(later->isLoadedMetaData());
  EXPECT_EQ(later->samplingRate(), 96000u);
  EXPECT_EQ(queue().operationCount(), 0u);
  platform::RunLoop::main().performDueTasks();
  EXPECT_EQ(completions.size(), 1u);
}

TEST_F(MetadataLoadingTest, ARepeatedRequestRaisesTheQueuedLoadInsteadOfQueueingAnother) {
  const auto folder = testsupport::makeTempDir("meta");
  mediatest::writeFlac(folder / "a.flac", 44100, 16, {});
  mediatest::writeFlac(folder / "b.flac", 48000, 16, {});
  mediatest::writeFlac(folder / "c.flac", 88200, 24, {});
  const auto a = itemOf(folder / "a.flac");
  const auto b = itemOf(folder / "b.flac");
  const auto c = itemOf(folder / "c.flac");
  queue().setSuspended(true);
  const uint64_t idA = a->loadMetaData();
  const uint64_t idB = b->loadMetaData();
  const uint64_t idC = c->loadMetaData();
  EXPECT_EQ(b->loadMetaData(), idB);  // -8 -> -4
  EXPECT_EQ(b->quickLoadMetaData(), idB);  // -4 -> 0: a repeat raises one step, whatever it asks
  EXPECT_EQ(c->loadMetaData(), idC);  // -8 -> -4
  EXPECT_EQ(queue().operationCount(), 3u);
  std::vector<int64_t> priorities;
  for (const auto& operation : queue().operations()) priorities.push_back(operation->queuePriority());
  EXPECT_EQ(priorities, (std::vector<int64_t>{-8, 0, -4}));
  EXPECT_NE(idA, idB);
  EXPECT_NE(idB, idC);

  queue().setSuspended(false);
  ASSERT_TRUE(waitForCompletions(3));
  std::vector<uint64_t> order;
  for (const auto& completion : completions) order.push_back(completion.identifier);
  EXPECT_EQ(order, (std::vector<uint64_t>{idB, idC, idA}));
  EXPECT_EQ(c->samplingRate(), 88200u);
}

TEST_F(MetadataLoadingTest, AnUnreadableFileStillEndsItsLoadAndLeavesTheCacheEmpty) {
  const auto folder = testsupport::makeTempDir("meta");
  std::ofstream(folder / "noise.flac") << "not audio at all";
  for (const auto& path : {folder / "missing.flac", folder / "noise.flac"}) {
    SCOPED_TRACE(path.filename().string());
    completions.clear();
    const auto item = itemOf(path);
    item->setSamplingRate(44100);  // a value the failed load must clear
    item->setBitCount(16);
    item->setIsHighReso(true);
    const uint64_t identifier = item->loadMetaData();
    ASSERT_NE(identifier, 0u);
    ASSERT_TRUE(waitForCompletions(1));
    EXPECT_EQ(completions[0].identifier, identifier);
    EXPECT_TRUE(item->isLoadedMetaData());
    EXPECT_EQ(item->samplingRate(), 0u);
    EXPECT_EQ(item->bitCount(), 0);
    EXPECT_FALSE(item->isHighReso());
    EXPECT_EQ(MetadataCacheManager::sharedManager().metadataForAssetURL(item->assetURL()), nullptr);
    // Nothing cached: another item of the URL loads again.
    EXPECT_NE(itemOf(path)->loadMetaData(), 0u);
    ASSERT_TRUE(waitForCompletions(2));
  }
}

TEST_F(MetadataLoadingTest, ItemsThatNeedNoLoadOrCannotBeQueuedAnswerZero) {
  // Kinds whose values are known from their rows count as loaded.
  auto loaded = std::make_shared<BaseMediaItem>(std::any());
  loaded->setIsLoadedMetaData(true);
  EXPECT_EQ(loaded->loadMetaData(), 0u);
  // An item the queue could not keep alive is not queued.
  BaseMediaItem unshared{std::any()};
  unshared.setAssetURL(platform::Url::fileUrl("/nowhere.flac"));
  EXPECT_EQ(unshared.loadMetaData(), 0u);
  EXPECT_EQ(queue().operationCount(), 0u);
}

TEST(MetadataCacheManager, KeysAreTheURLsAbsoluteStrings) {
  MetadataCacheManager cache;
  const auto path = testsupport::makeTempDir("meta") / "x.flac";
  mediatest::writeFlac(path, 44100, 16, {});
  std::shared_ptr<const OvMetaData> record = OvMetaData::initWithContentsOfURL(platform::Url::fileUrl(path), false);
  ASSERT_NE(record, nullptr);
  cache.setMetadata(record, platform::Url::fileUrl(path));
  EXPECT_EQ(cache.metadataForAssetURL(platform::Url::parse(platform::Url::fileUrl(path).string())), record);
  cache.setMetadata(record, platform::Url());
  cache.setMetadata(nullptr, platform::Url::parse("file:///other.flac"));
  EXPECT_EQ(cache.metadataForAssetURL(platform::Url::parse("file:///other.flac")), nullptr);
  EXPECT_EQ(cache.metadataForAssetURL(platform::Url()), nullptr);
  cache.clear();
  EXPECT_EQ(cache.metadataForAssetURL(platform::Url::fileUrl(path)), nullptr);
}

}  // namespace
