// A queue item played in the service's desktop app over MPRIS, which opens a context only at its
// start: the link skips to the item's track by its URI, whether or not the app passes over the
// tracks that cannot play, waits for the app to carry out each open and skip (an app that loads
// the context after answering included), and plays a track the context never reaches alone.
// A fake app on a session bus of the test's own; its state changes before it answers, so only an
// app that is meant to stay put runs into the wait.
#include <gtest/gtest.h>

#include <memory>
#include <optional>

#include "fakes/desktop/PrivateSessionBus.h"
#include "fakes/streaming/FakeMprisApp.h"
#include "platform/RunLoop.h"
#include "streaming/desktopapp/SpotifyDesktopAppRemote.h"
#include "support/Waits.h"

namespace {

constexpr const char* kBusName = "org.mpris.MediaPlayer2.orvaloskip";
constexpr const char* kAlbum = "spotify:album:seven";
constexpr const char* kOther = "spotify:album:other";

std::vector<fakes::FakeMprisApp::Track> tracks(const std::string& prefix, int count) {
  std::vector<fakes::FakeMprisApp::Track> out;
  for (int n = 1; n <= count; ++n)
    out.push_back({prefix + std::to_string(n), "Song " + std::to_string(n), 185000, "The Artist", "Seven"});
  return out;
}

// What the app hears: a playing app is stopped first, so that the open shows as its playing.
std::vector<std::string> opened(bool wasPlaying) {
  std::vector<std::string> calls;
  if (wasPlaying) calls.push_back("Pause");
  calls.push_back(std::string("OpenUri ") + kAlbum);
  return calls;
}

std::vector<std::string> skips(bool wasPlaying, int next) {
  auto calls = opened(wasPlaying);
  calls.push_back("Pause");
  calls.insert(calls.end(), size_t(next), "Next");
  calls.push_back("Play");
  return calls;
}

class SpotifyDesktopAppSkipTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string why;
    bus_ = fakes::PrivateSessionBus::start(&why);
    if (!bus_) GTEST_SKIP() << why;
    app_ = fakes::FakeMprisApp::start(kBusName);
    ASSERT_TRUE(app_);
    app_->addContext(kAlbum, tracks("a", 7));
    app_->addContext(kOther, tracks("b", 2));
    app_->addContext("spotify:track:zz", {{"zz", "Elsewhere", 185000, "Someone", "Another"}});
  }

  void TearDown() override {
    app_.reset();
    bus_.reset();
  }

  // Plays `context` from a queue item and waits for the link's answer.
  static std::optional<platform::Error> play(SpotifyDesktopAppRemote& remote, int64_t index, const std::string& track,
                                             const std::string& context = kAlbum) {
    auto answer = std::make_shared<std::optional<std::optional<platform::Error>>>();
    remote.playContentItem(context, index, track, [answer](const std::optional<platform::Error>& e) { *answer = e; });
    EXPECT_TRUE(platform::RunLoop::main().runUntil([&] { return answer->has_value(); }, testsupport::kHangLimit));
    return answer->value_or(std::nullopt);
  }

  std::unique_ptr<fakes::PrivateSessionBus> bus_;
  std::unique_ptr<fakes::FakeMprisApp> app_;
};

TEST_F(SpotifyDesktopAppSkipTest, TheQueueItemsTrackPlaysFromItsContext) {
  struct Case {
    const char* name;
    const char* unplayable;  // a track the app passes over itself
    int64_t index;           // in the queue, which leaves out the tracks that cannot play
    const char* track;
    const char* plays;
    int next;  // skips heard, -1: none (the context's first track)
    std::chrono::milliseconds wait;
    const char* last = "Play";  // after the skips
  };
  const auto kLong = 2 * testsupport::kHangLimit;
  const std::vector<Case> cases = {
      {"the app keeps the unplayable track in its context", "", 4, "spotify:track:a6", "a6", 5, kLong},
      {"the context's first track", "", 0, "spotify:track:a1", "a1", -1, kLong},
      {"no track named: counted", "", 3, "", "a4", 3, kLong},
      // The last skip finds the context's end, where the app stays put: the short wait ends it;
      // then the track alone.
      {"a track the context never reaches", "", 2, "spotify:track:zz", "zz", 7, std::chrono::milliseconds(100),
       "OpenUri spotify:track:zz"},
      // Last: the app keeps passing over it.
      {"the app passes over the unplayable track", "a2", 4, "spotify:track:a6", "a6", 4, kLong},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    if (*c.unplayable) app_->markUnplayable(c.unplayable);
    const bool wasPlaying = app_->playbackStatus() == "Playing";
    app_->clearCalls();
    SpotifyDesktopAppRemote remote(kBusName, c.wait);
    EXPECT_FALSE(play(remote, c.index, c.track));
    auto calls = c.next < 0 ? opened(wasPlaying) : skips(wasPlaying, c.next);
    if (c.next >= 0) calls.back() = c.last;
    EXPECT_EQ(app_->calls(), calls);
    EXPECT_EQ(app_->currentTrackId(), c.plays);
    EXPECT_EQ(app_->playbackStatus(), "Playing");
  }
}

TEST_F(SpotifyDesktopAppSkipTest, SkipsWaitForAnAppThatLoadsTheContextAfterAnswering) {
  // The app plays another album; the open is answered at once and carried out later, so skips
  // sent before it would move in that album and the new one would start at its first track.
  SpotifyDesktopAppRemote remote(kBusName, 2 * testsupport::kHangLimit);
  ASSERT_FALSE(play(remote, 0, "spotify:track:b1", kOther));
  app_->holdOpens(true);
  app_->clearCalls();
  auto done = std::make_shared<bool>(false);
  remote.playContentItem(kAlbum, 4, "spotify:track:a5", [done](const auto&) { *done = true; });
  ASSERT_TRUE(app_->waitForCall(std::string("OpenUri ") + kAlbum));
  EXPECT_EQ(app_->currentTrackId(), "b1");
  app_->releaseOpen();
  ASSERT_TRUE(platform::RunLoop::main().runUntil([&] { return *done; }, testsupport::kHangLimit));
  EXPECT_EQ(app_->currentTrackId(), "a5");
  EXPECT_EQ(app_->playbackStatus(), "Playing");
  EXPECT_EQ(app_->calls(), skips(true, 4));

  // Played again from its second track while the app is at its first: the context opens on the
  // track the app is at, and the app's playing it again ends the wait (a wait that ran out would
  // outlast the test's limit).
  app_->holdOpens(false);
  ASSERT_FALSE(play(remote, 0, "spotify:track:a1"));
  ASSERT_EQ(app_->currentTrackId(), "a1");
  app_->clearCalls();
  ASSERT_FALSE(play(remote, 1, "spotify:track:a2"));
  EXPECT_EQ(app_->currentTrackId(), "a2");
  EXPECT_EQ(app_->calls(), skips(true, 1));
}

}  // namespace
