// Going to the background lets the network discovery go only while nothing needs it; coming
// back searches again, imports what waits, rescans an empty library and counts towards the
// rating request.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/startup/OvAppLifecycle.h"
#include "library/prefs/PreferenceManager.h"
#include "platform/UserDefaults.h"

namespace {

class RecordingLifecycle final : public LifecyclePorts {
 public:
  bool playing = false;
  size_t servers = 0;
  int64_t outputMode = 0;
  bool progressDialog = false;
  bool songs = true;
  std::vector<std::string> calls;

  bool isPlaying() override { return playing; }
  size_t mediaServerCount() override { return servers; }
  int64_t playOutputMode() override { return outputMode; }
  void clearRendererSelection() override { calls.push_back("clearRenderer"); }
  void setUPnPDiscoveryEnabled(bool enabled) override { calls.push_back(enabled ? "discoveryOn" : "discoveryOff"); }
  void searchUPnPDevices() override { calls.push_back("search"); }
  void startWirelessStorageDiscovery() override { calls.push_back("wirelessOn"); }
  void stopWirelessStorageDiscovery() override { calls.push_back("wirelessOff"); }
  void dismissRatingRequest() override { calls.push_back("dismissRating"); }
  void showRatingRequest() override { calls.push_back("rating"); }
  void attemptInboxImport() override { calls.push_back("import"); }
  bool isProgressDialogShown() override { return progressDialog; }
  bool songFileExists() override { return songs; }
  void reloadDocumentLibraryInBackground() override { calls.push_back("rescan"); }
  void notifyStreamingRemote(bool active) override { calls.push_back(active ? "remoteActive" : "remoteInactive"); }
};

TEST(Lifecycle, BackgroundLetsDiscoveryGoOnlyWhenNothingNeedsIt) {
  struct Case {
    bool playing;
    size_t servers;
    int64_t outputMode;
    std::vector<std::string> calls;
  };
  const Case cases[] = {
      {false, 0, 0, {"dismissRating", "wirelessOff", "discoveryOff"}},
      {false, 0, 1, {"dismissRating", "wirelessOff", "clearRenderer", "discoveryOff"}},
      {true, 0, 1, {"dismissRating", "wirelessOff"}},
      {false, 2, 0, {"dismissRating", "wirelessOff"}},
  };
  for (const Case& c : cases) {
    RecordingLifecycle ports;
    ports.playing = c.playing;
    ports.servers = c.servers;
    ports.outputMode = c.outputMode;
    OvAppLifecycle::applicationDidEnterBackground(ports);
    EXPECT_EQ(ports.calls, c.calls) << c.playing << " " << c.servers << " " << c.outputMode;
  }
}

TEST(Lifecycle, ForegroundSearchesImportsAndRescansAnEmptyLibrary) {
  PreferenceManager::sharedManager().setNotEvaluateApp(true);
  struct Case {
    bool networkDevices, songs, progressDialog;
    std::vector<std::string> calls;
  };
  const Case cases[] = {
      {true, true, false, {"discoveryOff", "discoveryOn", "search", "import"}},
      {false, true, false, {"discoveryOff", "discoveryOff", "search", "import"}},
      {true, false, false, {"discoveryOff", "discoveryOn", "search", "import", "rescan"}},
      // An import or the launch's rescan runs: no second rescan.
      {true, false, true, {"discoveryOff", "discoveryOn", "search", "import"}},
  };
  for (const Case& c : cases) {
    platform::UserDefaults::standard().setBool(c.networkDevices, PreferenceManager::kPrefKeyConnectNetworkDevice);
    RecordingLifecycle ports;
    ports.songs = c.songs;
    ports.progressDialog = c.progressDialog;
    OvAppLifecycle::applicationWillEnterForeground(ports);
    EXPECT_EQ(ports.calls, c.calls) << c.networkDevices << " " << c.songs << " " << c.progressDialog;
  }
}

TEST(Lifecycle, RatingRequestComesOnTheThirtiethForegroundEntry) {
  PreferenceManager& prefs = PreferenceManager::sharedManager();
  prefs.setNotEvaluateApp(false);
  prefs.setEvaluateAppCount(28);
  std::vector<bool> shown;
  for (int entry = 0; entry < 3; ++entry) {
    RecordingLifecycle ports;
    OvAppLifecycle::applicationWillEnterForeground(ports);
    shown.push_back(!ports.calls.empty() && ports.calls.back() == "rating");
  }
  EXPECT_EQ(shown, (std::vector<bool>{false, true, false}));
  EXPECT_EQ(prefs.evaluateAppCount(), 1);
}

TEST(Lifecycle, ActivationImportsAndStartsTheStorageDiscovery) {
  RecordingLifecycle ports;
  OvAppLifecycle::applicationDidBecomeActive(ports);
  OvAppLifecycle::applicationWillResignActive(ports);
  EXPECT_EQ(ports.calls, (std::vector<std::string>{"import", "wirelessOn", "remoteActive", "dismissRating", "remoteInactive"}));
}

}  // namespace
