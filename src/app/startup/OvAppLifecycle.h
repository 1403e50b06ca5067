// What the application does as it goes to the background and comes back, in order: the
// network discovery marked for a fresh start when it was on, and let go while nothing plays and
// no media server is known (the renderer selection cleared first when music plays on one), the Wi-Fi storage discovery stopped and
// started, the Inbox import attempted, the library rescanned when it is empty, and the rating
// request shown every kRatingRequestCount-th time. The effects reach the system through
// LifecyclePorts, so a test can watch them.
#pragma once

#include <cstddef>
#include <cstdint>

class LifecyclePorts {
 public:
  virtual ~LifecyclePorts() = default;
  virtual bool isPlaying() = 0;
  virtual size_t mediaServerCount() = 0;
  // 1: playing on a network renderer.
  virtual int64_t playOutputMode() = 0;
  virtual void clearRendererSelection() = 0;
  virtual void setUPnPDiscoveryEnabled(bool enabled) = 0;
  virtual bool isUPnPDiscoveryEnabled() = 0;
  // The mark that tells the network-device update to switch discovery off and on again rather
  // than only search.
  virtual void setNeedUPnPMgrInit(bool need) = 0;
  virtual void searchUPnPDevices() = 0;
  virtual void startWirelessStorageDiscovery() = 0;
  virtual void stopWirelessStorageDiscovery() = 0;
  virtual void dismissRatingRequest() = 0;
  virtual void showRatingRequest() = 0;
  virtual void attemptInboxImport() = 0;
  // The import's or the launch's progress dialog is up.
  virtual bool isProgressDialogShown() = 0;
  virtual bool songFileExists() = 0;
  virtual void reloadDocumentLibraryInBackground() = 0;
  virtual void notifyStreamingRemote(bool active) = 0;
};

class OvAppLifecycle {
 public:
  static void applicationWillResignActive(LifecyclePorts& ports);
  static void applicationDidEnterBackground(LifecyclePorts& ports);
  static void applicationWillEnterForeground(LifecyclePorts& ports);
  static void applicationDidBecomeActive(LifecyclePorts& ports);

 private:
  static void releaseDiscoveryWhenIdle(LifecyclePorts& ports);
};
