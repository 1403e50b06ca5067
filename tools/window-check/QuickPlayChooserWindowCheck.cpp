// quick-play-chooser-window: the chooser of quick play's function in the program's real window with
// real pointer events (XTest). A song of the imported library plays and now playing shows it; its
// settings menu opens quick play's settings, whose function row opens the chooser, in a window
// 1280 and 440 px wide. The chooser takes the width its titles need within the window, so each
// stands whole ("Integer-Multiple Upsampling On/Off" was cut in a panel of fixed width); one
// cut only because the window leaves no more room scrolls once the pointer rests on it (the
// other entries stay still) and shows whole as its tooltip. The chooser has no cancel button:
// Escape closes it and keeps the function. The language is the environment's (ctest runs it in
// English and in Japanese).
//   quick-play-chooser-window [--out DIR]     (ctest runs it with xvfb-run at 1600 x 1000)
// Exit status 0 when every step holds, 77 when the X server offers no XTest.
#include <X11/keysym.h>

#include <QAction>
#include <QApplication>
#include <QFontMetricsF>
#include <QGuiApplication>
#include <QImage>
#include <QMenu>
#include <QPointer>
#include <QPushButton>
#include <QScreen>
#include <QStyle>
#include <QStyleOptionButton>
#include <QToolTip>
#include <QWindow>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "UserSteps.h"
#include "WindowCheck.h"
#include "app/MainWindow.h"
#include "extras/quick/OvQuickPlayManager.h"
#include "extras/ui/quick/OvQuickPlaySettingViewController.h"
#include "extras/ui/quick/QuickScreens.h"
#include "library/model/OVUtilityMediaItem.h"
#include "platform/LocalizedString.h"
#include "playback/control/MusicPlayManager.h"
#include "screens/nowplaying/MusicViewController.h"
#include "shell/library/MediaQuerySource.h"
#include "shell/vocabulary/ShellTypes.h"
#include "ui/dialogs/AlertView.h"
#include "ui/dialogs/DialogBaseView.h"
#include "ui/stores/Strings.h"

