// The streaming screens in an offscreen window against the fake services: both accounts signed
// in with tokens the fakes issued, the screens' requests sent through real clients to the fakes,
// pictures answered as missing (no fetch leaves the test), and a navigation stack to push on.
#pragma once

#include <gtest/gtest.h>

#include <QScrollBar>
#include <QWidget>
#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "support/IdleSpotifySession.h"
#include "fakes/streaming/FakeAppleMusic.h"
#include "fakes/streaming/FakeSpotify.h"
#include "platform/UserDefaults.h"
#include "platform/net/HttpWorker.h"
#include "shell/container/ListContainerViewController.h"
#include "streaming/services/applemusic/AppleMusicTokens.h"
#include "streaming/services/applemusic/FetchResponse.h"
#include "streaming/services/spotify/OvSpotifyApiClient.h"
#include "streaming/services/spotify/OvSpotifyRemoteAccount.h"
#include "streaming/ui/StreamingScreenEnvironment.h"
#include "streaming/ui/StreamingScreens.h"
#include "streaming/ui/cells/StreamingImageLoader.h"
#include "streaming/ui/screens/StreamingListScreen.h"
#include "support/Waits.h"
#include "ui/dialogs/DialogBaseView.h"
#include "ui/kit/NavStack.h"
#include "ui/kit/PresentationHost.h"
#include "ui/kit/Settle.h"
#include "ui/table/GridView.h"
#include "ui/table/SectionListView.h"
#include "ui/table/TableView.h"

namespace streamingtest {

// Tests drive real screens through this: SetUp points the process-wide environment at the fakes,
// push() puts a screen on the stack, and until() lets replies arrive. The environment's lambdas
// capture `this`, so they must be uninstalled before the fixture dies, which TearDown does.
class StreamingScreenFixture : public ::testing::Test {
 protected:
  explicit StreamingScreenFixture(FakeSpotify::Options spotify = {}, FakeAppleMusic::Options apple = {})
      : spotify_(spotify), apple_(apple) {}

  // The order matters: tokens are stored first, then the account is built, the environment is
  // installed and the screens are registered, so that the first pushed screen finds all of it in
  // place.
  void SetUp() override {
    SpotifyTokenStore tokens;
    tokens.setAccessToken(spotify_.issueAccessToken());
    // An hour ahead of the fixture's own clock, 1800003600 against 1800000000, so the token counts
    // as current whatever the machine's date is.
    tokens.setExpirationDate(platform::Date{now_ + 3600});
    tokens.setCountryCode("JP");
    account_ = OvSpotifyRemoteAccount::create(std::make_unique<IdleSpotifySession>(), SpotifyTokenStore(),
                                              {worker_, spotify_.baseUrl(), [this] { return platform::Date{now_}; }});
    AppleMusicTokens().setUserToken(apple_.userToken());
    AppleMusicTokens().setStorefront("jp");
    installStreamingScreenEnvironment(
        {.networkReachable = [this] { return online_; },
         .spotifyGet =
             [this](const std::string& url, StreamingScreenEnvironment::Handler handler) {
               // A client is built for each request and ends with this statement; the account and
               // the worker are what the requests share.
               OvSpotifyApiClient(account_, worker_, spotify_.baseUrl()).fetchSpotifyData(url, std::move(handler));
             },
         .appleMusicGet =
             [this](const std::string& url, bool accept50001, StreamingScreenEnvironment::Handler handler) {
               FetchResponse::Options options;
               options.worker = worker_;
               options.apiBase = apple_.apiBase();
               options.serverUrl = apple_.serverUrl();
               options.now = [this] { return platform::Date{now_}; };
               options.accept50001 = accept50001;
               auto request = FetchResponse::create(std::move(options));
               // The callback holds its own copy of `request`, so the fetch object is still
               // referenced when the reply comes, after this function has returned.
               request->fetchAppleMusicData(url, [request, handler](const platform::Value& reply,
                                                                    const std::optional<platform::Error>& error) {
                 handler(reply, error);
               });
             },
         .countryCode = [] { return std::string("JP"); },
         .storefront = [] { return std::string("jp"); }});
    StreamingImageLoader::shared().setFetch([](const QString&) { return QImage(); });
    streamingui::registerStreamingScreens();

    window_ = std::make_unique<QWidget>();
    window_->resize(420, 720);
    DialogBaseView::setHostWindow(window_.get());
    host_ = new ui::PresentationHost(window_.get());
    host_->resize(window_->size());
    // The root is a plain Screen, not a list container, so topContent() is null until a test
    // pushes something.
    stack_ = new ui::NavStack(new ui::Screen);
    host_->setRoot(stack_);
    window_->show();
    // The appearance is reported by hand as a begun and ended pair, once the window shows.
    host_->beginAppearanceTransition(true, false);
    host_->endAppearanceTransition();
  }

