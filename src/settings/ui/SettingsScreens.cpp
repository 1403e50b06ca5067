/*
 * Registers a function for each of a range of screen types that builds the matching settings
 * screen, so none of these screens is created up front. The same call starts watching for DACs,
 * adds a conditional row to the external device screen and registers the equaliser screen with a
 * separate registry. The content screen makers are lambdas without captures that create a new
 * screen every time they run.
 */
#include "settings/ui/SettingsScreens.h"

#include <utility>

#include "settings/ui/about/OvAboutBrevantViewController.h"
#include "settings/ui/about/OvContactUsViewController.h"
#include "settings/ui/about/TextDocumentScreens.h"
#include "settings/ui/combined/OvUIUXSettingViewController.h"
#include "settings/ui/general/OvSettingGeneralViewController.h"
#include "settings/ui/general/OvShareTextViewController.h"
#include "settings/ui/network/OvSettingNetworkViewController.h"
#include "screens/nowplaying/PlayerPanelView.h"
#include "settings/ui/dac/DACConnectDialogs.h"
#include "settings/ui/equalizer/EqualizerTabViewController.h"
#include "settings/ui/external/OvSettingExternalDeviceViewController.h"
#include "settings/ui/external/OvSettingExternalDeviceDetailViewController.h"
#include "settings/ui/library/OvSettingLibraryViewController.h"
#include "settings/ui/playback/OvSettingPlaybackViewController.h"
#include "settings/ui/rate/OvMaxOutputDACViewController.h"
#include "settings/ui/surround/OvSettingSurroundEqualizerViewController.h"
#include "settings/ui/surround/OvSurroundViewController.h"
#include "shell/content/ViewTypeFactory.h"
#include "ui/stores/Strings.h"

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
  // The plain settings type gets the combined screen; the narrower settings types around it have
  // screens of their own.
  shell::registerContentScreenMaker(ViewTypeSettings, [] { return new OvUIUXSettingViewController; });
  shell::registerContentScreenMaker(ViewTypeSettingsNetwork, [] { return new OvSettingNetworkViewController; });
  shell::registerContentScreenMaker(ViewTypeSettingsGeneral, [] { return new OvSettingGeneralViewController; });
  shell::registerContentScreenMaker(ViewTypeSettingsExternalDevice,
                                    [] { return new OvSettingExternalDeviceViewController; });
  shell::registerContentScreenMaker(ViewTypeShareText, [] { return new OvShareTextViewController; });
  // Lisence here and Contace below are the spellings of the screen type constants, so they have to
  // be used as they stand.
  shell::registerContentScreenMaker(ViewTypeLisence, [] { return new OvLicenseViewController; });
  shell::registerContentScreenMaker(ViewTypePrivacyPolicy, [] { return new OvPrivacyPolicyViewController; });
  shell::registerContentScreenMaker(ViewTypeAboutBrevant, [] { return new OvAboutBrevantViewController; });
  shell::registerContentScreenMaker(ViewTypeContaceUs, [] { return new OvContactUsViewController; });
  shell::registerContentScreenMaker(ViewTypeSettingsExternalDeviceDetail,
                                    [] { return new OvSettingExternalDeviceDetailViewController; });
  // The transmitter's sound quality is reached from the external device settings while one is
  // attached and an earphone is connected.
  static bool transmitterRowAdded = false;
  // exchange sets the flag and returns its old value: the first call gets false and adds the hook,
  // a later one gets true and skips it, so the row is not added twice. The registrations outside
  // this block run on every call.
  if (!std::exchange(transmitterRowAdded, true)) {
    // The condition is handed over as a function, so whether a transmitter is available can be
    // asked when the row is needed instead of being fixed at this point.
    OvSettingExternalDeviceViewController::addRowHook(
        {"IDS_LBL_EXTERNAL_DEVICE_SECTION", "IDS_LBL_LHDC_SOUND_QUALITY",
         [] { return OvSettingExternalDeviceDetailViewController::isAvailable(); },
         [](OvSettingExternalDeviceViewController& screen, ui::IndexPath path) {
           // Uses the screen type whose maker is registered above. The title is looked up when the
           // row is opened, under the same key as the row's label.
           screen.openRowScreen(ViewTypeSettingsExternalDeviceDetail, path,
                                ui::Strings::ids("IDS_LBL_LHDC_SOUND_QUALITY"), nullptr);
         }});
  }
  // This maker takes the equaliser type as an argument, which the makers above have no place for.
  // Its return type is spelled out so that the lambda yields a plain ui::Screen pointer whatever
  // pointer type initWithEqualizerType returns.
  screens::registerEqualizerScreenMaker(
      [](int64_t equalizerType) -> ui::Screen* { return EqualizerTabViewController::initWithEqualizerType(equalizerType); });
}

}  // namespace settingsui
