// The playback settings over the real play controller and engine: each switch changes the
// preference, the controller and the engine, and a restart (the preferences file read again, a
// new controller and engine) finds it; the integral multiple only switches while up-sampling
// is on; the DoP notice shows on every switch-on; the play-balance dialog marks, stores and
// shows the chosen conversion; the rows open their screens.
#include <gtest/gtest.h>

#include <QApplication>
#include <QLabel>
#include <QMouseEvent>
#include <QAbstractButton>
#include <QImage>
#include <QPainter>
#include <QPushButton>

#include "engine/output/OvAlsaDeviceOutput.h"
#include "fakes/FakeAudioRoute.h"
#include "platform/LocalizedString.h"
#include "playback/control/ControllerTestSupport.h"
#include "playback/control/OvAudioPlayerEngine.h"
#include "platform/Paths.h"
#include "platform/UserDefaults.h"
#include "settings/ui/SettingsScreens.h"
#include "settings/ui/playback/OvSettingPlaybackViewController.h"
#include "settings/ui/playback/PCMPlayBalanceDialogView.h"
#include "settings/ui/rows/SettingCells.h"
#include "shell/container/ListContainerViewController.h"
#include "shell/content/ViewTypeFactory.h"
#include "shell/list/OvTableViewController.h"
#include "ui/dialogs/OKCancelDialogView.h"
#include "ui/kit/Appearance.h"
#include "ui/kit/NavStack.h"
#include "ui/kit/Settle.h"
#include "ui/stores/ImageStore.h"
#include "ui/stores/Strings.h"
#include "ui/table/TableView.h"

using namespace settingsui;
using Screen = OvSettingPlaybackViewController;

