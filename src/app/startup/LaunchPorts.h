// What the launch reaches of the rest of the system, one call per effect, in the words of the
// subsystems it touches. The program installs the live ports; a test records the calls. The
// subsystems that other work brings later (the quick-function database, the earphone event
// manager, the streaming service's authorization) sit behind LaterSubsystems, whose null
// implementations the real ones replace.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

class LaunchPorts {
 public:
  virtual ~LaunchPorts() = default;

  // Step 1: the indicators' colour and the tables' header padding.
  virtual void configureAppearance() = 0;
  // Step 2: the analytics service (the advertising report has no counterpart here).
  virtual void configureAnalytics() = 0;
  // Step 3: the library tab's stored source is reset.
  virtual void resetLibrarySelectedDeviceType() = 0;
  // Step 6: UPnP discovery on or off.
  virtual void setUPnPDiscoveryEnabled(bool enabled) = 0;
  // Step 7.
  virtual void createLibraryDatabase() = 0;
  virtual void createQuickFunctionDatabase() = 0;
  virtual void createDocumentLibrary() = 0;
  // Step 8.
  virtual void signOutStreamingRemote() = 0;
  // Step 9: whether the song table had the lyrics column before; adds it, then the favorite
  // column, when missing.
  virtual bool migrateSongTable() = 0;
  // Step 10.
  virtual bool songFileExists() = 0;
  virtual void reloadDocumentLibraryInBackground() = 0;
  // Step 11.
  virtual void setStorageAccessoryProtocols(const std::vector<std::string>& protocols) = 0;
  // Step 12.
  virtual void setTransmitterAutoConnect(const std::string& accessoryProtocol) = 0;
  // Step 13: the DAC table's model name for the current output device, none when unknown.
  virtual std::optional<std::string> outputDeviceModelName() = 0;
  virtual void startEarphoneEventManager() = 0;
  // Step 14: the observers of the controller, the output device and the libraries, then the
  // Music folder's change notifications (and its first index in the background).
  virtual void registerObservers() = 0;
  virtual void beginMusicLibraryChangeNotifications() = 0;
  // Step 15: the window with its root screen, shown.
  virtual void showWindow() = 0;
  // Step 16: the progress dialog of the launch-time rescan.
  virtual void showLaunchProgressDialog() = 0;
  // Step 17: the streaming service's authorization status (0 not determined, 3 authorized).
  virtual int64_t appleMusicAuthorizationStatus() = 0;
};
