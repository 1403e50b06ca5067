#include "settings/ui/SettingsScreens.h"

#include "screens/nowplaying/PlayerPanelView.h"
#include "settings/ui/dac/DACConnectDialogs.h"
#include "settings/ui/equalizer/EqualizerTabViewController.h"
#include "settings/ui/library/OvSettingLibraryViewController.h"
#include "settings/ui/playback/OvSettingPlaybackViewController.h"
#include "settings/ui/rate/OvMaxOutputDACViewController.h"
#include "settings/ui/surround/OvSettingSurroundEqualizerViewController.h"
#include "settings/ui/surround/OvSurroundViewController.h"
#include "shell/content/ViewTypeFactory.h"

namespace settingsui {

void registerSettingsScreens() {
  shell::registerContentScreenMaker(ViewTypeSurround, [] { return new OvSurroundViewController; });
  shell::registerContentScreenMaker(ViewTypeSurroundEqualizer,
                                    [] { return new OvSettingSurroundEqualizerViewController; });
  shell::registerContentScreenMaker(ViewTypeMaxOutputDAC, [] { return new OvMaxOutputDACViewController; });
  shell::registerContentScreenMaker(ViewTypeSettingsPlayback, [] { return new OvSettingPlaybackViewController; });
  shell::registerContentScreenMaker(ViewTypeSettingsLibrary, [] { return new OvSettingLibraryViewController; });
  // A DAC plugged in while the player runs is greeted from now on.
  DACConnectDialogs::shared().observeDeviceChanges();
  screens::registerEqualizerScreenMaker(
      [](int64_t equalizerType) -> ui::Screen* { return EqualizerTabViewController::initWithEqualizerType(equalizerType); });
}

}  // namespace settingsui
