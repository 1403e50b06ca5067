// The streaming screens' tests: both services' fakes on loopback with the user signed in to
// each, the lists' page sources and the account manager pointed at them, a play controller of
// its own, and containers shown in a tab stack over a presentation host as the window has.
#pragma once

#include <gtest/gtest.h>

#include <functional>
#include <memory>

#include "fakes/ManualClock.h"
#include "fakes/streaming/FakeAppleMusic.h"
#include "fakes/streaming/FakeSpotify.h"
#include "platform/net/HttpWorker.h"
#include "playback/control/ControllerTestSupport.h"
#include "shell/container/ListContainerViewController.h"
#include "shell/container/TabContentsNavigationController.h"
#include "streaming/services/spotify/OvSpotifyRemoteAccount.h"
#include "ui/kit/PresentationHost.h"

namespace streamingscreens {

struct Shown {
  std::unique_ptr<ui::PresentationHost> host;
  shell::TabContentsNavigationController* stack = nullptr;
  shell::ListContainerViewController* container = nullptr;
};

class StreamingScreenTest : public testing::Test {
 public:
  // Runs the main queue and the window's events until `condition` holds (bounded by a hang).
  static bool waitFor(const std::function<bool()>& condition);
  static void settle();

 protected:
  explicit StreamingScreenTest(FakeSpotify::Options spotify = {}, FakeAppleMusic::Options apple = {});
  ~StreamingScreenTest() override;

  Shown show(int64_t viewType, int64_t source, int height = 420);
  void signInSpotify();

  controltest::Controller controller;
  ManualClock clock;
  std::shared_ptr<platform::HttpWorker> worker = platform::HttpWorker::create(clock);
  FakeSpotify spotify;
  FakeAppleMusic apple;
  std::shared_ptr<OvSpotifyRemoteAccount> account;
  Shown shown;
  // Whether the machine is on the network, as the lists' clients see it.
  bool online = true;
};

}  // namespace streamingscreens
