// earphone-window: the earphone screens in the program's real window, with the fake earphone
// chip attached on a pseudo-terminal as a "VX-T47" and pointer clicks through XTest. The button
// functions screen opens for the model as the external device settings push it; its equaliser
// row opens the slot editor, where the four stored slots are taken out one by one (completion
// disabled) and four others chosen in order and completed; the functions screen then names
// them. The surround editor is cancelled and stores nothing. The button test screen opens from
// the general settings' "Earphone Test" row; with no music playing its clicks change nothing.
// A fresh process of this program then reads the four slots back from the stored preferences.
//   earphone-window [--out DIR]   (ctest runs it with xvfb-run)
// Exit status 0 when every step holds, 77 without XTest or a pseudo-terminal.
#include <QAbstractButton>
#include <QPointer>
#include <QApplication>
#include <QPushButton>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "Hands.h"
#include "UserSteps.h"
#include "WindowCheck.h"
#include "app/MainWindow.h"
#include "earphones/events/EarphoneEventManager.h"
#include "earphones/events/EarphoneSoundControl.h"
#include "earphones/ui/EarphoneContentsViewControllers.h"
#include "earphones/ui/EarphoneScreenSupport.h"
#include "earphones/ui/EarphoneScreens.h"
#include "earphones/ui/OvCheckTypeViewController.h"
#include "earphones/ui/OvEarphoneTestViewController.h"
#include "fakes/earphone/FakeEarphoneChip.h"
#include "library/prefs/PreferenceManager.h"
#include "playback/control/MusicPlayManager.h"
#include "settings/presets/EqualizerManager.h"
#include "settings/ui/general/OvSettingGeneralViewController.h"
#include "shell/container/ListContainerViewController.h"
#include "shell/container/TabContentsNavigationController.h"
#include "shell/vocabulary/ViewType.h"
#include "ui/kit/PresentationHost.h"
#include "ui/stores/Strings.h"

namespace {

using windowcheck::waitFor;
using Path = EqualizerManager::IndexPath;
constexpr int kSkip = 77;
const std::vector<Path> kChosen{{0, 9}, {0, 7}, {0, 5}, {0, 2}};

int fail(const char* what) {
  std::fprintf(stderr, "earphone-window: FAILED: %s\n", what);
  return 1;
}

// What the read-back needs of a play controller: nothing plays.
struct Silent final : EarphoneSoundControl {
  bool isPlaying() override { return false; }
  bool equalizerOn() override { return false; }
  void setEqualizerOn(bool) override {}
  std::pair<int64_t, int64_t> equalizerType() override { return {0, 0}; }
  void setEqualizerType(std::pair<int64_t, int64_t>) override {}
  bool surroundOn() override { return false; }
  void setSurroundOn(bool) override {}
  uint64_t surroundIndex() override { return 0; }
  void setSurroundIndex(uint64_t) override {}
  void setMasterVolume(double) override {}
  bool playShortSounds(OvShortSoundMixer::Chain) override { return false; }
};

// A later start: the slots as the stored preferences hold them.
int readBack() {
  Silent sound;
  EarphoneEventManager manager({std::make_shared<OvEarphoneLibrary>(), &sound, nullptr, nullptr, nullptr, {}});
  if (manager.equalizerSettingsWithDeviceName(std::string(kEarphoneModelVXT47)) != kChosen)
    return fail("the chosen equaliser slots were not read back after a restart");
  if (manager.surroundSettingsWithDeviceName(std::string(kEarphoneModelVXT47)) != std::vector<int64_t>{0, 1, 2, 3})
    return fail("the cancelled surround editor stored something");
  std::puts("earphone-window: slots read back");
  return 0;
}

template <typename Content>
Content* presentedContent(ui::PresentationHost& host) {
  Content* found = nullptr;
  waitFor([&] {
    found = host.presented().empty() ? nullptr : windowcheck::visible<Content>(*host.presented().back());
    return found != nullptr;
  });
  return found;
}

// The bar's visible button titled by the key, as it is now (null when there is none).
QAbstractButton* barButtonNow(ui::PresentationHost& host, const char* key) {
  if (host.presented().empty()) return nullptr;
  QAbstractButton* found = nullptr;
  for (auto* button : host.presented().back()->findChildren<QAbstractButton*>())
    if (button->isVisible() && windowcheck::plain(button->text()) == ui::Strings::ids(key)) found = button;
  return found;
}

QAbstractButton* barButton(ui::PresentationHost& host, const char* key) {
  QAbstractButton* found = nullptr;
  waitFor([&] { return (found = barButtonNow(host, key)) != nullptr; });
  return found;
}

bool closeWith(windowcheck::Hands& hands, ui::PresentationHost& host, const char* key) {
  // A presented screen slides into place, and its bar may make its buttons anew while the window
  // lays itself out: the button is looked up again on every round, and clicked once it is
  // enabled, stays put and is what lies under the pointer.
  QPointer<QAbstractButton> button;
  QPoint last(-1, -1);
  const bool ready = waitFor([&] {
    windowcheck::settle();
    button = barButtonNow(host, key);
    if (!button || !button->isEnabled()) return false;
    const QPoint at = button->mapToGlobal(button->rect().center());
    QWidget* top = QApplication::widgetAt(at);
    const bool still = at == last && top && (top == button || button->isAncestorOf(top));
    last = at;
    return still;
  });
  if (!ready || !button) return false;
  const size_t before = host.presented().size();
  hands.click(button);
  return waitFor([&] { return host.presented().size() < before; });
}

}  // namespace