namespace {

// The controller over the engine's real player (no device: nothing is played here).
struct EngineController {
  // The player is built first and its raw pointer kept before ownership moves on: player into
  // engine, engine into the environment, environment into the manager. A test can then change a
  // setting through the manager or a screen and read what arrived at the far end.
  EngineController() {
    // The rates come from a callback; here it answers a fixed list, so no sound device is asked.
    auto owned = std::make_unique<OvAudioPlayer>([] { return std::vector<uint32_t>{44100, 96000}; }, route.route());
    player = owned.get();
    MusicPlayManager::Environment environment;
    environment.engine = std::make_unique<OvAudioPlayerEngine>(std::move(owned));
    environment.renderer = std::make_unique<DetachedRendererPlayer>();
    environment.presets = std::make_shared<controltest::NullPresets>();
    environment.random = controltest::seededRandom(1);
    // No UDN matches a device and a new search does nothing, so the controller works without any
    // network renderer.
    environment.renderers.deviceOfUdn = [](const std::string&) { return false; };
    environment.renderers.research = [] {};
    manager = std::make_unique<MusicPlayManager>(std::move(environment));
  }
  // Declared before the manager, so it is destroyed after it: the player inside the manager was
  // built from this route.
  FakeAudioRoute route;
  // Not owned, and valid only while the manager lives. After a restart it must be read again
  // through the new EngineController.
  OvAudioPlayer* player = nullptr;
  std::unique_ptr<MusicPlayManager> manager;
};

// Screens and dialogs are not handed the controller or the window: they find them through the
// installed play manager and the dialog host window. The fixture installs both, so a switch turned
// on a screen ends up in this controller's player.
class PlaybackSettings : public testing::Test {
 protected:
  PlaybackSettings() {
    window.resize(375, 667);
    DialogBaseView::setHostWindow(&window);
    controller = std::make_unique<EngineController>();
    shell::installListPlayManager(controller->manager.get());
  }
  // The body runs before the members are destroyed, so both global pointers are cleared while the
  // window and the controller still exist. Settling comes first, with both still installed.
  ~PlaybackSettings() override {
    ui::settle();
    shell::installListPlayManager(nullptr);
    DialogBaseView::setHostWindow(nullptr);
  }
  // The result is dereferenced unchecked, so the row must be one the screen really has.
  ui::IndexPath pathOf(const Screen& screen, int64_t row) { return *screen.indexPathFromSettingRow(row); }
  QVariantMap cell(const Screen& screen, int64_t row) { return screen.cellMap(pathOf(screen, row)); }
  // Finds the dialogs of one type that are still open. A dismissed dialog can remain a child of
  // the window for a while, so being a child is not enough and the dismissed flag is asked too.
  template <typename D>
  std::vector<D*> shown() {
    ui::settle();
    std::vector<D*> list;
    for (auto* d : window.findChildren<D*>())
      if (!d->isDisimised()) list.push_back(d);
    return list;
  }
  // The preferences as a restarted program reads them from its file.
  platform::Value storedAfterRestart(const char* key) {
    // Pending values are written out first, then a second UserDefaults object reads the file.
    // Asking the standard object instead would only prove that the value is in memory.
    platform::UserDefaults::standard().synchronize();
    platform::UserDefaults reread(platform::Paths::home() / platform::UserDefaults::kFileName);
    return reread.objectForKey(key);
  }
  QWidget window;
  std::unique_ptr<EngineController> controller;
};

// One switch row and the three places its value must reach. The getters take the manager and the
// player as arguments, so the same case can be asked of the controller made after the restart.
struct SwitchCase {
  const char* name;
  int64_t row;
  const char* key;
  std::function<bool(MusicPlayManager&)> controllerValue;
  // What the engine's player reports, as a number, with the switch off and on.
  std::function<int(OvAudioPlayer&)> engineValue;
  // Some cases report an enum and others a bool; both are turned into int so that one field type
  // fits them all.
  int engineOff, engineOn;
  // Set for a row that can only be switched while up-sampling is on.
  bool upSamplingFirst = false;
};

// GoogleTest finds this by argument-dependent lookup and prints the case's name instead of its raw
// bytes.
void PrintTo(const SwitchCase& c, std::ostream* os) { *os << c.name; }

// The first two cases read the same player value, upSamplingMode. Up-sampling moves it from
// SourceRate to Highest; the integral multiple, with up-sampling already on, moves it from Highest
// to PowerOfTwo. That is why the off value of the second case is Highest and not SourceRate.
const SwitchCase kSwitchCases[] = {
    {"UpSampling", Screen::SettingRowUpSampling, "dPrefKeyUpSamplingOn",
     [](MusicPlayManager& m) { return m.upSamplingOn(); }, [](OvAudioPlayer& p) { return int(p.upSamplingMode()); },
     OvUpSamplingModeSourceRate, OvUpSamplingModeHighest},
    {"IntegralMultiple", Screen::SettingRowIntegralMultiple, "dPrefKeyIntegralMultipleOn",
     [](MusicPlayManager& m) { return m.integralMultipleOn(); },
     [](OvAudioPlayer& p) { return int(p.upSamplingMode()); }, OvUpSamplingModeHighest, OvUpSamplingModePowerOfTwo,
     true},
    {"DSDOverPCM", Screen::SettingRowDSDOverPCM, "dPrefKeyDSDModeDoP", [](MusicPlayManager& m) { return m.DSDModeDoP(); },
     [](OvAudioPlayer& p) { return int(p.DSDMode()); }, OvDSDModePCM, OvDSDModeDoP},
    {"FadeEffect", Screen::SettingRowFadeEffect, "dPrefKeyFadeEffectOn",
     [](MusicPlayManager& m) { return m.fadeEffectOn(); }, [](OvAudioPlayer& p) { return int(p.fade()); }, 0, 1},
    {"ResumeMusicCall", Screen::SettingRowResumeMusicCall, "dPrefKeyResumeMusicCallOn",
     [](MusicPlayManager& m) { return m.resumeMusicCallOn(); },
     [](OvAudioPlayer& p) { return int(p.resumeInterrupted()); }, 0, 1},
};

// The fixture already derives from testing::Test, so only the parameter interface is added;
// TestWithParam would bring in a second Test base.
class PlaybackSwitch : public PlaybackSettings, public testing::WithParamInterface<SwitchCase> {};

}  // namespace

