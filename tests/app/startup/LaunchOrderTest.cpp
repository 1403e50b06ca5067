// The launch runs its steps in the fixed order, decides the rescan and its progress dialog by
// the migration and the library's contents, and keeps the rating count and the streaming token
// as the launch leaves them.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "app/startup/LaunchPorts.h"
#include "app/startup/OvAppLaunch.h"
#include "library/prefs/PreferenceManager.h"
#include "platform/Paths.h"
#include "platform/UserDefaults.h"

namespace {

// Null implementations that write down what was asked of them, in order.
class RecordingPorts final : public LaunchPorts {
 public:
  // One entry per port call, in the order the launch makes them. Some tests compare the whole
  // list, others search it for a single step.
  std::vector<std::string> calls;
  // These two defaults describe an up-to-date library with songs, so a test that leaves them alone
  // sees neither a rescan nor a progress dialog.
  bool lyricsColumnExisted = true;
  bool songsExist = true;
  // Empty means that the output device gives no model name, which the launch must tell from a
  // known one.
  std::optional<std::string> modelName;
  int64_t authorizationStatus = 0;
  // Stays empty until the launch sets the discovery, so comparing it with a bool also fails when
  // the call was never made.
  std::optional<bool> discoveryEnabled;

  void configureAppearance() override { calls.push_back("appearance"); }
  void configureAnalytics() override { calls.push_back("analytics"); }
  void resetLibrarySelectedDeviceType() override { calls.push_back("resetSource"); }
  void setUPnPDiscoveryEnabled(bool enabled) override {
    discoveryEnabled = enabled;
    calls.push_back("upnp");
  }
  void createLibraryDatabase() override { calls.push_back("libraryDatabase"); }
  void createQuickFunctionDatabase() override { calls.push_back("quickFunctionDatabase"); }
  void createDocumentLibrary() override { calls.push_back("documentLibrary"); }
  void signOutStreamingRemote() override { calls.push_back("streamingSignOut"); }
  // Hands back the value the test chose: true means that the column was already there and nothing
  // had to be migrated.
  bool migrateSongTable() override {
    calls.push_back("migrate");
    return lyricsColumnExisted;
  }
  bool songFileExists() override {
    calls.push_back("songFileExists");
    return songsExist;
  }
  void reloadDocumentLibraryInBackground() override { calls.push_back("rescan"); }
  // The protocols become part of the entry, each after a space, so the expected list checks their
  // names and their order too: "a" and "b" give "storageProtocols a b", an empty list the bare
  // word.
  void setStorageAccessoryProtocols(const std::vector<std::string>& protocols) override {
    std::string joined;
    for (const auto& protocol : protocols) joined += " " + protocol;
    calls.push_back("storageProtocols" + joined);
  }
  void setTransmitterAutoConnect(const std::string& accessoryProtocol) override {
    calls.push_back("transmitter " + accessoryProtocol);
  }
  std::optional<std::string> outputDeviceModelName() override {
    calls.push_back("dacModel");
    return modelName;
  }
  void startEarphoneEventManager() override { calls.push_back("earphoneEventManager"); }
  void registerObservers() override { calls.push_back("observers"); }
  void beginMusicLibraryChangeNotifications() override { calls.push_back("musicLibraryNotifications"); }
  void showWindow() override { calls.push_back("window"); }
  void showLaunchProgressDialog() override { calls.push_back("progressDialog"); }
  int64_t appleMusicAuthorizationStatus() override {
    calls.push_back("authorization");
    return authorizationStatus;
  }
};

// The missing lyrics column and the model name switch on the steps that depend on a condition.
// With the defaults, "rescan", "earphoneEventManager" and "progressDialog" would be absent from
// the list and their places would go unchecked.
TEST(LaunchOrder, StepsRunInTheirOrder) {
  RecordingPorts ports;
  ports.lyricsColumnExisted = false;
  ports.modelName = "VX-C58";
  OvAppLaunch::didFinishLaunching(ports);
  // Compared as a whole, so a missing, added, repeated or swapped step fails. "upnp" is recorded
  // without its value, which keeps the list independent of the preference that other tests write.
  const std::vector<std::string> expected{
      "appearance", "analytics", "resetSource", "upnp", "libraryDatabase", "quickFunctionDatabase",
      "documentLibrary", "streamingSignOut", "migrate", "songFileExists", "rescan",
      "storageProtocols jp.co.brevant.vxqa jp.co.brevant.vxqb", "transmitter com.savitech-ic.bt00", "dacModel",
      "earphoneEventManager", "observers", "musicLibraryNotifications", "window", "progressDialog", "authorization"};
  EXPECT_EQ(ports.calls, expected);
}

// Either a missing column or an empty library starts the rescan; the dialog needs the missing
// column and songs together. The four rows cover each combination of the two inputs.
TEST(LaunchOrder, RescanAndProgressDialogFollowTheMigrationAndTheLibrary) {
  struct Case {
    bool lyricsColumnExisted, songsExist;
    bool rescan, progressDialog;
  };
  const Case cases[] = {
      {true, true, false, false},   // an up-to-date filled library is left alone
      {true, false, true, false},   // an empty library is scanned without a dialog
      {false, false, true, false},  // migrated but empty: no dialog either
      {false, true, true, true},    // migrated with songs: the dialog waits for the rescan
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "lyrics column " << c.lyricsColumnExisted << ", songs " << c.songsExist);
    RecordingPorts ports;
    ports.lyricsColumnExisted = c.lyricsColumnExisted;
    ports.songsExist = c.songsExist;
    // The returned outcome and the recorded calls are checked separately, so the launch can't
    // report a step that it didn't take, or take one unreported.
    const LaunchOutcome outcome = OvAppLaunch::didFinishLaunching(ports);
    EXPECT_EQ(outcome.rescanStarted, c.rescan);
    EXPECT_EQ(outcome.progressDialogShown, c.progressDialog);
    // Counted, not just looked for: in the row {false, false} both reasons for a rescan hold, and
    // still only one may start.
    EXPECT_EQ(std::count(ports.calls.begin(), ports.calls.end(), "rescan"), c.rescan ? 1 : 0);
    // The dialog comes only after the window.
    const auto window = std::find(ports.calls.begin(), ports.calls.end(), "window");
    const auto dialog = std::find(ports.calls.begin(), ports.calls.end(), "progressDialog");
    EXPECT_EQ(dialog != ports.calls.end(), c.progressDialog);
    // Without a dialog the iterator is the end of the list, and any window entry would lie before
    // it. The order is therefore compared only where a dialog is expected.
    if (c.progressDialog) {
      EXPECT_LT(window, dialog);
    }
  }
}

