// Going to the background marks a discovery that was on for a fresh start and lets it go only
// while nothing needs it; coming
// back searches again, imports what waits, rescans an empty library and counts towards the
// rating request.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/startup/OvAppLifecycle.h"
#include "library/prefs/PreferenceManager.h"
#include "platform/UserDefaults.h"

namespace {

// The queries answer from fields that a test sets and leave no trace; only the actions are
// recorded. The expected lists below therefore hold what the lifecycle did, not what it asked, and
// may be compared whole.
class RecordingLifecycle final : public LifecyclePorts {
 public:
  bool playing = false;
  size_t servers = 0;
  int64_t outputMode = 0;
  bool progressDialog = false;
  bool songs = true;
  // Answers the query and also follows setUPnPDiscoveryEnabled, so code that reads the state back
  // after a switch sees its own change.
  bool discoveryOn = true;
  std::vector<std::string> calls;

  bool isPlaying() override { return playing; }
  size_t mediaServerCount() override { return servers; }
  int64_t playOutputMode() override { return outputMode; }
  void clearRendererSelection() override { calls.push_back("clearRenderer"); }
  void setUPnPDiscoveryEnabled(bool enabled) override {
    discoveryOn = enabled;
    calls.push_back(enabled ? "discoveryOn" : "discoveryOff");
  }
  bool isUPnPDiscoveryEnabled() override { return discoveryOn; }
  void setNeedUPnPMgrInit(bool need) override { calls.push_back(need ? "needInit" : "noInit"); }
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

// With discovery on, it is marked first and let go only when nothing plays and no server is known.
// Output mode 1 adds "clearRenderer", but only on that path: the third row has mode 1 and is
// playing, so the selection stays. The last row starts with discovery off and gets no mark.
TEST(Lifecycle, BackgroundLetsDiscoveryGoOnlyWhenNothingNeedsIt) {
  struct Case {
    bool playing;
    size_t servers;
    int64_t outputMode;
    bool discoveryOn;
    std::vector<std::string> calls;
  };
  // A discovery kept on is marked, so that the network-device update starts it afresh; one let
  // go loses the mark.
  const Case cases[] = {
      {false, 0, 0, true, {"dismissRating", "needInit", "wirelessOff", "discoveryOff", "noInit"}},
      {false, 0, 1, true, {"dismissRating", "needInit", "wirelessOff", "clearRenderer", "discoveryOff", "noInit"}},
      {true, 0, 1, true, {"dismissRating", "needInit", "wirelessOff"}},
      {false, 2, 0, true, {"dismissRating", "needInit", "wirelessOff"}},
      {false, 2, 0, false, {"dismissRating", "wirelessOff"}},
  };
  for (const Case& c : cases) {
    // New ports for each row, so neither the calls nor a discovery switched off by the row before
    // carry over.
    RecordingLifecycle ports;
    ports.playing = c.playing;
    ports.servers = c.servers;
    ports.outputMode = c.outputMode;
    ports.discoveryOn = c.discoveryOn;
    OvAppLifecycle::applicationDidEnterBackground(ports);
    EXPECT_EQ(ports.calls, c.calls) << c.playing << " " << c.servers << " " << c.outputMode << " " << c.discoveryOn;
  }
}

TEST(Lifecycle, ForegroundSearchesImportsAndRescansAnEmptyLibrary) {
  // With the opt-out set, no "rating" entry can turn up in the exact lists below, whatever count
  // an earlier test left behind.
  PreferenceManager::sharedManager().setNotEvaluateApp(true);
  struct Case {
    bool networkDevices, songs, progressDialog;
    std::vector<std::string> calls;
  };
  // Discovery is switched off and its mark cleared first, then the preference is applied. With the
  // preference off the pair "discoveryOff", "noInit" therefore comes twice. Search and import
  // follow either way, and the rescan comes last, only for an empty library with no progress
  // dialog showing.
  const Case cases[] = {
      {true, true, false, {"discoveryOff", "noInit", "discoveryOn", "search", "import"}},
      {false, true, false, {"discoveryOff", "noInit", "discoveryOff", "noInit", "search", "import"}},
      {true, false, false, {"discoveryOff", "noInit", "discoveryOn", "search", "import", "rescan"}},
      // An import or the launch's rescan runs: no second rescan.
      {true, false, true, {"discoveryOff", "noInit", "discoveryOn", "search", "import"}},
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

// From 28 the three entries count 29, 30 and 1: the second asks and resets the count to 0, so the
// third starts afresh.
TEST(Lifecycle, RatingRequestComesOnTheThirtiethForegroundEntry) {
  PreferenceManager& prefs = PreferenceManager::sharedManager();
  prefs.setNotEvaluateApp(false);
  prefs.setEvaluateAppCount(28);
  std::vector<bool> shown;
  for (int entry = 0; entry < 3; ++entry) {
    RecordingLifecycle ports;
    OvAppLifecycle::applicationWillEnterForeground(ports);
    // Only the last call is looked at, so the network preference that other tests leave behind,
    // which changes the calls before it, doesn't matter here.
    shown.push_back(!ports.calls.empty() && ports.calls.back() == "rating");
  }
  EXPECT_EQ(shown, (std::vector<bool>{false, true, false}));
  EXPECT_EQ(prefs.evaluateAppCount(), 1);
}

// One object takes both events, so a single list shows their order: the first three entries belong
// to the activation, the last two to the resignation. Losing the active state doesn't stop the
// storage discovery; "wirelessOff" is expected only on the way to the background.
TEST(Lifecycle, ActivationImportsAndStartsTheStorageDiscovery) {
  RecordingLifecycle ports;
  OvAppLifecycle::applicationDidBecomeActive(ports);
  OvAppLifecycle::applicationWillResignActive(ports);
  EXPECT_EQ(ports.calls, (std::vector<std::string>{"import", "wirelessOn", "remoteActive", "dismissRating", "remoteInactive"}));
}

}  // namespace
