// In the program's own window at the desktop's default size (1066 × 667) and at full HD, each
// reached as a user reaches it: a quick function made from the home card step by step (the
// list, the name, the place recorded in the library under its instruction, two songs ticked,
// the settings after Done, the action's choice), quick play's settings from now playing's
// button, the notice after files were handed over, and music playing without a sound card in
// the player panel and on now playing.
#include <QAbstractButton>
#include <QApplication>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPushButton>
#include <QTemporaryDir>
#include <deque>
#include <filesystem>
#include <string>

#include "ReachSteps.h"
#include "Scenarios.h"
#include "app/MainWindow.h"
#include "ui/dialogs/OKCancelDialogView.h"
#include "engine/output/OvAudioDeviceManager.h"
#include "extras/quick/OvQuickFunctionManager.h"
#include "extras/quick/db/QFDatabaseManager.h"
#include "extras/ui/quick/OvQuickFunctionListViewController.h"
#include "extras/ui/quick/OvQuickFunctionSettingViewController.h"
#include "extras/ui/quick/OvQuickSettingItemSelectViewController.h"
#include "extras/ui/quick/QuickScreenSupport.h"
#include "extras/ui/quick/QuickScreens.h"
#include "platform/NotificationCenter.h"
#include "platform/UserDefaults.h"
#include "playback/control/MusicPlayManager.h"
#include "playback/control/OvAudioPlayerEngine.h"
#include "screens/ScreenRegistry.h"
#include "screens/dialogs/CreatePlaylistDialogView.h"
#include "screens/home/OvQuickFunctionTableViewCell.h"
#include "screens/library/OvLibraryViewController.h"
#include "screens/nowplaying/MusicViewController.h"
#include "screens/nowplaying/NowPlayingEnvironment.h"
#include "screens/nowplaying/PlayerPanelView.h"
#include "settings/ui/SettingsScreens.h"
#include "shell/ShellServices.h"
#include "shell/frame/PlayerPanelDock.h"
#include "shell/frame/TopTabViewController.h"
#include "shell/list/OvTableViewController.h"
#include "shell/quick/StoredQuickFunction.h"
#include "shell/vocabulary/ListViewDefine.h"
#include "shell/vocabulary/ShellTypes.h"
#include "ui/kit/Settle.h"
#include "ui/stores/Strings.h"
#include "ui/table/TableModel.h"
#include "ui/table/TableView.h"

