/*
 * Checks a notification centre through its public calls: an observer registers a handler under a
 * name, perhaps for one sender, and holds a token that keeps the observation alive. Handlers write
 * into locals captured by reference, and a test compares those locals after each post. The locals
 * are declared before the tokens, so a token ends its observation before what its handler writes
 * to goes away. Tests with a second thread settle where a handler runs, what removal waits for and
 * when a main-queue post arrives.
 */
#include "platform/NotificationCenter.h"

#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "platform/MainQueue.h"
#include "platform/RunLoop.h"
#include "support/Waits.h"

using namespace std::chrono_literals;
using platform::Dictionary;
using platform::Notification;
using platform::NotificationCenter;
using platform::ObserverToken;

// The sender is only an address used as an identity, so a plain int will do. Handlers run in the
// order they were added, and the one for another name stays silent.
TEST(NotificationCenter, DeliversNameSenderAndUserInfoToObserversOfThatNameInOrder) {
  NotificationCenter center;
  std::vector<std::string> calls;
  std::optional<Notification> received;
  int sender = 0;
  auto first = center.addObserver("OvDidChange", nullptr, [&](const Notification& n) {
    calls.push_back("first");
    received = n;
  });
  auto second = center.addObserver("OvDidChange", nullptr, [&](const Notification&) { calls.push_back("second"); });
  auto other = center.addObserver("OvOther", nullptr, [&](const Notification&) { calls.push_back("other"); });
  center.post("OvDidChange", &sender, Dictionary{{"rate", 44100}, {"name", "x"}});
  EXPECT_EQ(calls, (std::vector<std::string>{"first", "second"}));
  ASSERT_TRUE(received);
  EXPECT_EQ(received->name, "OvDidChange");
  EXPECT_EQ(received->object, &sender);
  EXPECT_EQ(received->userInfo.at("rate").toInt(), 44100);
  EXPECT_EQ(received->userInfo.at("name").stringValue(), "x");
  // A post nobody observes is harmless, and the two earlier calls remain the only ones.
  center.post("OvUnobserved");
  EXPECT_EQ(calls.size(), 2u);
}

TEST(NotificationCenter, ObjectEntriesTravelBesideThePlainUserInfo) {
  NotificationCenter center;
  std::optional<Notification> received;
  auto token = center.addObserver("OvDidLoad", nullptr, [&](const Notification& n) { received = n; });
  const auto item = std::make_shared<std::string>("an object");
  center.post("OvDidLoad", nullptr, Dictionary{{"id", 7}}, platform::UserObjects{{"item", item}});
  ASSERT_TRUE(received);
  EXPECT_EQ(received->userInfo.at("id").toInt(), 7);
  // The pointer form of any_cast gives null on a type mismatch instead of throwing, so a wrong
  // type fails the next assertion. The type asked for must be exactly the shared pointer that was
  // posted.
  const auto* held = std::any_cast<std::shared_ptr<std::string>>(&received->userObjects.at("item"));
  ASSERT_NE(held, nullptr);
  // Compares the pointers, not the texts: the observer gets the same object.
  EXPECT_EQ(*held, item);
  // Overwrites the notification kept from the first post, so the empty check below sees the
  // defaults of a post without objects.
  center.post("OvDidLoad");
  EXPECT_TRUE(received->userObjects.empty());
}

TEST(NotificationCenter, AnObserverWithASenderHearsOnlyThatSender) {
  NotificationCenter center;
  int a = 0, b = 0;
  std::vector<std::string> calls;
  auto fromA = center.addObserver("N", &a, [&](const Notification&) { calls.push_back("fromA"); });
  auto fromAny = center.addObserver("N", nullptr, [&](const Notification&) { calls.push_back("fromAny"); });
  struct Case { const void* sender; std::vector<std::string> expected; };
  // Null means "any sender" only when observing. A post with a null sender is no wildcard: it
  // misses the observer bound to a and reaches just the unbound one.
  const Case cases[] = {
      {&a, {"fromA", "fromAny"}},
      {&b, {"fromAny"}},
      {nullptr, {"fromAny"}},
  };
  for (const auto& c : cases) {
    calls.clear();
    center.post("N", c.sender);
    EXPECT_EQ(calls, c.expected);
  }
}

TEST(NotificationCenter, TokensEndTheirObservationWhenRemovedOrDestroyedAndSurviveMoves) {
  NotificationCenter center;
  int count = 0;
  auto handler = [&](const Notification&) { ++count; };
  ObserverToken moved;
  {
    ObserverToken scoped = center.addObserver("N", nullptr, handler);
    // The same handler registered twice makes two independent observations, so one post counts
    // twice.
    moved = center.addObserver("N", nullptr, handler);
    ObserverToken elsewhere = std::move(moved);
    moved = std::move(elsewhere);  // the observation follows the token
    center.post("N");
    EXPECT_EQ(count, 2);
  }
  // The scoped token has been destroyed, which leaves one observation: 2 becomes 3.
  center.post("N");
  EXPECT_EQ(count, 3);
  EXPECT_TRUE(moved.isActive());
  moved.remove();
  // Removing a second time does nothing.
  moved.remove();
  EXPECT_FALSE(moved.isActive());
  center.post("N");
  EXPECT_EQ(count, 3);
  moved = center.addObserver("N", nullptr, handler);
  moved = center.addObserver("N", nullptr, handler);  // assigning ends the previous observation
  center.post("N");
  // Only the newest observation hears this post. Had the assignment left the one before it alive,
  // the count would be 5.
  EXPECT_EQ(count, 4);
}

