/*
 * Turns each application state change into a fixed run of port calls. The background and
 * foreground handlers share one idle release, which does nothing while music plays or a media
 * server is known.
 */
#include "app/startup/OvAppLifecycle.h"

#include "app/startup/OvAppLaunch.h"
#include "library/prefs/PreferenceManager.h"

void OvAppLifecycle::releaseDiscoveryWhenIdle(LifecyclePorts& ports) {
  if (ports.isPlaying() || ports.mediaServerCount() != 0) return;
  if (ports.playOutputMode() == 1) ports.clearRendererSelection();
  ports.setUPnPDiscoveryEnabled(false);
  ports.setNeedUPnPMgrInit(false);
}

void OvAppLifecycle::applicationWillResignActive(LifecyclePorts& ports) {
  ports.dismissRatingRequest();
  ports.notifyStreamingRemote(false);
}

void OvAppLifecycle::applicationDidEnterBackground(LifecyclePorts& ports) {
  ports.dismissRatingRequest();
  // The mark must be set before the idle release, which clears it again when it switches discovery
  // off; it therefore survives only when that release returns early.
  if (ports.isUPnPDiscoveryEnabled()) ports.setNeedUPnPMgrInit(true);
  ports.stopWirelessStorageDiscovery();
  releaseDiscoveryWhenIdle(ports);
}

void OvAppLifecycle::applicationWillEnterForeground(LifecyclePorts& ports) {
  releaseDiscoveryWhenIdle(ports);
  const bool discovery = PreferenceManager::sharedManager().connectNetworkDevice();
  // Discovery that the release has just switched off comes back on here if the preference allows
  // it.
  ports.setUPnPDiscoveryEnabled(discovery);
  if (!discovery) ports.setNeedUPnPMgrInit(false);
  ports.searchUPnPDevices();
  ports.attemptInboxImport();
  if (!ports.isProgressDialogShown() && !ports.songFileExists()) ports.reloadDocumentLibraryInBackground();
  if (OvAppLaunch::countForegroundForRating()) ports.showRatingRequest();
}

void OvAppLifecycle::applicationDidBecomeActive(LifecyclePorts& ports) {
  ports.attemptInboxImport();
  ports.startWirelessStorageDiscovery();
  ports.notifyStreamingRemote(true);
}
