/*
 * Ties three shell view types to functions that build their screens, so nothing is constructed at
 * registration; a screen comes into being when its maker is run, a new one per call.
 */
#include "playback/ui/PlaybackScreens.h"

#include "playback/ui/ExternalStorageEntryScreen.h"
#include "playback/ui/OvNASDeviceListViewController.h"
#include "playback/ui/OvNASDeviceObjectListViewController.h"
#include "shell/content/ViewTypeFactory.h"

namespace playbackui {

void registerPlaybackScreens() {
  using shell::ContentScreen;
  // The cast hands over the ContentScreen base of the controller.
  shell::registerContentScreenMaker(ViewTypeNASDeviceList,
                                    [] { return static_cast<ContentScreen*>(new OvNASDeviceListViewController); });
  shell::registerContentScreenMaker(ViewTypeNASDeviceObjectList,
                                    [] { return static_cast<ContentScreen*>(new OvNASDeviceObjectListViewController); });
  shell::registerContentScreenMaker(ViewTypeExternalStorageView,
                                    [] { return static_cast<ContentScreen*>(new ExternalStorageEntryScreen); });
}

}  // namespace playbackui
