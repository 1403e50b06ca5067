// The playback and library settings with their dialogs (the DoP notice, the play balance, the
// library rebuild's confirmation, busy dialog and completion) and the DAC-connect dialogs (a
// maker's DAC found at start-up and plugged in, the headphone-port DAC, any other DAC).
#include <QVBoxLayout>

#include "Scenarios.h"
#include "app/OutputRouteSheet.h"
#include "playback/control/MusicPlayManager.h"
#include "engine/output/OvAlsaDeviceOutput.h"
#include "engine/output/OvAudioDeviceManager.h"
#include "fakes/FakeAudioBackend.h"
#include "platform/AudioSession.h"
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

// Fills the stage's window with one settings screen and walks it through loading and an appearance
// without animation, in the order a container would use. The layout hands the screen to the
// window, which then owns it, so callers pass a bare new and get the same pointer back with its
// own type. The window must have no layout yet, because Qt refuses a second one: call this once
// per stage.
template <typename Screen>
Screen* showSettings(Stage& stage, Screen* screen) {
  // The manager is installed before the screen loads, so its first load can use it. Callers that
  // set options beforehand rely on this further samplePlaying call giving back the same manager
  // with those options kept.
  shell::installListPlayManager(&samplePlaying(stage));
  auto* layout = new QVBoxLayout(stage.window);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->addWidget(screen);
  screen->loadViewIfNeeded();
  screen->beginAppearanceTransition(true, false);
  screen->endAppearanceTransition();
  return screen;
}

// Shows the playback settings with known values. Each option is written to the manager before the
// screen is created, so the first load already reads them and nothing has to be refreshed
// afterwards. The maximum rate is in hertz: 192000 is the 192 kHz row.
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

// A desktop's outputs for the chooser: the sound server's device, a USB DAC, and a card another
// program holds; `chosen` is the stored choice ("" none). Kept for the tool's run.
platform::AudioSession& desktopOutputs(const std::string& chosen) {
  // The lambda runs once, on the first call. Later calls reuse the same session and its three
  // ports, so a screen may keep the pointer after its scenario's function has returned.
  static std::unique_ptr<platform::AudioSession> session = [] {
    auto owned = std::make_unique<FakeAudioBackend>();
    auto server = FakeAudioBackend::port("alsa:default", "PipeWire", platform::AudioPortType::SoundServer);
    server.product = "PipeWire";
    server.pcmName = "default";
    auto dac = FakeAudioBackend::port("usb:20b1:3008::USB DAC:1:0", "Hi-Res USB DAC", platform::AudioPortType::UsbAudio);
    dac.pcmName = "hw:CARD=DAC,DEV=0";
    auto card = FakeAudioBackend::port("alsa:PCH:0", "HDA Intel PCH: ALC257 Analog", platform::AudioPortType::BuiltInSpeaker);
    card.pcmName = "hw:CARD=PCH,DEV=0";
    owned->setPorts({server, dac, card});
    // The two lists differ on purpose for the picture: the server's ends at 192000 while the USB
    // DAC's goes on to 352800 and 384000. The held card is given no rates, only the mark that
    // another program has it.
    owned->setAcceptedRates(server.uid, {44100, 48000, 88200, 96000, 176400, 192000});
    owned->setAcceptedRates(dac.uid, {44100, 48000, 88200, 96000, 176400, 192000, 352800, 384000});
    owned->setHeldByAnotherProgram(card.uid, true);
    // The backend has to be set up completely before this line, since the move leaves owned empty.
    return std::make_unique<platform::AudioSession>(std::move(owned));
  }();
  // The choice is set on every call because the session is shared. Without this, a scenario asking
  // for "" would still see the "alsa:PCH:0" stored by an earlier one.
  session->setPreferredOutput(chosen);
  return *session;
}

OvSettingPlaybackViewController* outputChooser(Stage& s, const std::string& chosen) {
  // Tall enough for every section down to the chooser.
  s.window->resize(375, 1240);
  // The screen has already appeared when it receives the session, so the chooser depends on
  // setAudioSession taking effect on a loaded screen.
  auto* screen = playbackSettings(s);
  screen->setAudioSession(&desktopOutputs(chosen));
  return screen;
}