int main(int argc, char* argv[]) {
  if (argc == 2 && std::string(argv[1]) == "--read-back") return readBack();
  const QString out = windowcheck::outFolder(argc, argv);

  windowcheck::FreshHome home;
  if (!home.ok()) return fail("no temporary folder");
  FakeEarphoneChip chip;
  if (chip.path().empty()) {
    std::fprintf(stderr, "earphone-window: SKIPPED: no pseudo-terminal for the fake earphone\n");
    return kSkip;
  }
  ::setenv("ORVALO_ACCESSORIES", (chip.path() + "=jp.co.brevant.vxt7@VX-T47").c_str(), 1);

  windowcheck::Program program(argc, argv, windowcheck::Program::Screens::Settings);
  earphonesui::registerEarphoneScreens();
  earphonesui::LiveEarphones earphones;
  windowcheck::Hands hands;
  if (!hands.ok()) return windowcheck::skipWithoutXTest("earphone-window");
  {
    MainWindow* window = program.launch();
    if (!window) return fail("the program did not show its window");
    auto* host = window->findChild<ui::PresentationHost*>();
    if (!host) return fail("the window presents nothing");
    // The capture-less desktop has no earphone as its output device: the check starts the
    // manager as the launch does for one.
    EarphoneEventManager& manager = EarphoneEventManager::sharedManager();
    if (!waitFor([&] { return manager.currentDeviceName() == std::optional<std::string>(kEarphoneModelVXT47); }))
      return fail("the attached earphone is not known");

    // The button functions, as the external device settings push them for the model.
    auto* functionsList = new shell::ListContainerViewController(ViewTypeCheckType);
    functionsList->setHeaderTitle(QStringLiteral("VX-T47"));
    functionsList->setFilter(earphonesui::filterOfModel(std::string(kEarphoneModelVXT47)));
    host->present(new shell::RotateNavigationController(functionsList), false);
    auto* functions = presentedContent<earphonesui::OvCheckTypeViewController>(*host);
    if (!functions) return fail("the button functions screen did not show");
    windowcheck::screenshot(out, "1-functions");

    using Kind = earphonesui::OvCheckTypeViewController;
    const auto equalizerRow = functions->indexPathFromTypeShowRow(Kind::kRowKindEqualizerGroup);
    if (!equalizerRow || !windowcheck::clickRow(hands, functions, *equalizerRow)) return fail("no equaliser row to click");
    auto* editor = presentedContent<earphonesui::OvEqualizerContentsViewController>(*host);
    if (!editor) return fail("the equaliser row opened no slot editor");
    if (!barButton(*host, "IDS_BTN_COMPLETE") || !barButton(*host, "IDS_BTN_COMPLETE")->isEnabled())
      return fail("the editor of a fresh model cannot complete its four defaults");
    for (int row = 3; row >= 0; --row)
      if (!windowcheck::clickRow(hands, editor, {0, row}) || !waitFor([&] { return editor->checkIndex({0, row}) == 0; }))
        return fail("a numbered row was not taken out");
    if (barButton(*host, "IDS_BTN_COMPLETE")->isEnabled()) return fail("completion is enabled with nothing chosen");
    for (size_t i = 0; i < kChosen.size(); ++i) {
      const ui::IndexPath row{int(kChosen[i].section), int(kChosen[i].row)};
      if (!windowcheck::clickRow(hands, editor, row) || !waitFor([&] { return editor->checkIndex(row) == i + 1; }))
        return fail("a row was not numbered in the order chosen");
    }
    windowcheck::screenshot(out, "2-equalizer-slots");
    if (!closeWith(hands, *host, "IDS_BTN_COMPLETE")) return fail("completion did not close the editor");
    if (manager.equalizerSettingsWithDeviceName(std::string(kEarphoneModelVXT47)) != kChosen)
      return fail("the four chosen were not stored for the model");
    const std::string third = EqualizerManager::sharedManager().getNameWithIndexPath(kChosen[2]);
    if (!waitFor([&] { return functions->cellMap({equalizerRow->section, equalizerRow->row + 3}).value("itemTitle").toString().toStdString() == third; }))
      return fail("the functions screen does not name the new slots");
    if (!waitFor([&] { return !windowcheck::visible<earphonesui::OvEqualizerContentsViewController>(*window); }))
      return fail("the completed editor stays on screen");
    windowcheck::settle();
    windowcheck::screenshot(out, "3-functions-after");

    // The surround editor, changed and cancelled: nothing stored.
    const auto surroundRow = functions->indexPathFromTypeShowRow(Kind::kRowKindSurroundGroup);
    if (!surroundRow || !windowcheck::clickRow(hands, functions, *surroundRow)) return fail("no surround row to click");
    auto* surround = presentedContent<earphonesui::OvSurroundContentsViewController>(*host);
    if (!surround || !windowcheck::clickRow(hands, surround, {0, 0})) return fail("the surround editor did not show");
    if (!closeWith(hands, *host, "IDS_BTN_CANCEL")) return fail("cancel did not close the surround editor");
    host->dismiss(false);

    // The button test from the general settings' row, shown while the earphone is attached.
    auto* generalList = new shell::ListContainerViewController(ViewTypeSettingsGeneral);
    generalList->setHeaderTitle(ui::Strings::ids("IDS_LBL_SETTING_GENERAL_DESCRIPTION3"));
    host->present(new shell::RotateNavigationController(generalList), false);
    auto* general = presentedContent<settingsui::OvSettingGeneralViewController>(*host);
    if (!general) return fail("the general settings did not show");
    const auto testRow = general->indexPathFromSettingRow(settingsui::OvSettingGeneralViewController::kRowEarphoneTest);
    if (!testRow) return fail("the general settings list no Earphone Test row");
    windowcheck::screenshot(out, "4-general");
    if (!windowcheck::clickRow(hands, general, *testRow)) return fail("the Earphone Test row could not be clicked");
    auto* test = presentedContent<earphonesui::OvEarphoneTestViewController>(*host);
    if (!test) return fail("the Earphone Test row opened no test screen");
    MusicPlayManager& player = MusicPlayManager::sharedManager();
    const bool equalizerBefore = player.equalizerOn();
    for (const char* name : {"oLongClickBtn", "oSingleClickBtn", "oDoubleClickBtn"}) {
      auto* button = test->findChild<QPushButton*>(name);
      if (!button) return fail("a click button is missing");
      windowcheck::settle();
      hands.click(button);
    }
    windowcheck::settle();
    if (player.equalizerOn() != equalizerBefore || manager.eventTypeWithDeviceName(std::string(kEarphoneModelVXT47)) != 0)
      return fail("a click changed the sound settings while nothing played");
    windowcheck::screenshot(out, "5-test");
    host->dismiss(false);
  }
  program.quit();

  // A later start of the program reads what was stored.
  const std::string again = std::string("\"") + argv[0] + "\" --read-back";
  if (std::system(again.c_str()) != 0) return fail("the read-back after a restart failed");
  std::puts("earphone-window: all steps held");
  return 0;
}