namespace {

using windowcheck::waitFor;

constexpr const char* kWho = "quick-play-chooser-window";
constexpr uint32_t kRateHz = 44100;

int fail(const std::string& what) { return windowcheck::fail(kWho, what); }

QMenu* openMenu() {
  for (QWidget* top : QApplication::topLevelWidgets())
    if (auto* menu = qobject_cast<QMenu*>(top); menu && menu->isVisible()) return menu;
  return nullptr;
}

// Now playing's settings button, then the entry `key` of its menu.
bool chooseFromSettings(windowcheck::Hands& hands, MusicViewController& music, const char* key) {
  auto* settings = music.findChild<QPushButton*>(QStringLiteral("oSettingBtn"));
  if (!settings || !windowcheck::clickWhenSteady(hands, [&] { return settings; }, true)) return false;
  QMenu* menu = nullptr;
  QAction* action = nullptr;
  if (!waitFor([&] {
        menu = openMenu();
        action = nullptr;
        if (menu)
          for (QAction* a : menu->actions())
            if (!a->isSeparator() && a->isEnabled() && windowcheck::plain(a->text()) == windowcheck::plain(ui::Strings::ids(key)))
              action = a;
        return action && menu->windowHandle() && menu->windowHandle()->isExposed();
      }))
    return false;
  hands.click(menu, menu->actionGeometry(action).center());
  return waitFor([] { return openMenu() == nullptr; });
}

// Where a button's title goes, in global coordinates: its contents, as far as the panel shows them.
QRect titleRoom(QPushButton& button, QWidget& panel) {
  QStyleOptionButton option;
  option.initFrom(&button);
  option.text = button.text();
  const QRect contents = button.style()->subElementRect(QStyle::SE_PushButtonContents, &option, &button);
  const QRect global(button.mapToGlobal(contents.topLeft()), contents.size());
  return global.intersected(QRect(panel.mapToGlobal(QPoint(0, 0)), panel.size()));
}

// What the X screen shows of the title's line in `room`.
QImage seen(const QRect& room, const QFontMetrics& metrics) {
  const int line = metrics.height();
  return QGuiApplication::primaryScreen()
      ->grabWindow(0, room.left(), room.center().y() - line / 2, room.width(), line)
      .toImage();
}

// Each entry whole, or cut and scrolling under the pointer with its tooltip; "" when so.
std::string entryFaults(windowcheck::Hands& hands, AlertView& chooser, const QString& out, const std::string& lang) {
  DialogBaseView* panel = chooser.panel();
  const QStringList titles = chooser.buttonTitles();
  std::vector<QPushButton*> buttons;
  for (int i = 0; i < titles.size(); ++i) {
    auto* button = panel->findChild<QPushButton*>(QStringLiteral("oAlertBtn%1").arg(i));
    if (!button || !button->isVisible()) return "the chooser shows no entry " + std::to_string(i);
    if (button->text() != titles[i]) return "entry " + std::to_string(i) + " reads \"" + button->text().toStdString() + "\"";
    buttons.push_back(button);
  }
  windowcheck::screenshot(out, ("chooser-" + lang + "-" + std::to_string(panel->window()->width())).c_str());
  const QRect shownPanel(panel->oContentsView()->mapTo(panel->window(), QPoint(0, 0)), panel->oContentsView()->size());
  if (!panel->window()->rect().contains(shownPanel)) return "the chooser runs past the window";
  // Room the window leaves beside a wider panel.
  const bool widest = shownPanel.width() >= panel->window()->width() - 2 * DialogBaseView::kSideMargin;
  int cut = 0;
  for (size_t i = 0; i < buttons.size(); ++i) {
    QPushButton& button = *buttons[i];
    const QRect room = titleRoom(button, *panel->oContentsView());
    const double width = QFontMetricsF(button.font()).horizontalAdvance(button.text());
    if (width <= room.width()) continue;
    ++cut;
    const std::string name = "\"" + button.text().toStdString() + "\"";
    if (!widest)
      return name + " is cut to " + std::to_string(room.width()) + " px of its " + std::to_string(int(width)) +
             " in a chooser " + std::to_string(shownPanel.width()) + " px wide, in a window of " +
             std::to_string(panel->window()->width());
    // Another entry, which must stay still meanwhile.
    QPushButton& other = *buttons[i == 0 ? 1 : 0];
    const QRect otherRoom = titleRoom(other, *panel->oContentsView());
    const QImage otherBefore = seen(otherRoom, other.fontMetrics());
    // The pointer on the button's lower edge: a tooltip opens below it, off the title's line.
    hands.moveTo(QPoint(room.center().x(), button.mapToGlobal(QPoint(0, button.height() - 3)).y()));
    windowcheck::settle();
    const QImage resting = seen(room, button.fontMetrics());
    if (!waitFor(
            [&] {
              windowcheck::settle();
              return seen(room, button.fontMetrics()) != resting;
            },
            std::chrono::seconds(20)))
      return name + " is cut to " + std::to_string(room.width()) + " px of its " + std::to_string(int(width)) +
             " and does not scroll under the pointer";
    windowcheck::screenshot(out, ("chooser-scrolling-" + lang + "-" + std::to_string(i)).c_str());
    if (seen(otherRoom, other.fontMetrics()) != otherBefore) return "an entry not under the pointer moved";
    if (!waitFor([&] { return QToolTip::isVisible() && QToolTip::text() == button.text(); }, std::chrono::seconds(10)))
      return name + " shows no tooltip with its whole title (it shows \"" + QToolTip::text().toStdString() + "\")";
    windowcheck::screenshot(out, ("chooser-tooltip-" + lang + "-" + std::to_string(i)).c_str());
    // Away from the chooser before the next entry.
    hands.moveTo(panel->oContentsView()->mapToGlobal(QPoint(-20, -20)));
    if (!waitFor([] { return !QToolTip::isVisible(); })) return "the tooltip of " + name + " stayed after the pointer left";
    std::printf("%s: %s, cut, scrolls under the pointer and shows whole as its tooltip\n", kWho, name.c_str());
  }
  std::printf("%s: %lld entries, %d of them cut\n", kWho, static_cast<long long>(buttons.size()), cut);
  return "";
}

std::string run(windowcheck::Hands& hands, MainWindow& window, MusicPlayManager& player, const QString& out,
                const std::string& lang) {
  if (!waitFor([] { return shell::deviceTypeHasSongs(DeviceTypeDocument); })) return "the song was never indexed";
  if (!windowcheck::resizeWindow(window, 1280)) return "the window did not take 1280 px";
  if (std::string wrong = windowcheck::clickFirstImportedSong(hands, window, "the song", kWho); !wrong.empty())
    return wrong;
  if (!waitFor([&] { return player.isPlaying(); })) return "the song did not play";
  if (std::string wrong = windowcheck::openNowPlayingByArtwork(hands, window); !wrong.empty()) return wrong;
  auto* music = windowcheck::visible<MusicViewController>(window);
  if (!music) return "now playing is not shown";
  if (!chooseFromSettings(hands, *music, "IDS_LBL_MENU_QUICK_PLAY_SETTING"))
    return "now playing's menu has no entry for quick play's settings";
  auto* settings = windowcheck::clickListedSetting<quickui::OvQuickPlaySettingViewController>(
      hands, quickui::OvQuickPlaySettingViewController::SettingRowType);
  if (!settings) return "quick play's settings have no function row to click";
  std::shared_ptr<AlertView> chooser;
  auto openChooser = [&] {
    return waitFor([&] {
      chooser = settings->typeChooser();
      return chooser && chooser->panel() && chooser->panel()->isVisible();
    });
  };
  if (!openChooser()) return "the function row opened no chooser";
  windowcheck::settle();
  if (std::string wrong = entryFaults(hands, *chooser, out, lang); !wrong.empty()) return "at 1280 px: " + wrong;
  // Escape closes it without a choice.
  const int64_t before = OvQuickPlayManager::sharedManager().currentQuickPlayType();
  {
    QPointer<DialogBaseView> panel = chooser->panel();
    hands.key(XK_Escape);
    if (!waitFor([&] { return !panel || !panel->isVisible(); })) return "Escape did not close the chooser";
    if (OvQuickPlayManager::sharedManager().currentQuickPlayType() != before) return "Escape changed the function";
    if (!windowcheck::visible<quickui::OvQuickPlaySettingViewController>(window))
      return "Escape closed quick play's settings with the chooser";
  }
  // At 440 px, opened again from the same row.
  if (!windowcheck::resizeWindow(window, 440)) return "the window did not take 440 px";
  settings = windowcheck::clickListedSetting<quickui::OvQuickPlaySettingViewController>(
      hands, quickui::OvQuickPlaySettingViewController::SettingRowType);
  if (!settings) return "at 440 px quick play's settings have no function row to click";
  chooser.reset();
  if (!openChooser()) return "at 440 px the function row opened no chooser";
  windowcheck::settle();
  if (std::string wrong = entryFaults(hands, *chooser, out, lang); !wrong.empty()) return "at 440 px: " + wrong;
  // The function kept: its own entry chosen again closes the chooser.
  const int current = int(OvQuickPlayManager::sharedManager().currentQuickPlayType());
  auto* same = chooser->panel()->findChild<QPushButton*>(QStringLiteral("oAlertBtn%1").arg(current));
  if (!same) return "the chooser has no entry of the function chosen";
  QPointer<DialogBaseView> panel = chooser->panel();
  hands.click(same);
  if (!waitFor([&] { return !panel || !panel->isVisible(); })) return "choosing an entry did not close the chooser";
  player.stop();
  return "";
}

}  // namespace

