/*
 * Checks how thread names are cut and whether a real-time priority request reports what really
 * happened. Each check runs in a short-lived thread that is joined at once, so the test runner's
 * own thread keeps its name and scheduling.
 */
#include "platform/Thread.h"

#include <gtest/gtest.h>
#include <pthread.h>
#include <sched.h>

#include <thread>

TEST(Thread, NamesAreCutTo15BytesWithoutSplittingACharacter) {
  struct Case { std::string name; std::string expected; };
  const Case cases[] = {
      {"decoder", "decoder"},
      {"exactly-15-byte", "exactly-15-byte"},
      {"com.orvalo.flac-decoder", "com.orvalo.flac"},
      {"abcdefghijklm\u00E9x", "abcdefghijklm\u00E9"},  // the two-byte letter ends at byte 15
      {"abcdefghijklmn\u00E9", "abcdefghijklmn"},       // it would straddle byte 15
  };
  for (const auto& c : cases) {
    std::string seen;
    std::thread([&] {
      platform::setCurrentThreadName(c.name);
      seen = platform::currentThreadName();
    }).join();
    EXPECT_EQ(seen, c.expected) << c.name;
  }
}

TEST(Thread, RealtimePriorityIsRefusedOutOfRangeAndTrueOnlyWhenGranted) {
  std::thread([] {
    // 0 and 100 lie just outside the 1 to 99 that Linux allows for SCHED_FIFO.
    EXPECT_FALSE(platform::setCurrentThreadRealtimePriority(0));
    EXPECT_FALSE(platform::setCurrentThreadRealtimePriority(100));
    EXPECT_FALSE(platform::setCurrentThreadRealtimePriority(-3));
    // Granted or refused depends on the machine's limits; the answer must match what happened.
    bool granted = platform::setCurrentThreadRealtimePriority(10);
    int policy = -1;
    sched_param param{};
    ASSERT_EQ(::pthread_getschedparam(::pthread_self(), &policy, &param), 0);
    // Works in both directions: a true without FIFO at 10 fails, and so does a false when the
    // thread did get it.
    EXPECT_EQ(policy == SCHED_FIFO && param.sched_priority == 10, granted);
  }).join();
}