// The maker's DAC the way the shipped table describes it.
void makerSheet(Stage& s, const char* model, bool startUp) {
  // The settings page goes up first as the backdrop. If the model name is not in the table the
  // function returns here with only that page showing, and no error, so a misspelt model gives a
  // picture without its sheet.
  showSettings(s, new OvSettingPlaybackViewController);
  const auto info = DACInfo::DACInfoWithModelName(model);
  if (!info) return;
  // The startUp flag picks the title and the button text and is also passed on to the sheet
  // itself. The handler is empty, so pressing a button triggers nothing further in the scenario.
  ConnectBrevantDACDialogView::showWithAnimated(
      false, ui::Strings::ids(startUp ? "IDS_LBL_DIALOG_CONNECTING_DAC_TITLE" : "IDS_LBL_DIALOG_CONNECTED_DAC_TITLE"),
      ui::Strings::ids(startUp ? "IDS_BTN_START" : "IDS_BTN_OK"), *info, startUp, [](DialogBaseView&, int64_t) {});
}

}  // namespace

// Appends the scenarios in the order shown. Each entry holds a function that runs only when it is
// given a Stage, so building the list creates no widgets and changes no settings.
void addSettingsPageScenarios(std::vector<Scenario>& list) {
  list.push_back({"settings-playback", "the playback settings: up-sampling on, fade on, 192 kHz and the 24-bit balance",
                  [](Stage& s) { playbackSettings(s); }});
  list.push_back({"settings-playback-dop-notice", "the notice shown when DSD over PCM is switched on", [](Stage& s) {
                    auto* screen = playbackSettings(s);
                    // The switch's handler is called directly, as if the user had just turned it
                    // on; playbackSettings left DSD over PCM off, so this is a real change. The
                    // path is unwrapped at once, so the row has to exist on the screen.
                    screen->settingCellDidChangeSwitchOn(
                        *screen->indexPathFromSettingRow(OvSettingPlaybackViewController::SettingRowDSDOverPCM), true);
                  }});
  list.push_back({"settings-playback-output", "the output chooser: the desktop's sound server checked, a USB DAC and a held card with their rates",
                  [](Stage& s) { outputChooser(s, ""); }});
  list.push_back({"output-route-sheet", "the title bar's route button: this computer's outputs, the sound server current",
                  [](Stage& s) {
                    // The window is sized before the page fills it, and the sheet comes last so
                    // that it lies over the finished page.
                    s.window->resize(375, 667);
                    playbackSettings(s);
                    outputroute::sheet(desktopOutputs("")).showFrom(s.window);
                  }});
  list.push_back({"settings-playback-output-fallback",
                  "the chosen card is held by another program: the sound server plays and the chooser says so",
                  [](Stage& s) {
                    // The fallback is noted before the chooser is built, so the screen finds it on
                    // its first load. The PCM name here must equal the card's pcmName in
                    // desktopOutputs, while the stored choice below names the same card by its
                    // uid; change them together.
                    OvAudioDeviceManager::sharedManager().noteOutputFallback(platform::Error{
                        OvAlsaDeviceOutput::kErrorDomain, OvAlsaDeviceOutput::kErrorFellBack, "held",
                        {{OvAlsaDeviceOutput::kFallbackPcmKey, std::string("hw:CARD=PCH,DEV=0")},
                         {OvAlsaDeviceOutput::kFallbackBusyKey, true}}});
                    outputChooser(s, "alsa:PCH:0");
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
                    // This scenario can't use showSettings, because the split view and not the
                    // settings screen fills the window. It therefore repeats the same steps:
                    // manager, layout, then the appearance, which is sent to the split view alone.
                    shell::installListPlayManager(&samplePlaying(s));
                    s.window->resize(900, 620);
                    wideLayout(s);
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
                    // Only the dialog is shown; no rebuild is started behind it.
                    ProgressDialogView::showWithAnimated(false);
                  }});
  list.push_back({"dialog-library-rebuilt", "the dialog after the library was rebuilt", [](Stage& s) {
                    auto* screen = showSettings(s, new OvSettingLibraryViewController);
                    // The screen is given the dialog before it is told that the library has been
                    // updated, which is the order a real rebuild follows: busy first, finished
                    // second.
                    screen->setProgressDialog(ProgressDialogView::showWithAnimated(false));
                    screen->documentDataDidUpdate();
                  }});
  list.push_back({"dialog-dac-maker-connected", "a VX-B92 plugged in: its sheet with the relabelled rows",
                  [](Stage& s) { makerSheet(s, "VX-B92", false); }});
  list.push_back({"dialog-dac-maker-startup", "a maker's DAC found at start-up: its sheet with every row",
                  [](Stage& s) { makerSheet(s, "VX-C58", true); }});
  list.push_back({"dialog-dac-lightning", "the maker's headphone-port DAC found at start-up", [](Stage& s) {
                    showSettings(s, new OvSettingPlaybackViewController);
                    // Unlike makerSheet, this dialog takes no DACInfo, so there is no model lookup
                    // that could end the scenario early.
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