// "VX-C5" is the beginning of "VX-C58" and must not match, so the model name has to be compared
// whole. An empty name and no name at all are separate rows, and neither starts the manager.
TEST(LaunchOrder, EarphoneEventManagerStartsForThreeModelsOnly) {
  const std::pair<std::optional<std::string>, bool> cases[] = {
      {"VX-C58", true}, {"VX-K84", true}, {"VX-T47", true}, {"VX-C5", false}, {"", false}, {std::nullopt, false}};
  for (const auto& [model, starts] : cases) {
    RecordingPorts ports;
    ports.modelName = model;
    EXPECT_EQ(OvAppLaunch::didFinishLaunching(ports).earphoneEventManagerStarted, starts) << model.value_or("(none)");
  }
}

TEST(LaunchOrder, DiscoveryFollowsTheNetworkDevicePreference) {
  // Both values are tried, so a launch that ignored the preference would fail one of them. The
  // defaults are shared between tests: the loop leaves the preference at false.
  for (bool on : {true, false}) {
    platform::UserDefaults::standard().setBool(on, PreferenceManager::kPrefKeyConnectNetworkDevice);
    RecordingPorts ports;
    OvAppLaunch::didFinishLaunching(ports);
    EXPECT_EQ(ports.discoveryEnabled, on);
  }
}

