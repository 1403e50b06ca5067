// The playback and library settings with their dialogs (the DoP notice, the play balance, the
// library rebuild's confirmation, busy dialog and completion) and the DAC-connect dialogs (a
// maker's DAC found at start-up and plugged in, the headphone-port DAC, any other DAC).
#include <QVBoxLayout>

#include "Scenarios.h"
#include "playback/control/MusicPlayManager.h"
#include "settings/dac/DACInfo.h"
#include "settings/ui/dac/ConnectDACDialogViews.h"
#include "settings/ui/library/OvSettingLibraryViewController.h"
#include "settings/ui/playback/OvSettingPlaybackViewController.h"
#include "settings/ui/playback/PCMPlayBalanceDialogView.h"
#include "shell/frame/SplitViewController.h"
#include "shell/list/OvTableViewController.h"
#include "ui/kit/NavStack.h"
#include "ui/dialogs/OKCancelDialogView.h"
#include "ui/dialogs/ProgressDialogView.h"
#include "ui/stores/Strings.h"

namespace shots {
namespace {

using namespace settingsui;

template <typename Screen>
Screen* showSettings(Stage& stage, Screen* screen) {
  shell::installListPlayManager(&samplePlaying(stage));
  auto* layout = new QVBoxLayout(stage.window);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->addWidget(screen);
  screen->loadViewIfNeeded();
  screen->beginAppearanceTransition(true, false);
  screen->endAppearanceTransition();
  return screen;
}

OvSettingPlaybackViewController* playbackSettings(Stage& s) {
  MusicPlayManager& manager = samplePlaying(s);
  manager.setUpSamplingOn(true);
  manager.setIntegralMultipleOn(false);
  manager.setDSDModeDoP(false);
  manager.setDSDQualityMode(1);
  manager.setFadeEffectOn(true);
  manager.setResumeMusicCallOn(false);
  manager.setMaxSamplingRateOutputDAC(192000);
  return showSettings(s, new OvSettingPlaybackViewController);
}

// The maker's DAC the way the shipped table describes it.
void makerSheet(Stage& s, const char* model, bool startUp) {
  showSettings(s, new OvSettingPlaybackViewController);
  const auto info = DACInfo::DACInfoWithModelName(model);
  if (!info) return;
  ConnectBrevantDACDialogView::showWithAnimated(
      false, ui::Strings::ids(startUp ? "IDS_LBL_DIALOG_CONNECTING_DAC_TITLE" : "IDS_LBL_DIALOG_CONNECTED_DAC_TITLE"),
      ui::Strings::ids(startUp ? "IDS_BTN_START" : "IDS_BTN_OK"), *info, startUp, [](DialogBaseView&, int64_t) {});
}

}  // namespace

void addSettingsPageScenarios(std::vector<Scenario>& list) {
  list.push_back({"settings-playback", "the playback settings: up-sampling on, fade on, 192 kHz and the 24-bit balance",
                  [](Stage& s) { playbackSettings(s); }});
  list.push_back({"settings-playback-dop-notice", "the notice shown when DSD over PCM is switched on", [](Stage& s) {
                    auto* screen = playbackSettings(s);
                    screen->settingCellDidChangeSwitchOn(
                        *screen->indexPathFromSettingRow(OvSettingPlaybackViewController::SettingRowDSDOverPCM), true);
                  }});
  list.push_back({"dialog-pcm-play-balance", "the DSD-to-PCM play balance, the sound-quality choice checked",
                  [](Stage& s) {
                    playbackSettings(s);
                    PCMPlayBalanceDialogView::showWithHandler({});
                  }});
  list.push_back({"settings-library", "the library settings with the DRM switch on and every store signed out",
                  [](Stage& s) { showSettings(s, new OvSettingLibraryViewController); }});
  list.push_back({"settings-library-wide", "the library settings as a split view's first column: its first row highlighted",
                  [](Stage& s) {
                    shell::installListPlayManager(&samplePlaying(s));
                    s.window->resize(900, 620);
                    auto* split = new shell::SplitViewController(new ui::NavStack(new OvSettingLibraryViewController),
                                                                 new ui::NavStack(new ui::Screen));
                    auto* layout = new QVBoxLayout(s.window);
                    layout->setContentsMargins(0, 0, 0, 0);
                    layout->addWidget(split);
                    split->beginAppearanceTransition(true, false);
                    split->endAppearanceTransition();
                  }});
  list.push_back({"dialog-library-rebuild", "the question before the library is rebuilt", [](Stage& s) {
                    showSettings(s, new OvSettingLibraryViewController)->updateLibrary();
                  }});
  list.push_back({"dialog-library-rebuilding", "the busy dialog while the library is rebuilt", [](Stage& s) {
                    showSettings(s, new OvSettingLibraryViewController);
                    ProgressDialogView::showWithAnimated(false);
                  }});
  list.push_back({"dialog-library-rebuilt", "the dialog after the library was rebuilt", [](Stage& s) {
                    auto* screen = showSettings(s, new OvSettingLibraryViewController);
                    screen->setProgressDialog(ProgressDialogView::showWithAnimated(false));
                    screen->documentDataDidUpdate();
                  }});
  list.push_back({"dialog-dac-maker-connected", "a VX-B92 plugged in: its sheet with the relabelled rows",
                  [](Stage& s) { makerSheet(s, "VX-B92", false); }});
  list.push_back({"dialog-dac-maker-startup", "a maker's DAC found at start-up: its sheet with every row",
                  [](Stage& s) { makerSheet(s, "VX-C58", true); }});
  list.push_back({"dialog-dac-lightning", "the maker's headphone-port DAC found at start-up", [](Stage& s) {
                    showSettings(s, new OvSettingPlaybackViewController);
                    ConnectLightningDACDialogView::showWithAnimated(
                        false, ui::Strings::ids("IDS_LBL_DIALOG_CONNECTING_DAC_TITLE"), ui::Strings::ids("IDS_BTN_START"),
                        true, [](DialogBaseView&, int64_t) {});
                  }});
  list.push_back({"dialog-dac-other", "any other DAC plugged in", [](Stage& s) {
                    showSettings(s, new OvSettingPlaybackViewController);
                    ConnectOtherDACDialogView::showWithHandler([](DialogBaseView&, int64_t) {});
                  }});
}

}  // namespace shots
