// What the desktop reads over the bus once the queue has ended: "Stopped", and a position that
// no longer moves with the clock (panel applets showed the last song playing on and on).
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <cstdlib>

#include "playback/control/ControllerTestSupport.h"
#include "platform/mpris/MprisService.h"
#include "support/TestSupport.h"

using namespace controltest;
using platform::MprisService;

namespace {

// Same pairing of controller and service as a real player would have, but the service reads its
// time from now_, so a test can let seconds pass without waiting.
class MprisQueueEnd : public testing::Test {
 protected:
  void SetUp() override {
    if (!std::getenv("ORVALO_PRIVATE_SESSION_BUS"))
      GTEST_SKIP() << "needs a private session bus: CTest runs this suite under dbus-run-session";
    if (!testsupport::haveProgram("busctl")) GTEST_SKIP() << "busctl (systemd) is not installed";
    MprisService::Options options;
    options.artworkFolder = testsupport::makeTempDir("art");
    options.clock = [this] { return now_; };
    platform::Error error;
    service_ = MprisService::create(controller_.manager.get(), options, &error);
    ASSERT_NE(service_, nullptr) << error.description;
    controller_->setNowPlayingCenter(service_.get());
  }
  void TearDown() override {
    // The controller is detached first, since it holds a plain pointer to the service destroyed on
    // the next line.
    controller_->setNowPlayingCenter(nullptr);
    service_.reset();
  }
  nlohmann::json property(const std::string& name) {
    int status = 0;
    const std::string out = testsupport::capture("busctl --user --json=short get-property -- " + service_->busName() + " " +
                                                     MprisService::kObjectPath + " " + MprisService::kPlayerInterface + " " +
                                                     name + " 2>&1",
                                                 &status);
    EXPECT_EQ(status, 0) << out;
    const auto json = nlohmann::json::parse(out, nullptr, false);
    return json.is_discarded() || !json.contains("data") ? nlohmann::json() : json["data"];
  }

  // Moved by hand in the test. It is declared before service_, so it outlives the service whose
  // clock function reads it.
  std::chrono::steady_clock::time_point now_ = std::chrono::steady_clock::now();
  Controller controller_;
  std::unique_ptr<MprisService> service_;
};

}  // namespace

TEST_F(MprisQueueEnd, AfterTheLastSongTheDesktopSeesStoppedAndAStillPosition) {
  auto item = urlItem(documentsURL("only.flac"));
  item->setTitle("Only");
  item->setPlaybackDuration(180);
  MusicPlayManager::ItemList items{item};
  ASSERT_TRUE(controller_->playWithMode(MusicPlayModeNormal, MusicRepeatModeNone, items, items[0]));
  controller_.engine->announceSource();
  controller_.engine->playing = true;
  // Position and playing state are set before the delegate call, because that call is what makes
  // the controller publish them.
  controller_.engine->position = 100;
  controller_.engine->delegate->audioPlayerDidChangePlaying(true);
  EXPECT_EQ(property("PlaybackStatus"), "Playing");
  // Nothing is published in between, so the service itself must add the elapsed time: 100 s + 5 s
  // = 105000000 microseconds.
  now_ += std::chrono::seconds(5);
  EXPECT_EQ(property("Position"), 105000000) << "while playing the position runs with the clock";

  // The song is 180 s long and the only one in the list; with repeat off there is nothing to
  // advance to.
  controller_.engine->position = 180;
  controller_.engine->finishSongAndAdvance();  // the list ends
  EXPECT_EQ(property("PlaybackStatus"), "Stopped");
  // The test does not fix which position a stopped player reports, just that 30 s on the clock
  // leave it unchanged.
  const auto held = property("Position");
  now_ += std::chrono::seconds(30);
  EXPECT_EQ(property("Position"), held) << "a stopped player's position stands still";
  EXPECT_EQ(property("Metadata")["xesam:title"]["data"], "Only") << "the last song is still named";
}