// Each case goes through three states: switched on, restarted while on, switched off. The off step
// is done on the restarted controller, which shows that it also takes changes and not only reads
// the stored value.
TEST_P(PlaybackSwitch, ReachesPreferenceControllerAndEngineAndSurvivesARestart) {
  const SwitchCase& c = GetParam();
  Screen screen;
  // This is not repeated after the restart: up-sampling is a stored preference too, so the new
  // controller starts with it on.
  if (c.upSamplingFirst) screen.settingCellDidChangeSwitchOn(pathOf(screen, Screen::SettingRowUpSampling), true);

  // Switched on.
  screen.settingCellDidChangeSwitchOn(pathOf(screen, c.row), true);
  EXPECT_TRUE(c.controllerValue(*controller->manager));
  EXPECT_EQ(c.engineValue(*controller->player), c.engineOn);
  EXPECT_TRUE(cell(screen, c.row).value("switchOn").toBool());
  EXPECT_TRUE(storedAfterRestart(c.key).toBool());

  // A restart: a new controller and engine over the same preferences.
  shell::installListPlayManager(nullptr);
  // The new controller is complete before the assignment destroys the old one. The old manager was
  // uninstalled beforehand, so the global pointer never refers to a destroyed object.
  controller = std::make_unique<EngineController>();
  shell::installListPlayManager(controller->manager.get());
  EXPECT_TRUE(c.controllerValue(*controller->manager));
  EXPECT_EQ(c.engineValue(*controller->player), c.engineOn);
  // A new screen, so the switch state shown cannot be left over from the first one.
  Screen restarted;
  EXPECT_TRUE(cell(restarted, c.row).value("switchOn").toBool());

  // Switched off again.
  restarted.settingCellDidChangeSwitchOn(pathOf(restarted, c.row), false);
  EXPECT_FALSE(c.controllerValue(*controller->manager));
  EXPECT_EQ(c.engineValue(*controller->player), c.engineOff);
  // Switching off must store an explicit false; the null check tells that apart from a removed
  // key.
  const platform::Value stored = storedAfterRestart(c.key);
  EXPECT_FALSE(stored.isNull());
  EXPECT_FALSE(stored.toBool());
}

// The case names become part of the test names, so they must be unique and hold only letters,
// digits or underscores.
INSTANTIATE_TEST_SUITE_P(Rows, PlaybackSwitch, testing::ValuesIn(kSwitchCases),
                         [](const auto& info) { return std::string(info.param.name); });

// Follows the player's mode through the whole sequence: up-sampling on gives Highest, the integral
// multiple on gives PowerOfTwo, up-sampling off gives SourceRate. The stored integral multiple
// stays on throughout the last step; it just has no effect there.
TEST_F(PlaybackSettings, IntegralMultipleSwitchesOnlyWhileUpSamplingIsOnAndKeepsItsValue) {
  Screen screen;
  const int64_t integral = Screen::SettingRowIntegralMultiple;
  EXPECT_FALSE(cell(screen, integral).value("switchEnabled").toBool());
  screen.settingCellDidChangeSwitchOn(pathOf(screen, Screen::SettingRowUpSampling), true);
  EXPECT_TRUE(cell(screen, integral).value("switchEnabled").toBool());
  screen.settingCellDidChangeSwitchOn(pathOf(screen, integral), true);
  EXPECT_EQ(controller->player->upSamplingMode(), OvUpSamplingModePowerOfTwo);

  // Up-sampling off: the integral multiple shows its stored state, cannot change, and the
  // engine plays at the source rate.
  screen.settingCellDidChangeSwitchOn(pathOf(screen, Screen::SettingRowUpSampling), false);
  EXPECT_FALSE(cell(screen, integral).value("switchEnabled").toBool());
  EXPECT_TRUE(cell(screen, integral).value("switchOn").toBool());
  EXPECT_TRUE(controller->manager->integralMultipleOn());
  EXPECT_EQ(controller->player->upSamplingMode(), OvUpSamplingModeSourceRate);
}

