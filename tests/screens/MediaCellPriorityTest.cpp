// The rows in sight load their artwork first: with the cache's queue held, a list paints
// frames as a fast scroll does, then the queue runs and the order its loads ran in is read
// from the items themselves.
#include <gtest/gtest.h>

#include <mutex>
#include <string>
#include <vector>

#include "library/loading/ArtworkImageCacheManager.h"
#include "library/model/BaseMediaItem.h"
#include "platform/RunLoop.h"
#include "screens/cells/MediaCellLoader.h"

namespace {

// An item without artwork that notes when the queue asks for it.
class RecordingItem : public BaseMediaItem {
 public:
  RecordingItem(std::string name, std::vector<std::string>& order, std::mutex& mutex)
      : name_(std::move(name)), order_(order), mutex_(mutex) {
    setAssetURL(platform::Url::parse("file:///nowhere/" + name_ + ".flac"));
  }
  std::optional<platform::Image> artworkImageWithSize(double, double) const override {
    std::lock_guard lock(mutex_);
    order_.push_back(name_);
    return std::nullopt;
  }

 private:
  std::string name_;
  std::vector<std::string>& order_;
  std::mutex& mutex_;
};

class ArtworkPriority : public testing::Test {
 protected:
  ArtworkPriority() { cache.operationQueue().setSuspended(true); }

  std::shared_ptr<BaseMediaItem> row(int i) {
    while (rows.size() <= size_t(i))
      rows.push_back(std::make_shared<RecordingItem>("row" + std::to_string(rows.size()), order, mutex));
    return rows[size_t(i)];
  }
  // One whole repaint of the rows first..last.
  void paint(int first, int last) {
    loader.beginFrame();
    for (int i = first; i <= last; ++i) loader.artwork(row(i), 96);
  }
  // Lets the queue run every load and answers the order they ran in.
  std::vector<std::string> runQueue() {
    cache.operationQueue().setSuspended(false);
    EXPECT_TRUE(platform::RunLoop::main().runUntil([&] { return loader.pendingArtworkLoads() == 0; },
                                                   std::chrono::seconds(20)));
    std::lock_guard lock(mutex);
    return order;
  }
  static std::vector<std::string> names(std::initializer_list<int> rows) {
    std::vector<std::string> out;
    for (int r : rows) out.push_back("row" + std::to_string(r));
    return out;
  }

  std::mutex mutex;
  std::vector<std::string> order;
  std::vector<std::shared_ptr<BaseMediaItem>> rows;
  ArtworkImageCacheManager cache;
  mediacell::MediaCellLoader loader{&cache};
};

TEST_F(ArtworkPriority, TheNewestRowsInSightLoadBeforeTheRowsScrolledPast) {
  paint(0, 2);
  paint(3, 5);  // a fast scroll: rows 0-2 went out of sight
  paint(6, 8);
  paint(6, 8);  // the scroll stopped on rows 6-8
  EXPECT_EQ(loader.pendingArtworkLoads(), 9u) << "each row asked for once";
  const auto ran = runQueue();
  ASSERT_EQ(ran.size(), 9u);
  EXPECT_EQ(std::vector<std::string>(ran.begin(), ran.begin() + 3), names({6, 7, 8}));
  // The rows passed still load afterwards, oldest first, so scrolling back finds them cached.
  EXPECT_EQ(std::vector<std::string>(ran.begin() + 3, ran.end()), names({0, 1, 2, 3, 4, 5}));
}

TEST_F(ArtworkPriority, ARowBackInSightIsRaisedAgainAndARowStillInSightStaysRaised) {
  paint(0, 3);
  paint(2, 5);  // rows 2-3 stay in sight
  paint(6, 7);
  paint(0, 0);  // back to the top: row 0 is in sight again
  paint(0, 0);
  const auto ran = runQueue();
  ASSERT_EQ(ran.size(), 8u);
  EXPECT_EQ(ran.front(), "row0");
  EXPECT_EQ(std::vector<std::string>(ran.begin() + 1, ran.end()), names({1, 2, 3, 4, 5, 6, 7}));
}

TEST_F(ArtworkPriority, LoadsOtherListsQueuedAtTheDefaultPriorityWaitBehindTheRowsInSight) {
  // Another list's load queued earlier at the cache's default priority.
  ASSERT_NE(cache.asyncLoadImageWithMediaItem(row(9), 96, 96), 0u);
  paint(0, 1);
  paint(0, 1);
  const auto ran = runQueue();
  ASSERT_TRUE(platform::RunLoop::main().runUntil([&] { return cache.operationQueue().operationCount() == 0; },
                                                 std::chrono::seconds(20)));
  std::lock_guard lock(mutex);
  EXPECT_EQ(order, names({0, 1, 9}));
}

}  // namespace
