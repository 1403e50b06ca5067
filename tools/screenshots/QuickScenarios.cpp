// The quick-function screens: the list with three functions, the settings of one that plays,
// the action choice of one without songs (the playing actions dimmed), quick play's settings,
// and the home screen's row of tiles. The functions live in a database of the scenarios' own.
#include <QTemporaryDir>
#include <QVBoxLayout>
#include <memory>

#include "Scenarios.h"
#include "extras/quick/OvQuickFunctionManager.h"
#include "extras/quick/db/QFDatabaseManager.h"
#include "extras/ui/quick/QuickScreens.h"
#include "screens/home/OvHomeViewController.h"
#include "shell/container/ListContainerViewController.h"
#include "shell/container/TabContentsNavigationController.h"
#include "shell/quick/StoredQuickFunction.h"
#include "shell/vocabulary/ViewType.h"
#include "ui/kit/PresentationHost.h"
#include "ui/kit/Settle.h"
#include "ui/stores/Strings.h"

namespace shots {
namespace {

// Declaration order matters here. Members are destroyed in reverse, so the manager goes before the
// database it was built on, and the database before the temporary folder that holds its documents.
struct QuickStage {
  QTemporaryDir home;
  std::unique_ptr<QFDatabaseManager> database;
  std::unique_ptr<OvQuickFunctionManager> manager;
  shell::StoredQuickFunctionStore store;
};

// Only builds the item in memory; the caller still has to pass it to addNewItem, and may set
// further fields before that.
std::shared_ptr<OvQuickFunctionItem> quickFunction(const QString& name, uint64_t action, int songs,
                                                   std::vector<std::string> path) {
  auto item = std::make_shared<OvQuickFunctionItem>(name.toStdString());
  item->actionType = action;
  std::string joined;
  // A carriage return goes before each part but the first, so three parts are joined by two of
  // them with none at the end, and an empty path gives an empty string.
  for (size_t i = 0; i < path.size(); ++i) joined += (i ? "\r" : "") + path[i];
  item->_displayPath = joined;
  // With `songs` 3 this makes /Evening/0.flac to /Evening/2.flac with play_order 0 to 2. With 0
  // the list stays empty, which is what the quick-action scenario needs.
  for (int i = 0; i < songs; ++i) {
    auto song = std::make_shared<OvQuickFunctionMusicItem>();
    song->path = "/Evening/" + std::to_string(i) + ".flac";
    song->play_order = i;
    item->storeMusicItems.push_back(song);
  }
  return item;
}

// Three functions: a place, a song list that plays shuffled with the equaliser, a play-next list.
QuickStage& quickStage(Stage& stage) {
  // One instance serves the whole process and is refilled by each call, so items taken from the
  // manager in one scenario must not be expected in the manager of the next.
  static QuickStage shared;
  qputenv("ORVALO_HOME", shared.home.path().toUtf8());
  // The manager was built on a reference to the database, so it goes first. Both are gone before
  // their folder is deleted below; on the first call they are still null and the resets do
  // nothing.
  shared.manager.reset();
  shared.database.reset();
  std::filesystem::path documents = std::filesystem::path(shared.home.path().toStdString()) / "Documents";
  // Starting from an empty folder keeps the count at three: without this the functions of an
  // earlier scenario would still be there. A folder that does not exist yet is no error.
  std::filesystem::remove_all(documents);
  std::filesystem::create_directories(documents);
  shared.database = std::make_unique<QFDatabaseManager>(documents, QFDatabaseManager::templatePath());
  shared.manager = std::make_unique<OvQuickFunctionManager>(*shared.database);
  // Ownership stays with `shared`; only the bare pointer is handed over. The manager is a new
  // object on each call, so it has to be installed again each time.
  OvQuickFunctionManager::install(shared.manager.get());
  shell::QuickFunctionStore::install(&shared.store);
  quickui::registerQuickScreens();
  auto& m = *shared.manager;
  // The scenarios below pick functions by position, so the order of these calls is fixed: this one
  // without songs is expected at index 0 and the playing one at index 1.
  m.addNewItem(quickFunction(stage.text("Jazz Albums", "ジャズのアルバム"), QuickFunctionActionTypeOpen, 0,
                             {"IDS_TABTITLE_LIBRARY", "IDS_TABTITLE_ALBUM", stage.text("Blue Hour", "ブルーアワー").toStdString()}));
  auto evening = quickFunction(stage.text("Evening Walk", "夕方の散歩"), QuickFunctionActionTypePlay, 50,
                               {"IDS_TABTITLE_LIBRARY", "IDS_TABTITLE_MUSICLIST"});
  evening->shuffleEnable = true;
  evening->equalizerEnable = true;
  // The value 2 is what the quick-settings scenario describes as repeat all. These options are set
  // before addNewItem, so the function is complete when it is handed over.
  evening->repeatMode = 2;
  evening->quickHolderEnable = true;
  m.addNewItem(evening);
  m.addNewItem(quickFunction(stage.text("Up Next: Piano", "次に再生：ピアノ"), QuickFunctionActionTypePlayNext, 3,
                             {"IDS_TABTITLE_LIBRARY", "IDS_TABTITLE_PLAYLIST", stage.text("Piano", "ピアノ").toStdString()}));
  return shared;
}

void showList(Stage& stage, int64_t viewType) {
  auto* list = new shell::ListContainerViewController(viewType);
  // Quick play's settings have a title of their own; the function list, the function settings and
  // the action choice share the other one.
  list->setHeaderTitle(ui::Strings::ids(viewType == ViewTypeSettingsQuickPlay ? "IDS_LBL_MENU_QUICK_PLAY_SETTING"
                                                                              : "IDS_LBL_TITLE_QUICK_SETTING"));
  presentInNavigation(stage, list);
}

}  // namespace

// Only registers the scenarios. Their functions run later, and each calls quickStage() first, so
// that the manager and store are installed before a screen is created.
void addQuickScenarios(std::vector<Scenario>& list) {
  list.push_back({"quick-list", "the quick-function list: the create row and three functions of each action",
                  [](Stage& s) {
                    quickStage(s);
                    showList(s, ViewTypeQuickList);
                  }});
  list.push_back({"quick-settings", "the settings of a function that plays: shuffle, repeat all and the equaliser on",
                  [](Stage& s) {
                    QuickStage& q = quickStage(s);
                    // The function to edit is chosen before its screen is built. Index 1 is the
                    // evening walk, with 50 songs and its options switched on.
                    q.manager->setEditingItem(q.manager->items()[1]);
                    showList(s, ViewTypeSettingsQuickFunction);
                  }});
  list.push_back({"quick-action", "the action choice of a function without songs: the playing actions dimmed",
                  [](Stage& s) {
                    QuickStage& q = quickStage(s);
                    // Index 0 is the function made with 0 songs.
                    q.manager->setEditingItem(q.manager->items()[0]);
                    showList(s, ViewTypeSettingsQuickAction);
                  }});
  list.push_back({"quick-play-settings", "quick play's settings: the switch and the chosen function",
                  [](Stage& s) {
                    quickStage(s);
                    showList(s, ViewTypeSettingsQuickPlay);
                  }});
  list.push_back({"quick-home-tiles", "the home screen's row of quick functions and its settings tile",
                  [](Stage& s) {
                    quickStage(s);
                    auto* homeScreen = new screens::OvHomeViewController;
                    homeScreen->setViewType(ViewTypeHomeView);
                    homeScreen->navigationItem().title = s.text("Home", "\u30db\u30fc\u30e0");
                    // Built by hand rather than with presentInNavigation(), which takes a list
                    // controller and wraps it in a different navigation controller.
                    auto* stack = new shell::TabContentsNavigationController(homeScreen);
                    auto* host = new ui::PresentationHost(s.window);
                    host->setRoot(stack);
                    auto* layout = new QVBoxLayout(s.window);
                    layout->setContentsMargins(0, 0, 0, 0);
                    layout->addWidget(host);
                    // Both halves of the appearance are called on the home screen itself, once it
                    // sits in the window's layout.
                    homeScreen->beginAppearanceTransition(true, false);
                    homeScreen->endAppearanceTransition();
                  }});
}

}  // namespace shots
