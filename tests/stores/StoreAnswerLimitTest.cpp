// A store that drips its answer a byte at a time is never idle: the whole answer's limit must end
// every request, sign-ins and listings alike. The idle limit is set out of reach, so only the
// whole limit can end one when the clock moves.
#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <string>
#include <vector>

#include "fakes/ManualClock.h"
#include "fakes/http/LoopbackHttpServer.h"
#include "platform/DispatchQueue.h"
#include "platform/MainQueue.h"
#include "stores/StoreTestSupport.h"
#include "stores/account/StoreAccounts.h"
#include "stores/eorvalo/EOrvaloManager.h"
#include "stores/ototoy/OtotoyManager.h"

// A namespace of its own: the suite is built in one unit with the other store tests.
namespace storeanswerlimit {
namespace {

class StoreAnswerLimit : public ::testing::Test, OtotoyManagerDelegate {
 public:
  void SetUp() override {
    ototoy_.setHttpWorker(worker_);
    ototoy_.setClock(clock_);
    ototoy_.setIdleTimeout(std::chrono::hours(1));
    ototoy_.setDelegate(this);
    eOrvalo_.setHttpWorker(worker_);
    eOrvalo_.setClock(clock_);
    eOrvalo_.setIdleTimeout(std::chrono::hours(1));
    StoreAccounts::signedIn(StoreAccounts::kOtotoy, storetest::kMail, "password", "ototoy-token");
    StoreAccounts::setEOrvaloToken("eorvalo-token");
  }

  void ototoyDidSignin(const std::optional<std::string>&) override { end(); }
  void ototoyPurchaseHistoryDidStop() override { end(); }
  void ototoyDidPurchaseHitory() override { end(); }

  // Counts an end told on a client's thread, and wakes the main queue's wait for it.
  void end() {
    ++ended_;
    platform::MainQueue::async([] {});
  }

  // Runs a store action on a pool thread; `ended_` counts it once it returned.
  void inBackground(std::function<void()> action) {
    platform::DispatchQueue::globalAsync([this, action = std::move(action)] {
      action();
      end();
    });
  }

  fakehttp::LoopbackHttpServer server_{[](const fakehttp::Request&) {
    fakehttp::Response drip = fakehttp::Response::text(200, std::string(4000, ' '), "application/json");
    drip.stallAt = 10;
    drip.stallTrickle = std::chrono::milliseconds(20);
    return drip;
  }};
  storetest::ScopedEnv ototoyBase_{"ORVALO_OTOTOY_BASE_URL", server_.baseUrl() + "/ototoy/"};
  storetest::ScopedEnv eOrvaloBase_{"ORVALO_EORVALO_BASE_URL", server_.baseUrl() + "/eorvalo"};
  storetest::ScopedEnv eOrvaloNamespace_{"ORVALO_EORVALO_NAMESPACE", "urn:orvalo-test"};
  ManualClock clock_;
  std::shared_ptr<platform::HttpWorker> worker_ = platform::HttpWorker::create(clock_);
  OtotoyManager ototoy_;
  EOrvaloManager eOrvalo_;
  std::atomic<int> ended_{0};
};

TEST_F(StoreAnswerLimit, ADrippedAnswerEndsAtTheWholeAnswersLimit) {
  struct Case {
    const char* name;
    std::chrono::milliseconds limit;
    std::function<void(StoreAnswerLimit&)> start;
  };
  const std::vector<Case> cases = {
      {"OTOTOY sign-in", OtotoyManager::kAnswerTimeout,
       [](StoreAnswerLimit& t) { t.ototoy_.ototoySignin(storetest::kMail, "password"); }},
      {"OTOTOY listing", OtotoyManager::kAnswerTimeout, [](StoreAnswerLimit& t) { t.ototoy_.ototoyTrackPurchaseHistory(2024); }},
      {"e-orvalo registration", EOrvaloManager::kAnswerTimeout,
       [](StoreAnswerLimit& t) { t.inBackground([&t] { t.eOrvalo_.regDevice("device-key", "Desktop", "serial-1"); }); }},
      {"e-orvalo device check", EOrvaloManager::kAnswerTimeout,
       [](StoreAnswerLimit& t) { t.inBackground([&t] { t.eOrvalo_.requestDeviceStatus(); }); }},
  };
  size_t stalls = 0;
  for (const Case& c : cases) {
    const int before = ended_.load();
    c.start(*this);
    // The answer drips from here on: only its whole limit can end it.
    ASSERT_TRUE(server_.waitForStalls(++stalls, testsupport::kHangLimit)) << c.name;
    clock_.advance(c.limit);
    EXPECT_TRUE(storetest::runUntil(clock_, [&] { return ended_.load() > before; })) << c.name;
  }
  server_.releaseStalls();
}

}  // namespace
}  // namespace storeanswerlimit
