// The desktop steering the play controller: the controller over a scripted engine, published
// and commanded through the MPRIS service on a private session bus, driven with busctl.
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <cstdlib>

#include "playback/control/ControllerTestSupport.h"
#include "platform/mpris/MprisService.h"
#include "support/TestSupport.h"

using namespace controltest;
using platform::MprisService;

namespace {

// Controller and service point at each other here: the service sends bus commands to the
// controller's manager, and the controller publishes what it plays into the service. Both links
// are raw pointers, so TearDown has to undo them in order.
class MprisControllerTest : public testing::Test {
 protected:
  void SetUp() override {
    if (!std::getenv("ORVALO_PRIVATE_SESSION_BUS"))
      GTEST_SKIP() << "needs a private session bus: CTest runs this suite under dbus-run-session";
    if (!testsupport::haveProgram("busctl")) GTEST_SKIP() << "busctl (systemd) is not installed";
    platform::Error error;
    MprisService::Options options;
    options.artworkFolder = testsupport::makeTempDir("art");
    service_ = MprisService::create(controller_.manager.get(), options, &error);
    ASSERT_NE(service_, nullptr) << error.description;
    controller_->setNowPlayingCenter(service_.get());
  }
  void TearDown() override {
    // GoogleTest runs TearDown even after SetUp skipped or failed, so service_ may still be null.
    // The controller lets go of the service before the service is destroyed, or it would keep a
    // dangling pointer.
    if (controller_.manager) controller_->setNowPlayingCenter(nullptr);
    service_.reset();
  }

  // Runs busctl as a separate process against the player interface. Standard error is merged into
  // the output so that a failed call shows its reason in the test message.
  nlohmann::json busctl(const std::string& verb, const std::string& rest) {
    int status = 0;
    const std::string out = testsupport::capture("busctl --user --json=short " + verb + " -- " + service_->busName() + " " +
                                                     MprisService::kObjectPath + " " + MprisService::kPlayerInterface + " " +
                                                     rest + " 2>&1",
                                                 &status);
    EXPECT_EQ(status, 0) << out;
    const auto json = nlohmann::json::parse(out, nullptr, false);
    // Output that is no JSON, or has no "data", becomes a null value, so a comparison fails
    // instead of the parser throwing.
    return json.is_discarded() || !json.contains("data") ? nlohmann::json() : json["data"];
  }
  // A method call; its reply comes after the command was queued for the main thread, which runs
  // it here.
  void call(const std::string& methodAndArguments) {
    busctl("call", methodAndArguments);
    drainMainQueue();
  }

  static std::shared_ptr<BaseMediaItem> titled(const std::string& url, const std::string& title) {
    auto item = urlItem(url);
    item->setTitle(title);
    item->setPlaybackDuration(180);
    return item;
  }

  Controller controller_;
  std::unique_ptr<MprisService> service_;
};

}  // namespace

TEST_F(MprisControllerTest, TheDesktopSeesThePlayingSongAndSteersThePlayer) {
  MusicPlayManager::ItemList items{titled(documentsURL("a.flac"), "First"), titled(documentsURL("b.flac"), "Second")};
  ASSERT_TRUE(controller_->playWithMode(MusicPlayModeNormal, MusicRepeatModeNone, items, items[0]));
  controller_.engine->announceSource();
  drainMainQueue();
  const auto metadata = busctl("get-property", "Metadata");
  EXPECT_EQ(metadata["xesam:title"]["data"], "First");
  // MPRIS counts in microseconds: the 180 s set by titled() read as 180 * 1000000.
  EXPECT_EQ(metadata["mpris:length"]["data"], 180000000);
  const std::string track = metadata["mpris:trackid"]["data"];

  // PlayPause is a toggle, so the engine's state decides which call is expected: "pause" here,
  // "play" at the end of the next test.
  controller_.engine->playing = true;
  controller_.engine->calls.clear();
  call("PlayPause");
  EXPECT_EQ(controller_.engine->calls, std::vector<std::string>{"pause"});
  EXPECT_EQ(busctl("get-property", "PlaybackStatus"), "Paused");

  controller_.engine->calls.clear();
  // SetPosition is absolute and has to name the current track, hence the id read from the
  // metadata. 30000000 microseconds reach the engine as 30 s.
  call("SetPosition ox " + track + " 30000000");
  EXPECT_EQ(controller_.engine->calls, std::vector<std::string>{"seek 30"});
  // Seek is relative: 30 s + 5 s gives "seek 35". The player is paused, so the position read next
  // is exactly 35 s.
  call("Seek x 5000000");
  EXPECT_EQ(controller_.engine->calls, (std::vector<std::string>{"seek 30", "seek 35"}));
  EXPECT_EQ(busctl("get-property", "Position"), 35000000);

  call("Next");
  EXPECT_EQ(controller_->playingIndex(), 1);
  controller_.engine->announceSource();
  drainMainQueue();
  EXPECT_EQ(busctl("get-property", "Metadata")["xesam:title"]["data"], "Second");
  controller_.engine->position = 0;
  call("Previous");
  EXPECT_EQ(controller_->playingIndex(), 0);
}

// The http songs leave the controller processing until completeAsync is called. Until then
// commands are dropped, not queued: after the open completes, the engine sees just the one new
// PlayPause.
TEST_F(MprisControllerTest, CommandsDuringAnOpenAreIgnored) {
  MusicPlayManager::ItemList items{titled("http://server/a.flac", "A"), titled("http://server/b.flac", "B")};
  ASSERT_TRUE(controller_->playWithMode(MusicPlayModeNormal, MusicRepeatModeNone, items, items[0]));
  ASSERT_TRUE(controller_->isProccessing());
  controller_.engine->calls.clear();
  // call() also expects busctl to succeed, so an ignored command must still be answered without a
  // D-Bus error.
  for (const char* method : {"PlayPause", "Next", "Previous", "Play", "Stop"}) call(method);
  EXPECT_TRUE(controller_.engine->calls.empty());
  EXPECT_EQ(controller_->playingIndex(), 0);

  controller_.engine->completeAsync(true);
  drainMainQueue();
  controller_.engine->playing = false;
  controller_.engine->calls.clear();
  call("PlayPause");
  EXPECT_EQ(controller_.engine->calls, std::vector<std::string>{"play"});
}
