// The launch of the player, step by step in a fixed order: appearance, analytics, the reset of
// the library tab's source and of the debug log, the rating count, UPnP discovery, the
// databases, the streaming sign-out, the song-table migration and the rescan it calls for, the
// storage and transmitter protocols, the earphone event manager, the observers, the window,
// the launch progress dialog and the streaming token check. The steps reach the system through
// LaunchPorts; the decisions between them live here, where a test can watch them. Also the
// rating count that launches and returns to the foreground share.
#pragma once

#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

class LaunchPorts;

struct LaunchOutcome {
  bool rescanStarted = false;
  // The song-table migration ran on a filled library: the progress dialog was shown after the
  // window and the library-updated dialog follows the rescan.
  bool progressDialogShown = false;
  bool earphoneEventManagerStarted = false;
};

class OvAppLaunch {
 public:
  static constexpr const char* kLibrarySelectedDeviceTypeKey = "LibrarySelectedDeviceType";
  static constexpr const char* kDebugLogFileName = "DebugLog.txt";
  static constexpr const char* kUserTokenKey = "userToken";
  static constexpr const char* kTransmitterAccessoryProtocol = "com.savitech-ic.bt00";
  // Launches and foreground entries counted before the rating request shows.
  static constexpr int64_t kRatingRequestCount = 30;
  static constexpr int64_t kAuthorizationNotDetermined = 0;
  static constexpr int64_t kAuthorizationAuthorized = 3;
  // How long after the launch its rating count reaches the disk.
  static constexpr std::chrono::milliseconds kDeferredWrite{2000};

  // The card-reader accessory protocols, in the order they are handed to the storage facade.
  static const std::vector<std::string>& storageAccessoryProtocols();
  // The DAC models whose connection starts the earphone event manager.
  static bool startsEarphoneEventManager(const std::string& modelName);

  // application:didFinishLaunchingWithOptions:.
  static LaunchOutcome didFinishLaunching(LaunchPorts& ports);

  // Counts a launch towards the rating request (never shown at launch).
  static void countLaunchForRating();
  // Counts a return to the foreground; true when the rating request is due now (the count has
  // reached kRatingRequestCount and starts again from 0).
  static bool countForegroundForRating();

  // Drops a stored streaming token whose authorization was withdrawn.
  static void updateAppleMusicLoginStatus(int64_t authorizationStatus);
};