namespace shots {
namespace {

// Drives the program's own window by clicks to the screen each scenario shows. quickWindow comes
// first in every path: it clears the stored quick functions, installs the services, registers the
// screens and opens the window over a sample that is playing. The paths then find each widget once
// it is shown and click it, and most stop quietly where one does not appear, leaving the window at
// the last step reached. The functions share one static QuickReach, so a scenario starts by
// tearing down the manager and database of the one before.
struct QuickReach {
  QTemporaryDir home;
  std::unique_ptr<QFDatabaseManager> database;
  // Built over a reference to the database, so it is declared after it and destroyed before it.
  std::unique_ptr<OvQuickFunctionManager> manager;
  shell::StoredQuickFunctionStore store;
};

// Music to no device at all: what this computer would do without a sound card.
struct NoSoundCard : nowplaying::NowPlayingEnvironment {
  // An empty device stands for having no output at all; playsWithoutSoundCard below says that
  // music goes on regardless.
  nowplaying::OutputDevice outputDevice() override { return {}; }
  bool playsWithoutSoundCard() override { return true; }
  std::optional<std::string> dacModelName2(const std::string&) override { return std::nullopt; }
  std::optional<nowplaying::RendererInfo> renderer(const std::string&) override { return std::nullopt; }
  int storageType(const platform::Url&) override { return 0; }
};

// The program's window as the program makes it, at `size`, over the sample albums, with no
// quick function yet.
MainWindow* quickWindow(Stage& stage, QSize size) {
  // Static because the manager and the store are installed by address and must still be there
  // after this function returns.
  static QuickReach shared;
  // Both variables are set before the database, settings and screens are touched, so that what
  // looks up these paths finds the temporary directory.
  qputenv("ORVALO_HOME", shared.home.path().toUtf8());
  qputenv("XDG_CONFIG_HOME", (shared.home.path() + QStringLiteral("/config")).toUtf8());
  // The manager goes first because it refers to the database, and both go before their directory
  // is deleted, so no files are removed under an open database.
  shared.manager.reset();
  shared.database.reset();
  const std::filesystem::path documents = std::filesystem::path(shared.home.path().toStdString()) / "Documents";
  // Empties the directory so that functions made by an earlier scenario do not show up in this
  // one.
  std::filesystem::remove_all(documents);
  std::filesystem::create_directories(documents);
  shared.database = std::make_unique<QFDatabaseManager>(documents, QFDatabaseManager::templatePath());
  shared.manager = std::make_unique<OvQuickFunctionManager>(*shared.database);
  // Needed on each call, since the manager was just made anew and the one installed before no
  // longer exists.
  OvQuickFunctionManager::install(shared.manager.get());
  shell::QuickFunctionStore::install(&shared.store);
  screens::registerScreens();
  settingsui::registerSettingsScreens();
  quickui::registerQuickScreens();
  useSampleLibrary(stage);
  // Stored before the window is made, so that the library tab starts from this device type and not
  // from whatever an earlier scenario chose.
  platform::UserDefaults::standard().setInteger(1, kLibrarySelectedDeviceTypeKey);
  MusicPlayManager& manager = samplePlaying(stage);
  screens::registerPlayerPanel();
  return reach::showProgramWindow(stage, size, manager);
}

// A list can already have sections while they are still empty, so counting sections would not show
// that it has loaded. With no sections at all the answer is false.
bool hasRows(shell::OvTableViewController* list) {
  for (int section = 0; section < list->numberOfSections(); ++section)
    if (list->numberOfRows(section) > 0) return true;
  return false;
}

// The shown list inside `inside` that is none of `seen`, once its rows are loaded (a bounded
// number of turns of the event loop).
shell::OvTableViewController* newList(QWidget& inside, const std::vector<shell::OvTableViewController*>& seen) {
  // Gives up after 200 turns and returns null, so a list that never loads cannot hang the tool.
  // The `seen` lists are skipped because screens further back may still be children of `inside`,
  // and without that the list just clicked could be returned again.
  for (int turn = 0; turn < 200; ++turn) {
    ui::settle();
    for (auto* list : inside.findChildren<shell::OvTableViewController*>())
      if (list->isVisible() && std::find(seen.begin(), seen.end(), list) == seen.end() && hasRows(list)) return list;
    QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
  }
  return nullptr;
}

// Listed in the order the steps are carried out. makeQuickFunction compares `last` with each step
// in turn and returns at the match; Action has no comparison, as it is the end of the path.
enum class QuickStep { Home, List, Name, Place, Songs, Settings, Action };

// The steps of making a quick function, up to `last`, by clicks.
void makeQuickFunction(Stage& stage, QSize size, QuickStep last) {
  MainWindow* window = quickWindow(stage, size);
  reach::click(window->tabs()->itemButton(TabTypeHome));
  auto* card = reach::shownWidget<screens::OvQuickFunctionTableViewCell>();
  // A missing widget and a reached step end the path the same way; the same pattern is used down
  // the function.
  if (!card || last == QuickStep::Home) return;
  reach::click(card->settingButton());
  auto* list = reach::shownWidget<quickui::OvQuickFunctionListViewController>();
  if (!list || last == QuickStep::List) return;
  // The first row opens the name dialog for a new function, which is awaited next.
  reach::clickRow(list, {0, 0});
  auto* dialog = reach::shownWidget<CreatePlaylistDialogView>();
  if (!dialog) return;
  // The text is put in directly and not typed key by key; settling lets the dialog react to it
  // before the picture or the click on save.
  dialog->oTextField()->setText(stage.text("Evening Walk", "夕方の散歩"));
  ui::settle();
  if (last == QuickStep::Name) return;
  reach::click(dialog->oSaveBtn());
  auto* recording = reach::shownWidget<quickui::QuickLocationEditScreen>();
  if (!recording || last == QuickStep::Place) return;
  auto* categories = reach::shownWidget<screens::OvLibraryViewController>();
  if (!categories) return;
  const auto& rows = categories->oServiceFeaturesArray();
  // The album row is looked up by its feature, so the path holds when the categories are
  // reordered. If it stands third, the iterator difference is 2 and row {0, 2} is clicked.
  const auto at = std::find(rows.begin(), rows.end(), int64_t(FeatureTypeAlbum));
  if (at == rows.end()) return;
  reach::clickRow(categories, {0, int(at - rows.begin())});
  // Waits for the album list inside the recording screen; the category list is passed as seen
  // because it has rows too and would match.
  auto* albums = newList(*recording, {categories});
  if (!albums) return;
  reach::clickRow(albums, {1, 0});
  auto* songs = newList(*recording, {categories, albums});
  if (!songs) return;
  // The songs are taken from the last section, whatever sections the list puts above them. Rows 0
  // and 2 are the first and third songs, so the album needs at least three.
  const int section = songs->numberOfSections() - 1;
  reach::clickRow(songs, {section, 0});
  reach::clickRow(songs, {section, 2});
  if (last == QuickStep::Songs) return;
  // The button is found by its translated text, so the key must be the one the recording screen
  // uses. Hidden buttons with the same text are passed over.
  for (auto* button : recording->findChildren<QAbstractButton*>())
    if (button->isVisible() && button->text() == ui::Strings::ids("IDS_BTN_COMPLETE")) {
      reach::click(button);
      // The click can change the screen, so the search ends here and does not go on through a list
      // of buttons that may be out of date.
      break;
    }
  auto* settings = reach::shownWidget<quickui::OvQuickFunctionSettingViewController>();
  if (!settings || last == QuickStep::Settings) return;
  // The action's row is asked for by its meaning, as its position can vary; without one nothing is
  // clicked here.
  if (const auto path = settings->indexPathFromSettingRow(quickui::OvQuickFunctionSettingViewController::SettingRowAction))
    reach::clickRow(settings, *path);
  reach::clickRow(reach::shownWidget<quickui::OvQuickSettingItemSelectViewController>(), {0, 1});
}

// The wide layout's player panel's artwork clicked: now playing.
void openNowPlaying(MainWindow* window) {
  // Does nothing when the window has no dock or the dock holds no panel, so now playing opens only
  // where the panel is present.
  auto* dock = window->findChild<shell::PlayerPanelDock*>();
  if (!dock || !dock->playerPanel()) return;
  reach::click(dock->playerPanel()->findChild<QAbstractButton*>(QStringLiteral("oArtworkIV")));
}

void quickPlaySettings(Stage& stage, QSize size) {
  MainWindow* window = quickWindow(stage, size);
  openNowPlaying(window);
  if (auto* screen = reach::shownWidget<MusicViewController>())
    reach::click(screen->findChild<QPushButton*>(QStringLiteral("oQuickPlayBtn")));
}

// Shows the notice directly, with no files handed over, so only the dialog's look over the home
// tab is covered.
void handOverNotice(Stage& stage, QSize size) {
  MainWindow* window = quickWindow(stage, size);
  reach::click(window->tabs()->itemButton(TabTypeHome));
  // What the program shows once handed-over files are in the library.
  OKCancelDialogView::showWithTitle(ui::Strings::ids("IDS_LBL_DIALOG_UPDATEDHDLIBRARY_TITLE"), QString(),
                                    ui::Strings::ids("IDS_BTN_OK"), QString(), nullptr);
  ui::settle();
}

void noSoundCard(Stage& stage, QSize size, bool nowPlaying) {
  MainWindow* window = quickWindow(stage, size);
  // Static because its address is installed, and it remains installed after this scenario; one
  // that needs another output has to install its own.
  static NoSoundCard output;
  nowplaying::NowPlayingEnvironment::install(&output);
  reach::click(window->tabs()->itemButton(TabTypeLibrary));
  // The device went and the engine said so, as on a computer without a sound card.
  platform::NotificationCenter::defaultCenter().post(OvAudioDeviceManagerDeviceChangeNotification);
  // Both notices are posted after the environment is installed, so a screen that asks for the
  // output device in answer to them gets the empty one.
  platform::NotificationCenter::defaultCenter().post(OvAudioPlayerEnginePlaysWithoutSoundCardNotification);
  ui::settle();
  // Now playing is opened after the notices, so it has to learn of the missing card from the
  // present state and not from hearing them.
  if (nowPlaying) openNowPlaying(window);
}

}  // namespace

void addQuickReachScenarios(std::vector<Scenario>& list) {
  struct Size {
    const char* suffix;
    QSize size;
  };
  static const Size sizes[] = {{"1066", QSize(1066, 667)}, {"1920", QSize(1920, 1080)}};
  struct Step {
    const char* name;
    const char* description;
    QuickStep step;
  };
  static const Step steps[] = {
      {"home", "the home tab's quick-function card before any function", QuickStep::Home},
      {"list", "the quick-function list opened from the card", QuickStep::List},
      {"name", "the new function's name typed into its dialog", QuickStep::Name},
      {"place", "the library recording the place, under its instruction", QuickStep::Place},
      {"songs", "an album's songs, two of them ticked", QuickStep::Songs},
      {"settings", "the new function's settings after Done", QuickStep::Settings},
      {"action", "the action's choice with play chosen", QuickStep::Action},
  };
  // The scenarios are given pointers into these strings, so the strings must neither move nor die.
  // A deque leaves its elements in place when one is added at the end, which a vector would not,
  // and static keeps them after this function returns.
  static std::deque<std::string> names;
  for (const Size& s : sizes) {
    const QSize size = s.size;
    // Joins the name and the size's suffix, giving for example quick-reach-home-1066, so that the
    // two sizes do not share a name.
    auto name = [&s](const std::string& what) {
      names.push_back(what + "-" + s.suffix);
      return names.back().c_str();
    };
    for (const Step& step : steps) {
      // Copied into a local so that the stored function holds the value itself and not a reference
      // to the loop's variable, as is done with the size.
      const QuickStep last = step.step;
      list.push_back({name(std::string("quick-reach-") + step.name), step.description,
                      [size, last](Stage& st) { makeQuickFunction(st, size, last); }});
    }
    list.push_back({name("quick-reach-play-settings"), "quick play's settings from now playing's quick play button",
                    [size](Stage& st) { quickPlaySettings(st, size); }});
    list.push_back({name("handover-notice"), "the passing notice that the library took in handed-over files",
                    [size](Stage& st) { handOverNotice(st, size); }});
    list.push_back({name("nosound-panel"), "music playing without a sound card: the player panel says so",
                    [size](Stage& st) { noSoundCard(st, size, false); }});
    list.push_back({name("nosound-nowplaying"), "music playing without a sound card: now playing says so",
                    [size](Stage& st) { noSoundCard(st, size, true); }});
  }
}

}  // namespace shots