TEST(NotificationCenter, HandlersMayRemoveThemselvesOrOthersAndAddObserversWhileDelivering) {
  NotificationCenter center;
  std::vector<std::string> calls;
  ObserverToken self, victim, added;
  // The handler's captures must stay alive while it runs even though it ends its observation.
  auto keepAlive = std::make_shared<std::string>("self");
  // The handler ends its own observation first and reads its capture afterwards. The victim was
  // added later, so its turn has not come when it is removed, and the observer added here has to
  // wait for the next post.
  self = center.addObserver("N", nullptr, [&, keepAlive](const Notification&) {
    self.remove();
    calls.push_back(*keepAlive);
    victim.remove();
    added = center.addObserver("N", nullptr, [&](const Notification&) { calls.push_back("added"); });
  });
  victim = center.addObserver("N", nullptr, [&](const Notification&) { calls.push_back("victim"); });
  // After the reset below, the handler's capture is the last owner of the string, so the weak
  // pointer shows when the handler itself is destroyed.
  std::weak_ptr<std::string> watch = keepAlive;
  keepAlive.reset();
  center.post("N");
  EXPECT_EQ(calls, (std::vector<std::string>{"self"}));
  EXPECT_TRUE(watch.expired());  // a removed observer lets go of its handler once it returned
  center.post("N");
  EXPECT_EQ(calls, (std::vector<std::string>{"self", "added"}));
}

TEST(NotificationCenter, PostingRunsHandlersOnThePostingThreadBeforeItReturns) {
  NotificationCenter center;
  std::thread::id handlerThread;
  auto token = center.addObserver("N", nullptr, [&](const Notification&) { handlerThread = std::this_thread::get_id(); });
  std::thread::id posterThread;
  bool seenBeforeReturn = false;
  std::thread([&] {
    posterThread = std::this_thread::get_id();
    center.post("N");
    // Read on the posting thread straight after the post. Had the handler not run yet, its id
    // would still be the default one, which equals no running thread's id.
    seenBeforeReturn = handlerThread == posterThread;
  }).join();
  EXPECT_TRUE(seenBeforeReturn);
}

TEST(NotificationCenter, RemovingWaitsForAHandlerRunningOnAnotherThread) {
  NotificationCenter center;
  std::promise<void> inside, release;
  std::shared_future<void> released = release.get_future().share();
  std::atomic<bool> finished{false};
  auto token = center.addObserver("N", nullptr, [&](const Notification&) {
    inside.set_value();
    released.wait();
    finished = true;
  });
  std::thread poster([&] { center.post("N"); });
  // Makes sure the handler is running before removal starts; otherwise there might be nothing to
  // wait for.
  inside.get_future().wait();
  // The handler is let go only once remove() waits for it (or has wrongly returned).
  bool finishedWhenRemoved = false;
  testsupport::WatchedThread remover([&] {
    token.remove();
    finishedWhenRemoved = finished;
  });
  // An expectation rather than an assertion: returning here would leave the gate shut and destroy
  // a joinable thread, which ends the process.
  EXPECT_TRUE(remover.waitUntilBlocked());
  release.set_value();
  remover.join();
  poster.join();
  EXPECT_TRUE(finishedWhenRemoved);
}

TEST(NotificationCenter, PostOnMainQueueDeliversLaterOnTheMainThread) {
  NotificationCenter center;
  int count = 0;
  bool onMain = false;
  int sender = 0;
  auto token = center.addObserver("N", &sender, [&](const Notification& n) {
    ++count;
    onMain = platform::MainQueue::isMainThread();
    EXPECT_EQ(n.userInfo.at("k").toInt(), 7);
  });
  std::thread([&] { center.postOnMainQueue("N", &sender, Dictionary{{"k", 7}}); }).join();
  // The post was queued before the thread was joined, yet nothing is delivered until the main run
  // loop turns. The handler then runs on this thread, so the count needs no lock.
  EXPECT_EQ(count, 0);
  ASSERT_TRUE(platform::RunLoop::main().runUntil([&] { return count == 1; }, testsupport::kHangLimit));
  EXPECT_TRUE(onMain);
}

TEST(NotificationCenter, TheDefaultCenterIsSharedAndTokensMayOutliveTheirCenter) {
  EXPECT_EQ(&NotificationCenter::defaultCenter(), &NotificationCenter::defaultCenter());
  int count = 0;
  // The default centre is shared by the whole process, so the name is one that belongs to this
  // test.
  auto token = NotificationCenter::defaultCenter().addObserver("OrvaloTestDefault", nullptr,
                                                               [&](const Notification&) { ++count; });
  NotificationCenter::defaultCenter().post("OrvaloTestDefault");
  EXPECT_EQ(count, 1);

  ObserverToken orphan;
  {
    NotificationCenter shortLived;
    orphan = shortLived.addObserver("N", nullptr, [](const Notification&) {});
  }
  orphan.remove();  // must not touch the destroyed centre
  EXPECT_FALSE(orphan.isActive());
}
