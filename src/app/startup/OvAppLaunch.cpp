/*
 * Runs the launch as one straight sequence of port calls with few branches: whether a rescan
 * starts, whether its dialog follows the window, and whether the earphone manager starts. The
 * returned outcome records those three. The rating count and the token check bypass the ports and
 * work directly on the stored preferences and defaults.
 */
#include "app/startup/OvAppLaunch.h"

#include <filesystem>
#include <system_error>

#include "app/startup/LaunchPorts.h"
#include "library/prefs/PreferenceManager.h"
#include "platform/MainQueue.h"
#include "platform/Paths.h"
#include "platform/UserDefaults.h"

const std::vector<std::string>& OvAppLaunch::storageAccessoryProtocols() {
  static const std::vector<std::string> protocols{"jp.co.brevant.vxqa", "jp.co.brevant.vxqb"};
  return protocols;
}

bool OvAppLaunch::startsEarphoneEventManager(const std::string& modelName) {
  return modelName == "VX-C58" || modelName == "VX-K84" || modelName == "VX-T47";
}

namespace {

void deleteDebugLog() {
  std::error_code error;
  const std::filesystem::path documents = platform::Paths::documents();
  // An empty path would leave a bare file name, and the removal would then act on the working
  // directory.
  if (documents.empty()) return;
  // A missing file is no error.
  std::filesystem::remove(documents / OvAppLaunch::kDebugLogFileName, error);
}

}  // namespace

LaunchOutcome OvAppLaunch::didFinishLaunching(LaunchPorts& ports) {
  LaunchOutcome outcome;
  ports.configureAppearance();
  ports.configureAnalytics();

  ports.resetLibrarySelectedDeviceType();
  deleteDebugLog();

  countLaunchForRating();

  ports.setUPnPDiscoveryEnabled(PreferenceManager::sharedManager().connectNetworkDevice());

  ports.createLibraryDatabase();
  ports.createQuickFunctionDatabase();
  ports.createDocumentLibrary();

  ports.signOutStreamingRemote();

  const bool lyricsColumnExisted = ports.migrateSongTable();
  const bool songsExist = ports.songFileExists();
  // Either answer alone calls for the rescan: a lyrics column that was missing until now, or no
  // song file.
  if (!(lyricsColumnExisted && songsExist)) {
    ports.reloadDocumentLibraryInBackground();
    outcome.rescanStarted = true;
  }
  // Both being true means the lyrics column was missing, so a first launch without songs rescans
  // with no dialog.
  const bool progressDialogDue = outcome.rescanStarted && songsExist;

  ports.setStorageAccessoryProtocols(storageAccessoryProtocols());
  ports.setTransmitterAutoConnect(kTransmitterAccessoryProtocol);
  if (auto model = ports.outputDeviceModelName(); model && startsEarphoneEventManager(*model)) {
    ports.startEarphoneEventManager();
    outcome.earphoneEventManagerStarted = true;
  }

  ports.registerObservers();
  ports.beginMusicLibraryChangeNotifications();

  ports.showWindow();
  if (progressDialogDue) {
    ports.showLaunchProgressDialog();
    outcome.progressDialogShown = true;
  }
  updateAppleMusicLoginStatus(ports.appleMusicAuthorizationStatus());
  return outcome;
}

void OvAppLaunch::countLaunchForRating() {
  PreferenceManager& prefs = PreferenceManager::sharedManager();
  if (prefs.notEvaluateApp()) return;
  // The limit is not checked here: a stored 29 becomes 30 at launch, and the next foreground entry
  // computes 31 and asks.
  prefs.setPrefObject(platform::Value(prefs.evaluateAppCount() + 1), PreferenceManager::kPrefKeyEvaluateAppCount);
  // Written once the window is up, on the store's own thread, not on the way to the window (a
  // lost launch count costs nothing).
  platform::MainQueue::asyncAfter(kDeferredWrite, [] { PreferenceManager::sharedManager().synchronize(); });
}

bool OvAppLaunch::countForegroundForRating() {
  PreferenceManager& prefs = PreferenceManager::sharedManager();
  if (prefs.notEvaluateApp()) return false;
  const int64_t count = prefs.evaluateAppCount() + 1;
  // From 28 the new count 29 is stored; from 29 it would be 30, so 0 is stored and true returned.
  // Launches can push the count past the limit, hence a range test rather than equality.
  if (count < kRatingRequestCount) {
    prefs.setEvaluateAppCount(count);
    return false;
  }
  prefs.setEvaluateAppCount(0);
  return true;
}

void OvAppLaunch::updateAppleMusicLoginStatus(int64_t authorizationStatus) {
  platform::UserDefaults& defaults = platform::UserDefaults::standard();
  if (defaults.objectForKey(kUserTokenKey).isNull()) return;
  // Status 0 keeps the token too, as nothing has been decided yet; a 2, for example, removes it.
  if (authorizationStatus == kAuthorizationNotDetermined || authorizationStatus == kAuthorizationAuthorized) return;
  defaults.removeObject(kUserTokenKey);
}