TEST_F(PlaybackSettings, TheDoPNoticeShowsOnEverySwitchOnAndNeverOnSwitchOff) {
  Screen screen;
  const auto dop = pathOf(screen, Screen::SettingRowDSDOverPCM);
  size_t notices = 0;
  // The second switch-on is the point of the sequence: a notice shown only the first time would
  // fail at the third step.
  for (bool on : {true, false, true, false}) {
    screen.settingCellDidChangeSwitchOn(dop, on);
    const auto dialogs = shown<OKCancelDialogView>();
    if (on) ++notices;
    EXPECT_EQ(dialogs.size(), on ? 1u : 0u) << "after switching " << (on ? "on" : "off");
    for (auto* d : dialogs) {
      EXPECT_EQ(d->oTitleLbl()->text(), ui::Strings::ids("IDS_LBL_DIALOG_SETTING_DSDOVERPCM"));
      // Closes the notice before the next step; left open, it would be counted after the following
      // switch-off, where none is expected.
      d->deleteAction();
    }
  }
  EXPECT_EQ(notices, 2u);
  // Other switches show nothing.
  screen.settingCellDidChangeSwitchOn(pathOf(screen, Screen::SettingRowFadeEffect), true);
  EXPECT_TRUE(shown<OKCancelDialogView>().empty());
}

TEST_F(PlaybackSettings, ValueRowsShowTheRateAndThePlayBalance) {
  Screen screen;
  // Never set: the highest rate.
  EXPECT_EQ(cell(screen, Screen::SettingRowMaxOutputDAC).value("itemTitle").toString(), "384kHz");
  // Set on the manager and not through the screen: the cell's values are put together on each
  // request, so the new rate shows without a reload.
  controller->manager->setMaxSamplingRateOutputDAC(96000);
  EXPECT_EQ(cell(screen, Screen::SettingRowMaxOutputDAC).value("itemTitle").toString(), "96kHz");
  EXPECT_EQ(cell(screen, Screen::SettingRowPCMPlayBalance).value("itemTitle").toString(),
            ui::Strings::ids("IDS_LBL_PCMPLAYBALANCE_ITEM0_TITLE"));
  // Only the switch rows are switches; the explanations are sections without rows.
  EXPECT_FALSE(cell(screen, Screen::SettingRowPCMPlayBalance).value("switchOn").toBool());
  // Sections 2 and 3 are both explanations, but only section 2 has the line under it.
  EXPECT_EQ(screen.numberOfRows(3), 0);
  EXPECT_TRUE(Screen::isDescriptionSection(2) && Screen::showsDescriptionLine(2));
  EXPECT_TRUE(Screen::isDescriptionSection(3) && !Screen::showsDescriptionLine(3));
}