int main(int argc, char* argv[]) {
  const QString out = windowcheck::outFolder(argc, argv);
  const windowcheck::FreshHome home;
  if (!home.ok()) return fail("no temporary folder");
  std::filesystem::create_directories(home.documents());
  // Two minutes, taken by the capture at an eighth of the device's pace: it plays on through every step.
  if (!windowcheck::writeFlac(home.documents() / "Harbour Bell.flac", {{"TITLE", "Harbour Bell"}, {"ARTIST", "Mara Quill"}},
                              kRateHz, 16, kRateHz * 120, windowcheck::quietSample))
    return fail("cannot write the song");
  windowcheck::CaptureDevice device(home.root(), "orvalo_quickplay_check", 8, kRateHz / 8.0);
  if (!device.ok()) return fail("cannot open the capture pipe");
  device.setOpen(true);

  windowcheck::Program program(argc, argv, windowcheck::Program::Screens::Settings);
  // As the program does: quick play's settings are among the quick screens.
  quickui::registerQuickScreens();
  windowcheck::Hands hands;
  if (!hands.ok()) return windowcheck::skipWithoutXTest(kWho);
  windowcheck::ListPlayer lists(program, "orvalo_quickplay_check", kRateHz);
  return windowcheck::runOnWindow(program, kWho, [&](MainWindow& window) {
    return run(hands, window, lists.player(), out, platform::preferredLanguage());
  });
}
