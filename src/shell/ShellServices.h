// What the frame reads of the other subsystems and asks of the application, behind one small
// interface: start-up installs the live implementation, tests and the screenshot tool install
// their own. The defaults answer "nothing there" (no renderer, no storage, no quick function).
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/NotificationCenter.h"

class BaseMediaItem;

class QWidget;

namespace shell {

// One recorded navigation step of a quick function's location: the screen type of the list it
// was taken on, the type that list opened, and the item it opened it for.
struct QuickLocationStep {
  int64_t viewType = 0;
  int64_t nextViewType = 0;
  bool hasMediaItem = false;
  std::shared_ptr<BaseMediaItem> mediaItem;  // none when it can no longer be found
  int64_t deviceID = 0;                       // the library source the list showed
};

// The output state the navigation title's indicators show.
struct OutputIndicatorState {
  size_t rendererCount = 0;          // discovered network renderers
  bool playing = false;              // the play controller's isPlaying
  int64_t playOutputMode = 0;        // 1: playing on a network renderer
  int outputDeviceType = 0;          // the output device's type: 2 headphones, 3 AirPlay, 4 USB, 5 Bluetooth
  bool wirelessRoutesAvailable = false;
  bool wirelessRouteActive = false;
};

class ShellServices {
 public:
  virtual ~ShellServices() = default;

  // The installed services (the defaults when none is installed).
  static ShellServices& current();
  // Installs `services` (not owned; nullptr restores the defaults).
  static void install(ShellServices* services);

  virtual OutputIndicatorState outputIndicatorState() { return {}; }
  // The imported library holds at least one song.
  virtual bool songFileExists() { return false; }
  virtual bool wirelessStorageDiscovered() { return false; }
  virtual size_t mediaServerCount() { return 0; }
  virtual std::string externalStorageDeviceName() { return {}; }
  virtual std::string wirelessStorageDeviceName() { return {}; }
  // Opens the Wi-Fi storage's session off the main thread; opened runs on the main queue once
  // the attempt ended, whatever its result.
  virtual void openWirelessStorageIfNeeds(std::function<void()> opened) {
    if (opened) opened();
  }
  // The quick functions shown as holder buttons.
  virtual size_t quickHolderCount() { return 0; }
  // The quick button at `index` was tapped (index below quickHolderCount()).
  virtual void quickAction(size_t index) {}
  // The stored navigation steps of the quick function an "OvQuickFunctionOpenLocationNotification"
  // carries; none when it carries none.
  virtual std::optional<std::vector<QuickLocationStep>> quickLocationSteps(const platform::Notification& notification);
  // Starts an empty selection of imported files to delete (the library management's).
  virtual void startDocumentEditing() {}
  // Rebuilds the imported library in the background (the library bar's rescan), and whether
  // such a build is still running.
  virtual void reloadDocumentLibrary();
  virtual bool isDocumentLibraryLoading();
  // The same for the Music folder's index.
  virtual void reloadMusicFolderLibrary();
  virtual bool isMusicFolderLibraryLoading();
  // An accessory arrived: the earphone event manager starts when the output device is an earphone.
  virtual void accessoryDidConnect() {}
  // An accessory went away: the earphone library closes its session.
  virtual void accessoryDidDisconnect() {}
  // The host's model name, for the renderer warning.
  virtual std::string deviceModelName() { return "This computer"; }
};

// What start-up provides to the frame: the application's alerts and the renderer chooser.
class ApplicationHooks {
 public:
  virtual ~ApplicationHooks() = default;
  static ApplicationHooks& current();
  static void install(ApplicationHooks* hooks);

  // An alert with an empty title, the message and the one button "IDS_ERROR_OK_BTN".
  virtual void showAlert(const std::string& message);
  // The renderer chooser, anchored at `anchor`.
  virtual void showSelectDLNADevice(QWidget* anchor) {}
  // The chooser of this computer's sound outputs, anchored at `anchor`.
  virtual void showSelectOutputRoute(QWidget* anchor) {}
};

}  // namespace shell