// The two explanations are drawn as every settings explanation is (the caption step of the type
// scale, wrapped from the top), the first with the line under it.
TEST_F(PlaybackSettings, ExplanationHeadersAreDrawnAsTheSettingsExplanations) {
  Screen screen;
  screen.loadViewIfNeeded();
  const ui::CellRenderer& header = screen.tableView()->renderer(QStringLiteral("header"));
  // The row number -1 asks for the height of the section's header. The reference renderer takes
  // the height of section 2 and serves section 3 as well, so the loop first asserts that the
  // heights agree.
  const SettingDescriptionHeaderRenderer explanation(screen.tableView()->heightOf({2, -1}));
  // Both renderers paint with the same font and width onto a transparent image of the same format,
  // so comparing the images compares every pixel, including places left unpainted.
  const auto paint = [](const ui::CellRenderer& renderer, int height, const QString& text) {
    QImage image(375, height, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    painter.setFont(QApplication::font());
    renderer.paint(painter, image.rect(), text, ui::CellState{});
    return image;
  };
  for (int section : {2, 3}) {
    const int height = screen.tableView()->heightOf({section, -1});
    ASSERT_EQ(height, explanation.height());
    const QString text = screen.headerTitle(section);
    const QImage shown = paint(header, height, text);
    QImage expected = paint(explanation, height, text);
    // The reference renderer draws text only, so the line is added by hand as the lowest pixel
    // row: with a height of 40 it would be at y = 39. The temporary painter ends with the
    // statement, before the images are compared.
    if (Screen::showsDescriptionLine(section))
      QPainter(&expected).fillRect(QRectF(0, height - 1, 375, 1), ui::Appearance::separator());
    EXPECT_EQ(shown, expected) << "section " << section;
  }
}

// Follows one choice from the dialog to the engine: marks change at once inside the dialog, while
// the manager, the player and the row's title change only with OK.
TEST_F(PlaybackSettings, PlayBalanceDialogMarksStoresAndRedrawsTheRow) {
  // The row numbers 0 and 1 used below rely on there being exactly two choices.
  ASSERT_EQ(PCMPlayBalanceDialogView::choiceCount(), 2);
  Screen screen;
  screen.loadViewIfNeeded();
  screen.didSelectRow(pathOf(screen, Screen::SettingRowPCMPlayBalance));
  auto dialogs = shown<PCMPlayBalanceDialogView>();
  ASSERT_EQ(dialogs.size(), 1u);
  PCMPlayBalanceDialogView* dialog = dialogs[0];
  EXPECT_TRUE(dialog->isRowOn(0));
  EXPECT_FALSE(dialog->isRowOn(1));
  // One of two: each row's check is the list check image, on for the chosen one; a click on the
  // second one's title chooses it.
  auto shows = [&](int row, const char* image) {
    // A missing or disabled check answers false, so the expectation fails and no null pointer is
    // used.
    QAbstractButton* check = dialog->itemCell(row)->findChild<QAbstractButton*>(QStringLiteral("oCheckBtn"));
    if (!check || !check->isEnabled()) return false;
    // What the check paints, on nothing, against the image alone.
    QImage painted(check->size(), QImage::Format_ARGB32_Premultiplied);
    painted.fill(Qt::transparent);
    // Drawing without the window background flag leaves the image transparent wherever the button
    // itself paints nothing.
    check->render(&painted, {}, {}, QWidget::DrawChildren);
    // The copy takes over size and format. Filling it detaches it from the painted image, which
    // stays as it is.
    QImage expected = painted;
    expected.fill(Qt::transparent);
    QPainter(&expected).drawPixmap(0, 0, ui::ImageStore::named(QString::fromLatin1(image), check->size()));
    return painted == expected;
  };
  // In these image names the number tells the choice and the ending tells the press: 2 is the
  // chosen row, 1 the other, and "off" means not held down. So "list_check_2_off" is a chosen row
  // at rest, not an unchecked one.
  EXPECT_TRUE(shows(0, "list_check_2_off"));
  EXPECT_TRUE(shows(1, "list_check_1_off"));
  QLabel* title = dialog->itemCell(1)->oTitleLbl();
  const QPoint at = title->rect().center();
  for (QEvent::Type type : {QEvent::MouseButtonPress, QEvent::MouseButtonRelease}) {
    // As in real Qt events, the buttons held include the left one on the press and none on the
    // release. The events are sent, not posted, so the marks can be checked straight after the
    // loop.
    QMouseEvent event(type, QPointF(at), QPointF(title->mapToGlobal(at)), Qt::LeftButton,
                      type == QEvent::MouseButtonPress ? Qt::LeftButton : Qt::NoButton, Qt::NoModifier);
    QApplication::sendEvent(title, &event);
  }
  EXPECT_FALSE(dialog->isRowOn(0));
  EXPECT_TRUE(dialog->isRowOn(1));
  EXPECT_TRUE(shows(0, "list_check_1_off"));
  EXPECT_TRUE(shows(1, "list_check_2_off"));
  // The check itself does the same, shows its pressed image while held, and a second click on
  // the chosen one keeps it.
  QAbstractButton* check = dialog->itemCell(0)->findChild<QAbstractButton*>(QStringLiteral("oCheckBtn"));
  ASSERT_NE(check, nullptr);
  // Holding the button down emits no click, so row 0 stays unchosen and shows the pressed image of
  // an unchosen row.
  check->setDown(true);
  EXPECT_TRUE(shows(0, "list_check_1_on"));
  check->setDown(false);
  // The first click chooses row 0; the second must not clear it, since one of the rows has to stay
  // chosen.
  check->click();
  check->click();
  EXPECT_TRUE(shows(0, "list_check_2_off"));
  EXPECT_TRUE(shows(1, "list_check_1_off"));
  // Goes back to row 1, so that OK has a value to store that differs from the current 0.
  dialog->didSelectRow(1);
  EXPECT_FALSE(dialog->isRowOn(0));
  EXPECT_TRUE(dialog->isRowOn(1));
  EXPECT_EQ(controller->manager->DSDQualityMode(), 0u);  // nothing stored before OK
  dialog->oOKBtn()->click();
  ui::settle();
  // The row number is the stored value: row 1 is stored as 1, which the player takes as its High
  // mode.
  EXPECT_EQ(controller->manager->DSDQualityMode(), 1u);
  EXPECT_EQ(controller->player->DSDQualityMode(), OvDSDQualityModeHigh);
  EXPECT_EQ(cell(screen, Screen::SettingRowPCMPlayBalance).value("itemTitle").toString(),
            ui::Strings::ids("IDS_LBL_PCMPLAYBALANCE_ITEM1_TITLE"));
  EXPECT_TRUE(shown<PCMPlayBalanceDialogView>().empty());
}

TEST_F(PlaybackSettings, AStoredPlayBalanceBeyondTheChoicesMarksNoRowUntilOneIsPicked) {
  // The choices are 0 and 1, yet the manager keeps a 5 unchanged, so the dialog has to cope with a
  // value that matches no row.
  controller->manager->setDSDQualityMode(5);
  // Declared on the stack with the fixture's window as parent: it is destroyed at the end of the
  // test, before the window, and so takes itself off the window's children.
  PCMPlayBalanceDialogView dialog(&window);
  EXPECT_FALSE(dialog.isRowOn(0));
  EXPECT_FALSE(dialog.isRowOn(1));
  // With no row picked, OK must not replace the 5 with a row number.
  dialog.ok();  // the value stays as it was
  EXPECT_EQ(controller->manager->DSDQualityMode(), 5u);
  EXPECT_NE(controller->player->DSDQualityMode(), OvDSDQualityModeHigh);  // the 16-bit converter
}

TEST_F(PlaybackSettings, ArrowRowsOpenTheirScreensAndSwitchRowsNothing) {
  auto* screen = new Screen;
  ui::NavStack stack(screen);
  screen->loadViewIfNeeded();
  struct Case {
    int64_t row;
    int64_t viewType;
    const char* titleKey;
  };
  // Each tap should put a list container on the stack, recognised by its view type and title.
  // Popping it again lets the next case start from the settings screen.
  for (const Case& c : {Case{Screen::SettingRowEqualizerSurround, ViewTypeSurroundEqualizer, "IDS_LBL_SETTING_EQUALIZER_SURROUND"},
                        Case{Screen::SettingRowMaxOutputDAC, ViewTypeMaxOutputDAC, "IDS_LBL_SETTING_ROW_MAXOUTPUTDAC"}}) {
    screen->didSelectRow(pathOf(*screen, c.row));
    ui::settle();
    // The cast gives null if the top screen is of another type, as when the tap opened nothing;
    // the assertion then stops before it is used.
    auto* top = dynamic_cast<shell::ListContainerViewController*>(stack.topScreen());
    ASSERT_NE(top, nullptr) << c.row;
    EXPECT_EQ(top->viewType(), c.viewType);
    EXPECT_EQ(top->titleText(), ui::Strings::ids(c.titleKey));
    stack.pop(false);
    ui::settle();
  }
  screen->didSelectRow(pathOf(*screen, Screen::SettingRowFadeEffect));
  ui::settle();
  // Only the settings screen is on the stack. The tap on the row's body must not turn the switch
  // either: that goes through settingCellDidChangeSwitchOn.
  EXPECT_EQ(stack.count(), 1u);
  EXPECT_FALSE(controller->manager->fadeEffectOn());
}

TEST(SettingsPagesRegistration, TheScreenTypesMakeThePlaybackAndLibrarySettings) {
  settingsui::registerSettingsScreens();
  for (const auto& [type, name] : {std::pair<int64_t, const char*>{ViewTypeSettingsPlayback,
                                                                   "settingsui::OvSettingPlaybackViewController"},
                                   {ViewTypeSettingsLibrary, "settingsui::OvSettingLibraryViewController"}}) {
    std::unique_ptr<shell::ContentScreen> screen(shell::createContentScreen(type));
    ASSERT_TRUE(screen) << type;
    // The meta object gives the real class behind the ContentScreen pointer, with its namespace,
    // so the expected names are written in full.
    EXPECT_STREQ(screen->metaObject()->className(), name);
    // The makers are registered for the whole process, so the one for this type is taken out again
    // before other tests run.
    shell::registerContentScreenMaker(type, nullptr);
  }
}

namespace {

// A desktop's outputs: the sound server's device, a DAC and a DAC another program holds.
struct DesktopOutputs {
  // Prepares three outputs in a fixed order, DAC, held DAC, sound server, which is also the order
  // of the chooser's rows. The PCM names matter as well: fallback messages find a port by them.
  // The held DAC is given no rates, and its row shows that it is in use instead.
  DesktopOutputs() {
    auto owned = std::make_unique<FakeAudioBackend>();
    backend = owned.get();
    auto server = FakeAudioBackend::port("alsa:default", "PipeWire", platform::AudioPortType::SoundServer);
    server.product = "PipeWire";
    server.pcmName = "default";
    auto dac = FakeAudioBackend::port("usb-dac", "USB DAC", platform::AudioPortType::UsbAudio);
    auto held = FakeAudioBackend::port("usb-held", "Held DAC", platform::AudioPortType::UsbAudio);
    held.pcmName = "hw:CARD=Held,DEV=0";
    owned->setPorts({dac, held, server});
    owned->setAcceptedRates("alsa:default", {44100, 48000, 96000, 192000});
    owned->setAcceptedRates("usb-dac", {44100, 88200, 96000});
    owned->setHeldByAnotherProgram("usb-held", true);
    session = std::make_unique<platform::AudioSession>(std::move(owned));
  }
  // Not owned: the backend belongs to the session it was moved into.
  FakeAudioBackend* backend = nullptr;
  std::unique_ptr<platform::AudioSession> session;
};

}  // namespace

TEST_F(PlaybackSettings, TheOutputChooserListsEveryOutputWithItsRatesAndSetsTheRoute) {
  DesktopOutputs outputs;
  Screen screen;
  // Only a plain pointer is passed. The outputs are declared before the screen and so destroyed
  // after it, which keeps the session alive as long as the screen.
  screen.setAudioSession(outputs.session.get());
  screen.loadViewIfNeeded();
  const auto& choices = screen.outputChoices();
  ASSERT_EQ(choices.size(), 3u);
  struct Row {
    const char* name;
    const char* rates;
    bool current;
  };
  // A row shows the lowest and highest accepted rate: 44100, 88200 and 96000 become 44.1–96kHz.
  // The sound server is the current output although nothing has been chosen yet.
  const Row expected[] = {{"USB DAC", "44.1\u201396kHz", false},
                          {"Held DAC", "In Use", false},
                          {"Desktop Sound (PipeWire)", "44.1\u2013192kHz", true}};
  for (size_t i = 0; i < 3; ++i) {
    // Output rows are numbered upwards from SettingRowOutputFirst in the order of the choices, so
    // choice 2, the sound server, is SettingRowOutputFirst + 2.
    const QVariantMap row = cell(screen, Screen::SettingRowOutputFirst + int64_t(i));
    EXPECT_EQ(row["title"].toString(), QString::fromUtf8(expected[i].name)) << i;
    EXPECT_EQ(row["itemTitle"].toString(), QString::fromUtf8(expected[i].rates)) << i;
    EXPECT_EQ(row["checked"].toBool(), expected[i].current) << i;
  }
  // The rows come after the settings the other sections hold, which keep their places.
  EXPECT_EQ(pathOf(screen, Screen::SettingRowUpSampling).section, 1);
  EXPECT_EQ(pathOf(screen, Screen::SettingRowOutputFirst).section, 6);

  // Choosing the DAC makes it the route and the stored choice; the check follows.
  screen.didSelectRow(pathOf(screen, Screen::SettingRowOutputFirst));
  EXPECT_EQ(outputs.session->currentRouteOutputs().front().uid, "usb-dac");
  // What is stored is the port's uid, not its name or its place in the list.
  EXPECT_EQ(storedAfterRestart(platform::AudioSession::kPreferredOutputKey).toString(), "usb-dac");
  EXPECT_TRUE(cell(screen, Screen::SettingRowOutputFirst)["checked"].toBool());
  EXPECT_FALSE(cell(screen, Screen::SettingRowOutputFirst + 2)["checked"].toBool());
  // And back to the sound server.
  screen.didSelectRow(pathOf(screen, Screen::SettingRowOutputFirst + 2));
  EXPECT_EQ(outputs.session->currentRouteOutputs().front().uid, "alsa:default");
}

// Checks how an engine error becomes a sentence: the code and the busy flag choose the wording,
// the PCM name is looked up among the ports for the device's name, and the sound server's port
// names the replacement.
TEST(OutputFallbackMessage, NamesTheDeviceThatDidNotPlayAndTheSoundServerInEachLanguage) {
  DesktopOutputs outputs;
  const auto ports = outputs.session->availableOutputs();
  // Builds the error in the shape the message reads: the PCM name and the busy flag travel as
  // extra values under the output's keys.
  auto error = [](long code, const char* pcm, bool busy) {
    return platform::Error{OvAlsaDeviceOutput::kErrorDomain, code, "",
                           {{OvAlsaDeviceOutput::kFallbackPcmKey, std::string(pcm)},
                            {OvAlsaDeviceOutput::kFallbackBusyKey, busy}}};
  };
  struct Case {
    const char* language;
    platform::Error fallback;
    const char* expected;
  };
  // A fallback with the busy flag reads as in use, one without it as could not be opened, and a
  // lost device as disconnected. The last case has a PCM name that none of the three ports
  // carries, so the name itself is shown.
  const Case cases[] = {
      {"en", error(OvAlsaDeviceOutput::kErrorFellBack, "hw:CARD=Held,DEV=0", true),
       "\u201cHeld DAC\u201d is in use by another program. Playing through Desktop Sound (PipeWire) instead."},
      {"en", error(OvAlsaDeviceOutput::kErrorFellBack, "fake:usb-dac", false),
       "\u201cUSB DAC\u201d could not be opened. Playing through Desktop Sound (PipeWire) instead."},
      {"en", error(OvAlsaDeviceOutput::kErrorDeviceLost, "fake:usb-dac", false),
       "\u201cUSB DAC\u201d was disconnected. Playing through Desktop Sound (PipeWire) instead."},
      {"ja", error(OvAlsaDeviceOutput::kErrorFellBack, "hw:CARD=Held,DEV=0", true),
       "「Held DAC」は他のプログラムが使用中です。代わりにデスクトップ音声 (PipeWire)で再生しています。"},
      // A device no longer listed is named by its ALSA name.
      {"en", error(OvAlsaDeviceOutput::kErrorDeviceLost, "hw:CARD=Gone,DEV=0", false),
       "\u201chw:CARD=Gone,DEV=0\u201d was disconnected. Playing through Desktop Sound (PipeWire) instead."},
  };
  for (const Case& c : cases) {
    // The language must be set before the message is made, as the text is looked up during that
    // call.
    platform::setPreferredLanguage(c.language);
    EXPECT_EQ(Screen::fallbackMessage(c.fallback, ports), QString::fromUtf8(c.expected)) << c.language;
  }
  // The preferred language holds for the whole process, so the last case's choice must not carry
  // over into other tests.
  platform::setPreferredLanguage("");
}
