// Where a quick function goes, as the quick-function screens say it, in the program's own window
// at the desktop's default size and at full HD: two functions made earlier (an album's place, a
// folder's place), reached from the home tab's quick-function card (the list with each place in
// words) and then the first function's row (its settings with the place).
#include <QApplication>
#include <QMouseEvent>
#include <QPushButton>
#include <QTemporaryDir>
#include <deque>
#include <filesystem>
#include <string>

#include "ReachSteps.h"
#include "Scenarios.h"
#include "app/MainWindow.h"
#include "extras/quick/OvQuickFunctionManager.h"
#include "extras/quick/db/QFDatabaseManager.h"
#include "extras/ui/quick/OvQuickFunctionListViewController.h"
#include "extras/ui/quick/QuickScreens.h"
#include "playback/control/MusicPlayManager.h"
#include "screens/ScreenRegistry.h"
#include "screens/home/OvQuickFunctionTableViewCell.h"
#include "settings/ui/SettingsScreens.h"
#include "shell/ShellServices.h"
#include "shell/frame/TopTabViewController.h"
#include "shell/quick/StoredQuickFunction.h"
#include "shell/vocabulary/ListViewDefine.h"
#include "shell/vocabulary/ShellTypes.h"
#include "ui/kit/Settle.h"
#include "ui/table/TableModel.h"
#include "ui/table/TableView.h"

namespace shots {
namespace quickplace {
namespace {

struct PlaceStage {
  QTemporaryDir home;
  std::unique_ptr<QFDatabaseManager> database;
  std::unique_ptr<OvQuickFunctionManager> manager;
  shell::StoredQuickFunctionStore store;
};

// A function whose place was recorded through `steps` (the tab's and category's keys, then the
// titles the lists showed), as the library stores it.
std::shared_ptr<OvQuickFunctionItem> madeFunction(const QString& name, std::vector<std::string> steps) {
  auto item = std::make_shared<OvQuickFunctionItem>(name.toStdString());
  std::string joined;
  for (size_t i = 0; i < steps.size(); ++i) joined += (i ? std::string(1, OvQuickFunctionItem::kDisplayPathSeparator) : "") + steps[i];
  item->_displayPath = joined;
  return item;
}

MainWindow* placeWindow(Stage& stage, QSize size) {
  static PlaceStage shared;
  qputenv("ORVALO_HOME", shared.home.path().toUtf8());
  qputenv("XDG_CONFIG_HOME", (shared.home.path() + QStringLiteral("/config")).toUtf8());
  shared.manager.reset();
  shared.database.reset();
  const std::filesystem::path documents = std::filesystem::path(shared.home.path().toStdString()) / "Documents";
  std::filesystem::remove_all(documents);
  std::filesystem::create_directories(documents);
  shared.database = std::make_unique<QFDatabaseManager>(documents, QFDatabaseManager::templatePath());
  shared.manager = std::make_unique<OvQuickFunctionManager>(*shared.database);
  OvQuickFunctionManager::install(shared.manager.get());
  shell::QuickFunctionStore::install(&shared.store);
  shared.manager->addNewItem(madeFunction(stage.text("Evening Walk", "夕方の散歩"),
                                          {"IDS_TABTITLE_LIBRARY", "IDS_TABTITLE_ALBUM",
                                           stage.text("Harbour Lights", "港の灯り").toStdString()}));
  shared.manager->addNewItem(madeFunction(stage.text("Live Tapes", "ライブ録音"),
                                          {"IDS_TABTITLE_LIBRARY", "IDS_TABTITLE_DIRECTORY",
                                           stage.text("Concerts", "コンサート").toStdString(), "1999"}));
  screens::registerScreens();
  settingsui::registerSettingsScreens();
  quickui::registerQuickScreens();
  MusicPlayManager& manager = samplePlaying(stage);
  return reach::showProgramWindow(stage, size, manager);
}

// Home, the quick-function card's button: the list; with `settings`, its first function too.
void quickPlaces(Stage& stage, QSize size, bool settings) {
  MainWindow* window = placeWindow(stage, size);
  QPushButton* home = window->tabs()->itemButton(TabTypeHome);
  reach::click(home, home->rect().center());
  auto* card = reach::shownWidget<screens::OvQuickFunctionTableViewCell>();
  if (!card) return;
  reach::click(card->settingButton(), card->settingButton()->rect().center());
  auto* list = reach::shownWidget<quickui::OvQuickFunctionListViewController>();
  if (!list || !settings) return;
  QAbstractItemView* view = list->tableView()->view();
  const QModelIndex first = list->tableView()->model()->indexFor({0, 1});
  if (first.isValid()) reach::click(view->viewport(), view->visualRect(first).center());
}

}  // namespace
}  // namespace quickplace

void addQuickPlaceReachScenarios(std::vector<Scenario>& list) {
  struct Size {
    const char* suffix;
    QSize size;
  };
  static const Size sizes[] = {{"1066", QSize(1066, 667)}, {"1920", QSize(1920, 1080)}};
  static std::deque<std::string> names;
  for (const Size& s : sizes) {
    const QSize size = s.size;
    auto name = [&s](const char* what) {
      names.push_back(std::string("quick-place-") + what + "-" + s.suffix);
      return names.back().c_str();
    };
    list.push_back({name("list"), "the quick-function list from the home card: each place in the words chosen",
                    [size](Stage& st) { quickplace::quickPlaces(st, size, false); }});
    list.push_back({name("settings"), "a made function's settings from its row: the place in words",
                    [size](Stage& st) { quickplace::quickPlaces(st, size, true); }});
  }
}

}  // namespace shots
