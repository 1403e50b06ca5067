// The places that open or carry one of the maker's addresses, with none of them set (a fresh
// configuration folder), in the program's own window at the desktop's default size and at full
// HD, each reached as a user reaches it: the home tab's hi-res card without its guide link, the
// settings list's last section without the about and contact rows, the share text page whose
// via row names the player without an address (and the same page switched on with its message
// being typed, a done button in the bar), and the welcome a first start shows without a web-site
// button.
#include <QAction>
#include <QApplication>
#include <QMouseEvent>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTemporaryDir>
#include <QToolButton>
#include <deque>
#include <string>

#include "ReachSteps.h"
#include "Scenarios.h"
#include "app/MainWindow.h"
#include "playback/control/MusicPlayManager.h"
#include "screens/ScreenRegistry.h"
#include "screens/home/StartupDialogs.h"
#include "settings/ui/SettingsScreens.h"
#include "settings/ui/combined/OvUIUXSettingViewController.h"
#include "settings/ui/general/OvShareTextViewController.h"
#include "settings/ui/general/SettingSwitchButton.h"
#include "shell/ShellServices.h"
#include "shell/container/ListContainerViewController.h"
#include "shell/frame/TopTabViewController.h"
#include "shell/list/OvTableViewController.h"
#include "shell/vocabulary/ListViewDefine.h"
#include "shell/vocabulary/ShellTypes.h"
#include "ui/kit/Settle.h"
#include "ui/table/TableModel.h"
#include "ui/table/TableView.h"

namespace shots {
namespace linkreach {
namespace {

// The program's window at `size` with a configuration folder that sets no address.
MainWindow* unlinkedWindow(Stage& stage, QSize size) {
  static QTemporaryDir home;
  qputenv("ORVALO_HOME", home.path().toUtf8());
  qputenv("XDG_CONFIG_HOME", (home.path() + QStringLiteral("/config")).toUtf8());
  for (const char* variable : {"ORVALO_WEBSITE_URL", "ORVALO_CONTACT_URL", "ORVALO_HIGH_RES_GUIDE_URL",
                               "ORVALO_HIGH_RES_ABOUT_URL", "ORVALO_SHARE_URL"})
    qunsetenv(variable);
  screens::registerScreens();
  settingsui::registerSettingsScreens();
  MusicPlayManager& manager = samplePlaying(stage);
  return reach::showProgramWindow(stage, size, manager);
}

void scrollTo(shell::OvTableViewController* list, ui::IndexPath path) {
  QAbstractItemView* view = list->tableView()->view();
  view->scrollTo(list->tableView()->model()->indexFor(path), QAbstractItemView::PositionAtBottom);
  ui::settle();
}

void homeCard(Stage& stage, QSize size) {
  MainWindow* window = unlinkedWindow(stage, size);
  reach::click(window->tabs()->itemButton(TabTypeHome));
}

void settingsEnd(Stage& stage, QSize size) {
  auto* list = reach::openSettings(unlinkedWindow(stage, size));
  if (!list) return;
  if (const auto path = list->indexPathFromSettingRow(settingsui::OvUIUXSettingViewController::kRowPrivacyPolicy))
    scrollTo(list, *path);
}

void shareTextPage(Stage& stage, QSize size) {
  auto* list = reach::openSettings(unlinkedWindow(stage, size));
  if (!list) return;
  const auto path = list->indexPathFromSettingRow(settingsui::OvUIUXSettingViewController::kRowShareText);
  if (!path) return;
  scrollTo(list, *path);
  QAbstractItemView* view = list->tableView()->view();
  reach::click(view->viewport(), view->visualRect(list->tableView()->model()->indexFor(*path)).center());
}

void shareTextTyping(Stage& stage, QSize size) {
  shareTextPage(stage, size);
  settingsui::OvShareTextViewController* page = nullptr;
  for (auto* w : QApplication::topLevelWidgets())
    for (auto* candidate : w->findChildren<settingsui::OvShareTextViewController*>())
      if (candidate->isVisible()) page = candidate;
  if (!page) return;
  if (!page->oSwitch()->isChecked()) reach::click(page->oSwitch());
  QPlainTextEdit* text = page->originalCell()->oTextView();
  // A click sent as an event is not a spontaneous one, which is what gives a widget the focus.
  reach::click(text->viewport());
  text->setFocus(Qt::MouseFocusReason);
  text->selectAll();
  text->insertPlainText(QStringLiteral("Late night"));
  ui::settle();
}

void welcome(Stage& stage, QSize size) {
  MainWindow* window = unlinkedWindow(stage, size);
  reach::click(window->tabs()->itemButton(TabTypeHome));
  // What a first start shows over the home tab.
  screens::StartUpDialogView::showWithHandler([](DialogBaseView&, int64_t) {});
  ui::settle();
}

}  // namespace
}  // namespace linkreach

void addLinkReachScenarios(std::vector<Scenario>& list) {
  struct Size {
    const char* suffix;
    QSize size;
  };
  static const Size sizes[] = {{"1066", QSize(1066, 667)}, {"1920", QSize(1920, 1080)}};
  static std::deque<std::string> names;
  for (const Size& s : sizes) {
    const QSize size = s.size;
    auto name = [&s](const char* what) {
      names.push_back(std::string("links-unset-") + what + "-" + s.suffix);
      return names.back().c_str();
    };
    list.push_back({name("home"), "the home tab's hi-res card without a guide link while none is set",
                    [size](Stage& st) { linkreach::homeCard(st, size); }});
    list.push_back({name("settings-end"), "the settings list's last section without About and Contact while unset",
                    [size](Stage& st) { linkreach::settingsEnd(st, size); }});
    list.push_back({name("share-text"), "Settings, Share Text: the via row names the player, no address",
                    [size](Stage& st) { linkreach::shareTextPage(st, size); }});
    list.push_back({name("welcome"), "the first start's welcome without a web-site button",
                    [size](Stage& st) { linkreach::welcome(st, size); }});
  }
  // Last: switched on and typed into, the page leaves its preferences changed for the rest of this
  // configuration folder.
  for (const Size& s : sizes) {
    const QSize size = s.size;
    names.push_back(std::string("links-unset-share-text-typing-") + s.suffix);
    list.push_back({names.back().c_str(), "Settings, Share Text switched on, its message being typed: Done in the bar",
                    [size](Stage& st) { linkreach::shareTextTyping(st, size); }});
  }
}

}  // namespace shots