  // Screens go first, while the window and the fakes still exist, and the lambdas are removed
  // last, since a closing screen may still ask the environment. `stack_` is null if SetUp ended
  // early. After the window is reset, `host_` and `stack_` must not be used.
  void TearDown() override {
    if (stack_) stack_->popToRoot(false);
    ui::settle();
    DialogBaseView::setHostWindow(nullptr);
    window_.reset();
    ui::settle();
    installStreamingScreenEnvironment({});
    StreamingImageLoader::shared().setFetch({});
  }

  // Runs the main queue and Qt until `done` (only a hang reaches the limit).
  static bool until(const std::function<bool()>& done) {
    const auto end = std::chrono::steady_clock::now() + testsupport::kHangLimit;
    // The condition is tested before the clock, so one that already holds returns true without
    // running any events.
    while (!done()) {
      if (std::chrono::steady_clock::now() > end) return false;
      ui::settle();
    }
    return true;
  }

  // A container of `viewType` for `source`, pushed as the screens push them; its content.
  template <class Screen>
  Screen* push(int64_t viewType, int64_t source) {
    auto* container = new shell::ListContainerViewController(viewType);
    // Set before the push, so the container knows its service by the time its content is asked
    // for.
    container->setDeviceType(source);
    stack_->push(container, false);
    ui::settle();
    // Null when the view type led to another class of screen, so callers check the result before
    // using it.
    return dynamic_cast<Screen*>(container->contentVC());
  }

  // The content screen on top of the stack.
  shell::ContentScreen* topContent() const {
    auto* container = dynamic_cast<shell::ListContainerViewController*>(stack_->topScreen());
    return container ? container->contentVC() : nullptr;
  }

  // Scrolls a list to its end, so that its last row shows.
  static void scrollToEnd(streamingui::StreamingListScreen& screen) {
    // Pending layout has to run first, or the scroll bar's maximum would be that of the older,
    // shorter list.
    ui::settle();
    QScrollBar* bar = screen.tableView()->view()->verticalScrollBar();
    bar->setValue(bar->maximum());
    screen.checkLastVisible();
  }

  // The API requests the fake received whose path starts with `prefix`.
  template <class Fake>
  static std::vector<fakehttp::Request> requestsTo(const Fake& fake, const std::string& prefix) {
    std::vector<fakehttp::Request> out;
    // Matches at position 0 only, and copies, so the result stays as it was when later requests
    // come in.
    for (auto& request : fake.requests())
      if (request.path.rfind(prefix, 0) == 0) out.push_back(request);
    return out;
  }

  // The clock lambdas read this on each call, so a test that changes it moves the time for both
  // services.
  double now_ = 1.8e9;
  bool online_ = true;
  // The fakes are declared before the worker and the account and are therefore destroyed after
  // them.
  FakeSpotify spotify_;
  FakeAppleMusic apple_;
  std::shared_ptr<platform::HttpWorker> worker_ = platform::HttpWorker::create();
  std::shared_ptr<OvSpotifyRemoteAccount> account_;
  std::unique_ptr<QWidget> window_;
  ui::PresentationHost* host_ = nullptr;
  ui::NavStack* stack_ = nullptr;
};

}  // namespace streamingtest
