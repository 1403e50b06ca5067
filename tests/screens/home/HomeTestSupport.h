// What the home screen's tests share: songs of the imported library and streaming tracks, the
// last-played record written by the play controller itself, and stand-ins for the streaming
// account and the home services.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "library/model/SpotifySongListModel.h"
#include "playback/control/ControllerTestSupport.h"
#include "platform/RunLoop.h"
#include "platform/UserDefaults.h"
#include "screens/home/HomeServices.h"
#include "streaming/services/OvSpotifyRemoteManager.h"

namespace hometest {

// An imported song at Documents/<file> titled `title`.
inline std::shared_ptr<BaseMediaItem> song(const std::string& file, const std::string& title) {
  auto row = std::make_shared<SongItemData>();
  row->path = file;
  row->title = title;
  return std::make_shared<DocumentItem>(row);
}

// A streaming track: a Spotify track with "id", or (appleMusic) a library song whose
// "playParams" carry the id.
inline std::shared_ptr<BaseMediaItem> track(const std::string& id, const std::string& name, bool appleMusic = false) {
  platform::Dictionary data{{"name", name}};
  if (appleMusic) {
    if (!id.empty()) data["playParams"] = platform::Dictionary{{"id", id}, {"kind", "song"}};
    else data["playParams"] = platform::Dictionary{{"kind", "song"}};
  } else {
    if (!id.empty()) data["id"] = id;
    data["uri"] = "spotify:track:" + (id.empty() ? name : id);
  }
  return std::make_shared<SpotifySongListModel>(data);
}

// Records `list` started from `start` the way the controller does when a list starts, and
// waits for the record to be written.
inline void recordLastPlayed(controltest::Controller& controller, const std::shared_ptr<BaseMediaItem>& start,
                             const std::vector<std::shared_ptr<BaseMediaItem>>& list) {
  controller->saveUpdatedSongWithMediaList(start, list);
  ASSERT_TRUE(platform::RunLoop::main().runUntil(
      [] { return !platform::UserDefaults::standard().objectForKey(MusicPlayManager::kStartItemKey).isNull(); },
      std::chrono::seconds(60)));
  controltest::drainMainQueue();
}

struct FakeSpotify : OvSpotifyRemoteManager {
  bool loggedIn = false;
  int logins = 0;
  LoginHandler pending;
  bool isLoggedIn() const override { return loggedIn; }
  std::optional<std::string> getCountryCode() const override { return std::nullopt; }
  void login(LoginHandler handler) override {
    ++logins;
    pending = std::move(handler);
  }
  void logout(std::function<void()> completion) override {
    if (completion) completion();
  }
  bool handleUrlOpen(const platform::Url&) override { return false; }
  void applicationWillResignActive() override {}
  void applicationDidBecomeActive() override {}
  void setEventDelegate(OvSpotifyAppEventDelegate*) override {}
};

// Installs a Spotify account for the test's lifetime.
struct SpotifyAccount {
  std::shared_ptr<FakeSpotify> fake = std::make_shared<FakeSpotify>();
  explicit SpotifyAccount(bool loggedIn) {
    fake->loggedIn = loggedIn;
    OvSpotifyRemoteManager::setSharedManager(fake);
  }
  ~SpotifyAccount() { OvSpotifyRemoteManager::setSharedManager(nullptr); }
};

struct RecordingHomeServices : screens::HomeServices {
  size_t quickCount = 0;
  int importDialogs = 0;
  std::vector<QWidget*> appleMusicLogins;
  RecordingHomeServices() { install(this); }
  ~RecordingHomeServices() override { install(nullptr); }
  size_t quickFunctionCount() override { return quickCount; }
  void showImportSettingDialog() override { ++importDialogs; }
  void loginAppleMusic(QWidget* presenter) override { appleMusicLogins.push_back(presenter); }
};

}  // namespace hometest
