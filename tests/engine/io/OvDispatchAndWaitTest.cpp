#include "engine/io/OvDispatchAndWait.h"

#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <memory>
#include <thread>
#include <vector>

#include "platform/MainQueue.h"
#include "platform/RunLoop.h"
#include "support/Waits.h"

namespace {

using namespace std::chrono_literals;

TEST(DispatchAndWait, RunsInlineUnlessAskedOnTheMainThread) {
  ASSERT_TRUE(platform::MainQueue::isMainThread());
  const auto caller = std::this_thread::get_id();
  std::thread::id ranOn;
  EXPECT_TRUE(OvDispatchAndWait(false, 10, [&] { ranOn = std::this_thread::get_id(); }));
  EXPECT_EQ(ranOn, caller);

  std::thread other([&] {
    EXPECT_TRUE(OvDispatchAndWait(true, 10, [&] { ranOn = std::this_thread::get_id(); }));
    EXPECT_EQ(ranOn, std::this_thread::get_id()) << "off the main thread it runs where it is called";
  });
  other.join();

  // A limit only a hang reaches: the pool may be slow to take the block on a busy machine.
  EXPECT_TRUE(OvDispatchAndWait(true, uint32_t(testsupport::kHangLimit.count()), [&] { ranOn = std::this_thread::get_id(); }));
  EXPECT_NE(ranOn, caller) << "on the main thread it moves to the pool";
}

TEST(DispatchAndWait, TimedOutBlockFinishesLaterWithItsObjectsAlive) {
  // The block is held until the wait has given up.
  std::promise<void> release;
  auto finished = std::make_shared<std::atomic<bool>>(false);
  {
    // The block owns what it touches; the caller's copies go away before it ends.
    auto payload = std::make_shared<std::vector<int>>(1000, 7);
    EXPECT_FALSE(OvDispatchAndWait(true, 20, [payload, released = release.get_future().share(), finished] {
      released.wait();
      (*payload)[999] = 8;
      finished->store(true);
    }));
  }
  release.set_value();
  EXPECT_TRUE(platform::RunLoop::main().runUntil([&] { return finished->load(); }, testsupport::kHangLimit));
}

}  // namespace