TEST(LaunchOrder, DebugLogIsDeletedAndItsAbsenceIsNoError) {
  const auto log = platform::Paths::documents() / OvAppLaunch::kDebugLogFileName;
  // A file stream doesn't create missing directories. Without this the log might never be written,
  // and the check for its absence would pass with nothing deleted.
  std::filesystem::create_directories(log.parent_path());
  // The unnamed stream closes at the end of the statement, so the file is complete and no longer
  // open when the launch deletes it.
  std::ofstream(log) << "[date] line\n";
  RecordingPorts ports;
  OvAppLaunch::didFinishLaunching(ports);
  EXPECT_FALSE(std::filesystem::exists(log));
  // The second launch finds no log. Its last entry is the last step of the launch, which shows
  // that it ran to the end.
  RecordingPorts again;
  OvAppLaunch::didFinishLaunching(again);
  EXPECT_EQ(again.calls.back(), "authorization");
}

TEST(LaunchOrder, RatingIsCountedAtLaunchButShownOnlyOnTheThirtiethForegroundEntry) {
  PreferenceManager& prefs = PreferenceManager::sharedManager();
  // The preferences are shared and keep what earlier tests left, so both the opt-out and the count
  // are set before the counting starts.
  prefs.setNotEvaluateApp(false);
  prefs.setEvaluateAppCount(27);
  RecordingPorts ports;
  OvAppLaunch::didFinishLaunching(ports);
  EXPECT_EQ(prefs.evaluateAppCount(), 28);
  EXPECT_FALSE(OvAppLaunch::countForegroundForRating());  // 29
  EXPECT_EQ(prefs.evaluateAppCount(), 29);
  EXPECT_TRUE(OvAppLaunch::countForegroundForRating());  // 30
  EXPECT_EQ(prefs.evaluateAppCount(), 0);
  // A launch that reaches 30 shows nothing; the next foreground entry does.
  prefs.setEvaluateAppCount(29);
  // Here the launch itself brings the count from 29 to 30 without resetting it. The entry after it
  // must still ask, so a check for exactly 30 made after counting would miss it.
  OvAppLaunch::countLaunchForRating();
  EXPECT_EQ(prefs.evaluateAppCount(), 30);
  EXPECT_TRUE(OvAppLaunch::countForegroundForRating());

  // Once the user has opted out, neither a launch nor a foreground entry counts: 29 stays 29 and
  // nothing is shown.
  prefs.setNotEvaluateApp(true);
  prefs.setEvaluateAppCount(29);
  OvAppLaunch::countLaunchForRating();
  EXPECT_FALSE(OvAppLaunch::countForegroundForRating());
  EXPECT_EQ(prefs.evaluateAppCount(), 29);
}

TEST(LaunchOrder, StreamingTokenIsDroppedOnlyWhenAuthorizationWasWithdrawn) {
  // Statuses 1 and 2 drop the token, 0 and 3 keep it.
  const std::pair<int64_t, bool> cases[] = {{0, true}, {1, false}, {2, false}, {3, true}};
  for (const auto& [status, kept] : cases) {
    // Written again for each status, because the case before may have removed it: after status 2
    // the row for 3 would otherwise find no token to keep.
    platform::UserDefaults::standard().setString("token", OvAppLaunch::kUserTokenKey);
    RecordingPorts ports;
    ports.authorizationStatus = status;
    OvAppLaunch::didFinishLaunching(ports);
    EXPECT_EQ(!platform::UserDefaults::standard().objectForKey(OvAppLaunch::kUserTokenKey).isNull(), kept)
        << "status " << status;
  }
}

}  // namespace
