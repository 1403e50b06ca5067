// The quick-function screens headless over a real store: running functions from their home
// tiles through the shown list (the queue and switches match what the database holds), the
// list's create and delete flows, the settings screen's rows and when it saves, the choice
// screen, the home grid's geometry and quick play's settings.
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <QCoreApplication>
#include <QFontMetrics>
#include <QGraphicsOpacityEffect>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPainter>
#include <QPushButton>
#include <QVBoxLayout>
#include <algorithm>
#include <set>
#include <tuple>

#include "extras/quick/OvQuickFunctionManager.h"
#include "extras/quick/OvQuickPlayManager.h"
#include "extras/quick/QuickFunctionNotifications.h"
#include "extras/quick/QuickFunctionTestSupport.h"
#include "extras/ui/quick/OvQuickFunctionListViewController.h"
#include "extras/ui/quick/OvQuickFunctionSettingViewController.h"
#include "extras/ui/quick/OvQuickPlaySettingViewController.h"
#include "extras/ui/quick/QuickScreenSupport.h"
#include "extras/ui/quick/OvQuickSettingItemSelectViewController.h"
#include "extras/ui/quick/QuickScreens.h"
#include "fakes/ManualScheduler.h"
#include "platform/LocalizedString.h"
#include "playback/control/ControllerTestSupport.h"
#include "screens/dialogs/CreatePlaylistDialogView.h"
#include "screens/home/OvQuickFunctionTableViewCell.h"
#include "screens/home/QuickTileLayout.h"
#include "settings/ui/rows/SettingCells.h"
#include "shell/container/ListContainerViewController.h"
#include "shell/container/TabContentsNavigationController.h"
#include "shell/frame/TopTabViewController.h"
#include "shell/list/OvTableViewController.h"
#include "shell/quick/StoredQuickFunction.h"
#include "shell/vocabulary/ViewType.h"
#include "ui/dialogs/AlertView.h"
#include "ui/dialogs/DialogBaseView.h"
#include "ui/dialogs/OKCancelDialogView.h"
#include "ui/kit/PresentationHost.h"
#include "ui/kit/Screen.h"
#include "ui/kit/Settle.h"
#include "ui/stores/Fonts.h"
#include "ui/stores/Strings.h"
#include "ui/table/TableModel.h"
#include "ui/table/TableView.h"

using namespace quickui;
using ItemPtr = OvQuickFunctionManager::ItemPtr;

namespace {

// The Qt environment is the one the alarm screens' tests register for the whole program.

// Songs the library finds are the controller's test songs, titled by their path.
struct SongLibrary : quicktest::FakeQuickLibrary {
  // Membership in `songs` decides what the library finds: a path that was never inserted, or was
  // erased, gives null. The tests erase entries to make a stored function's songs disappear.
  std::shared_ptr<BaseMediaItem> songForPath(const std::string& path, bool) override {
    return songs.count(path) ? controltest::song(path) : nullptr;
  }
};

// Fixture with one real store, one player controller and one window holding the quick-function
// list. The constructor publishes the members through process-wide install calls and the
// destructor takes them back, so a test body can go through either the screens or the managers and
// see the same data.
class QuickScreens : public ::testing::Test {
 protected:
  QuickScreens() {
    // The managers and the clock are installed before any screen is built, because the screens
    // created further down may reach them as soon as they load.
    OvQuickFunctionManager::install(&manager);
    shell::QuickFunctionStore::install(&storeBridge);
    shell::installListPlayManager(controller.manager.get());
    ui::Scheduler::setMain(&clock);
    window.resize(400, 700);
    DialogBaseView::setHostWindow(&window);
    // Registration comes before the container is made for ViewTypeQuickList, since the cast at the
    // end of this constructor expects the list controller as that container's content.
    registerQuickScreens();
    host = new ui::PresentationHost(&window);
    auto* layout = new QVBoxLayout(&window);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(host);
    auto* container = new shell::ListContainerViewController(ViewTypeQuickList);
    stack = new shell::RotateNavigationController(container);
    host->setRoot(stack);
    // The host on screen, so presenting and dismissing tell the covered screens.
    window.show();
    host->beginAppearanceTransition(true, false);
    host->endAppearanceTransition();
    settle();
    // Null if the container holds any other content, so a test that works on the list depends on
    // this cast having succeeded.
    list = dynamic_cast<OvQuickFunctionListViewController*>(container->contentVC());
  }
  // Dialogs go first, then the queued work is run off while the managers and the clock are still
  // installed. Only after that are the installed pointers cleared, and this must happen here
  // because the members they point to are destroyed right after this body.
  ~QuickScreens() override {
    closeDialogs();
    DialogBaseView::setHostWindow(nullptr);
    settle();
    ui::Scheduler::setMain(nullptr);
    shell::installListPlayManager(nullptr);
    shell::QuickFunctionStore::install(nullptr);
    OvQuickFunctionManager::install(nullptr);
  }
  // Each round runs the UI's pending work, the controller's main queue and whatever is due on the
  // manual clock. Work in one can queue more in another, hence several rounds. The clock is
  // advanced by zero, so a delayed task, such as the 100 ms one in the home tile test, stays
  // pending until a test moves time itself.
  void settle() {
    for (int i = 0; i < 4; ++i) {
      ui::settle();
      controltest::drainMainQueue();
      clock.advance(std::chrono::milliseconds(0));
    }
  }
  // Settles before looking, so callers may click and ask at once. A dismissed dialog can still be
  // a child of the window until it is deleted, so those are filtered out.
  std::vector<DialogBaseView*> dialogs() {
    settle();
    std::vector<DialogBaseView*> shown;
    for (auto* d : window.findChildren<DialogBaseView*>())
      if (!d->isDisimised()) shown.push_back(d);
    return shown;
  }
  // Dialogs of other classes are skipped, so comparing the result with a one-element vector says
  // that exactly one OK/cancel dialog is up, not that no other dialog exists.
  std::vector<QString> dialogTitles() {
    std::vector<QString> titles;
    for (auto* d : dialogs())
      if (auto* ok = qobject_cast<OKCancelDialogView*>(d)) titles.push_back(ok->oTitleLbl()->text());
    return titles;
  }
  // Deletes the dialogs outright, dismissed ones included, instead of answering them through their
  // button handler. Tests use it between steps so that the next title check sees new dialogs only.
  void closeDialogs() {
    for (auto* d : window.findChildren<DialogBaseView*>()) delete d;
  }
  // Answers the topmost dialog with the button `index`.
  void answer(int64_t index) {
    // The assertion below returns from this helper only. With no dialog up the test is marked
    // failed but its body carries on after the call.
    auto shown = dialogs();
    ASSERT_FALSE(shown.empty());
    // The handler is called directly, with the dialog and the button's index, without going
    // through the button widget. In the delete question index 0 cancels and 1 confirms.
    shown.back()->clickButtonHandler()(*shown.back(), index);
    settle();
  }
  // Builds a function the way a recording does, between startEdit and finishEdit, and adds it to
  // the store. Its songs also enter the fake library so they can be found later. The returned
  // pointer is the object the manager works with, so a test that changes its fields must call
  // saveItem before the database shows the change.
  ItemPtr stored(const std::string& name, uint64_t action, std::vector<std::string> songs) {
    auto item = std::make_shared<OvQuickFunctionItem>(name);
    item->startEdit();
    item->addDisplayPath("IDS_LBL_TITLE_LIBRARY");
    item->addLocation(ViewTypeLibraryView, ViewTypeAlbumList, nullptr, 1);
    for (const auto& path : songs) {
      library.songs.insert(path);
      item->selectMediaItem(controltest::song(path), 1);
    }
    item->finishEdit();
    item->actionType = action;
    EXPECT_TRUE(manager.addNewItem(item));
    return item;
  }
  // Reads the table directly, past the manager's in-memory items, which lets a test tell a change
  // that was only made in memory from one that was written.
  int64_t storedInt(const std::string& column, int64_t qfID) {
    return database->executeSelectCount("SELECT " + column + " FROM tblQuickFunction WHERE id = " + std::to_string(qfID));
  }
  // The test songs are titled by their path, so these titles compare directly with the path lists
  // given to `stored`.
  std::vector<std::string> queue() {
    std::vector<std::string> titles;
    for (const auto& item : controller->playingMediaItems()) titles.push_back(*item->title());
    return titles;
  }
  // Null when the top screen is not a list container; tests go on to its contentVC() for the
  // actual screen.
  shell::ListContainerViewController* top() { return dynamic_cast<shell::ListContainerViewController*>(stack->topScreen()); }

  SongLibrary library;
  // The order of these members matters. The manager refers to the database and the bridge to the
  // manager, so each is declared after what it uses. The window comes after all of them and is
  // therefore destroyed before them, taking its child widgets down while the store, controller and
  // clock still exist.
  std::unique_ptr<QFDatabaseManager> database = quicktest::openQuickDatabase();
  OvQuickFunctionManager manager{*database};
  shell::StoredQuickFunctionStore storeBridge{&manager};
  controltest::Controller controller;
  ManualScheduler clock;
  QWidget window;
  ui::PresentationHost* host = nullptr;
  shell::RotateNavigationController* stack = nullptr;
  OvQuickFunctionListViewController* list = nullptr;
};

// Stores one function of each action and clicks their home tiles in turn. The tiles follow the
// order of storing, so index 0 is the place, 1 the fifty songs and 2 the play-next function.
TEST_F(QuickScreens, HomeTilesRunEachKindAsStored) {
  const ItemPtr place = stored("Place", QuickFunctionActionTypeOpen, {});
  std::vector<std::string> fifty;
  // Fifty songs make the shuffle check below dependable: the chance of a shuffle giving back the
  // stored order is one in 50 factorial.
  for (int i = 0; i < 50; ++i) fifty.push_back("/list/" + std::to_string(i) + ".flac");
  const ItemPtr songs = stored("Fifty", QuickFunctionActionTypePlay, fifty);
  songs->shuffleEnable = true;
  songs->equalizerEnable = true;
  songs->repeatMode = 2;
  // The switches above were set on the object in memory. Saving them is what makes the storedInt
  // comparisons below meaningful.
  ASSERT_TRUE(manager.saveItem(songs));
  const ItemPtr next = stored("Next", QuickFunctionActionTypePlayNext, {"/n/a", "/n/b", "/n/c"});

  screens::OvQuickFunctionTableViewCell tiles([] {});
  ASSERT_EQ(tiles.itemTiles().size(), 3u);
  EXPECT_EQ(tiles.itemTiles()[0]->typeIconName(), "icon_home_library");
  EXPECT_EQ(tiles.itemTiles()[1]->typeIconName(), "icon_home_quick");
  std::vector<std::shared_ptr<shell::QuickFunction>> opened;
  auto token = platform::NotificationCenter::defaultCenter().addObserver(
      OvQuickFunctionOpenLocationNotification, nullptr, [&](const platform::Notification& n) {
        opened.push_back(std::any_cast<std::shared_ptr<shell::QuickFunction>>(n.userObjects.at(OvQuickFunctionItemKey)));
      });

  // The place: its location opens, nothing plays.
  tiles.itemTiles()[0]->click();
  settle();
  ASSERT_EQ(opened.size(), 1u);
  // The notification carries the shell's wrapper. The static cast is unchecked and relies on the
  // installed store handing out StoredQuickFunction objects; item() then leads back to the very
  // object that was stored.
  EXPECT_EQ(std::static_pointer_cast<shell::StoredQuickFunction>(opened[0])->item(), place);
  EXPECT_TRUE(queue().empty());

  // The fifty songs play with the stored switches, then the place opens behind them.
  tiles.itemTiles()[1]->click();
  settle();
  std::vector<std::string> played = queue(), expected = fifty;
  EXPECT_NE(played, expected) << "shuffled";
  // Sorting both sides leaves only the contents to compare, so a lost or doubled song fails here
  // whatever order the shuffle chose.
  std::sort(played.begin(), played.end());
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(played, expected);
  // The expected values come from the database row, not from `songs`, so this ties the player's
  // state to what was saved. Here the row holds 1 for shuffle, which must give
  // MusicPlayModeShuffle.
  EXPECT_EQ(controller->prefPlayMode(), storedInt("shuffleEnable", songs->qfID) ? MusicPlayModeShuffle : MusicPlayModeNormal);
  EXPECT_EQ(controller->prefRepeatMode(), storedInt("repeatMode", songs->qfID));
  EXPECT_EQ(controller->equalizerOn(), storedInt("equalizerEnable", songs->qfID) == 1);
  EXPECT_EQ(controller->surroundOn(), storedInt("surroundEnable", songs->qfID) == 1);
  // Still one: settle does not move the clock, and the opening behind the songs is delayed.
  // Advancing by 100 ms releases it and the count becomes two.
  EXPECT_EQ(opened.size(), 1u);
  clock.advance(std::chrono::milliseconds(100));
  settle();
  EXPECT_EQ(opened.size(), 2u);

  // Play next: the three follow the playing song in their stored order.
  closeDialogs();
  // Taken before the click, because the shuffled queue gives no fixed song to look for. The new
  // songs are checked relative to this one.
  const std::string playing = *controller->selectedMediaItem()->title();
  tiles.itemTiles()[2]->click();
  settle();
  const auto after = queue();
  // If the playing song were missing, find would give the end and `at` would equal the queue's
  // size, which the assertion below rejects before the slice is taken. With the song at position 0
  // the slice covers positions 1 to 3.
  const size_t at = size_t(std::find(after.begin(), after.end(), playing) - after.begin());
  ASSERT_LT(at + 3, after.size());
  EXPECT_EQ(std::vector<std::string>(after.begin() + std::ptrdiff_t(at) + 1, after.begin() + std::ptrdiff_t(at) + 4),
            (std::vector<std::string>{"/n/a", "/n/b", "/n/c"}));
  // The fifty queued songs plus the three inserted ones: play next adds to the queue and does not
  // replace it.
  EXPECT_EQ(after.size(), 53u);
  EXPECT_EQ(dialogTitles(), std::vector<QString>{ui::Strings::ids("IDS_LBL_QUICK_SETTING_MESSAGE_NEXTPLAY")});

  // Its songs gone from the library: its switches still reach the player, the song playing plays
  // on and the user is told.
  closeDialogs();
  // Only the library loses the songs. The stored function still lists their paths, and the queue
  // keeps the items it already holds.
  for (const auto& path : fifty) library.songs.erase(path);
  tiles.itemTiles()[1]->click();
  EXPECT_EQ(dialogTitles(), std::vector<QString>{ui::Strings::ids("IDS_LBL_HOME_QUICK_DELET_MUSIC")});
  EXPECT_EQ(*controller->selectedMediaItem()->title(), playing);
  EXPECT_EQ(controller->prefPlayMode(), storedInt("shuffleEnable", songs->qfID) ? MusicPlayModeShuffle : MusicPlayModeNormal);
}

// A playing function whose songs all left the library: its switches still reach the player, the
// user is told, and what plays is left alone.
TEST_F(QuickScreens, PlayingAFunctionWhoseSongsAreGoneAppliesOnlyItsSwitches) {
  const ItemPtr songs = stored("Gone", QuickFunctionActionTypePlay, {"/gone/a.flac", "/gone/b.flac"});
  songs->shuffleEnable = true;
  songs->repeatMode = 2;
  songs->equalizerEnable = true;
  songs->surroundEnable = true;
  ASSERT_TRUE(manager.saveItem(songs));
  // Cleared after saving, so the function is stored with two songs, neither of which can be found
  // when its tile is clicked.
  library.songs.clear();
  auto x = controltest::song("/x.flac");
  // The player starts from the opposite of each stored switch: normal order, no repeat, and
  // equalizer and surround off. Any of them found on afterwards must have come from the function.
  ASSERT_TRUE(controller->playWithMode(MusicPlayModeNormal, MusicRepeatModeNone, {x}, x));
  controller->setEqualizerOn(false);
  controller->setSurroundOn(false);

  screens::OvQuickFunctionTableViewCell tiles([] {});
  ASSERT_EQ(tiles.itemTiles().size(), 1u);
  tiles.itemTiles()[0]->click();
  settle();
  EXPECT_EQ(dialogTitles(), std::vector<QString>{ui::Strings::ids("IDS_LBL_HOME_QUICK_DELET_MUSIC")});
  EXPECT_EQ(queue(), std::vector<std::string>{"/x.flac"});
  // Compares the pointers, so this is the same item still selected and not another one with an
  // equal title.
  EXPECT_EQ(controller->selectedMediaItem(), x);
  EXPECT_EQ(controller->prefPlayMode(), MusicPlayModeShuffle);
  EXPECT_EQ(controller->prefRepeatMode(), MusicRepeatModeAll);
  EXPECT_TRUE(controller->equalizerOn());
  EXPECT_TRUE(controller->surroundOn());
}

TEST_F(QuickScreens, TheListCreatesRefusesDuplicatesMovesAndDeletes) {
  ASSERT_NE(list, nullptr);
  // The first row is the one that creates a function. It counts even with an empty store, cannot
  // be deleted or moved, and shifts the functions by one: function 0 is at row 1.
  EXPECT_EQ(list->numberOfRows(0), 1);
  EXPECT_TRUE(list->editActions({0, 0}).empty());
  EXPECT_FALSE(list->canMoveRow({0, 0}));
  stored("Taken", QuickFunctionActionTypeOpen, {});

  // A name already taken is refused with its dialog; nothing is created.
  list->didSelectRow({0, 0});
  auto shown = dialogs();
  ASSERT_EQ(shown.size(), 1u);
  auto* nameDialog = qobject_cast<CreatePlaylistDialogView*>(shown[0]);
  ASSERT_NE(nameDialog, nullptr);
  // Called directly while the name dialog is up, in place of typing the name and pressing save.
  // The refusal must come as a false result, a dialog and no item being created.
  EXPECT_FALSE(list->createQuickFunctionNamed("Taken"));
  EXPECT_EQ(dialogTitles(), std::vector<QString>{ui::Strings::ids("IDS_LBL_QUICK_SETTING_ALREADY_CREATED")});
  EXPECT_EQ(manager.creatingItem(), nullptr);
  closeDialogs();

  // A new name starts the recording of its place: the library alone, over the whole window.
  ASSERT_TRUE(list->createQuickFunctionNamed("Evening"));
  list->editQuickFunctionLocation();
  settle();
  ASSERT_FALSE(host->presented().empty());
  auto* recording = qobject_cast<quickui::QuickLocationEditScreen*>(host->presented().back());
  ASSERT_NE(recording, nullptr);
  EXPECT_NE(recording->findChild<shell::TopTabViewController*>(), nullptr);
  // Equal rectangles mean the library fills the recording screen, with no room left for a player
  // or a side panel.
  EXPECT_EQ(recording->library()->geometry(), recording->rect()) << "something stands beside the library";
  ASSERT_NE(manager.editingItem(), nullptr);
  EXPECT_TRUE(manager.editingItem()->isEditing());
  manager.editingItem()->addDisplayPath("IDS_LBL_TITLE_LIBRARY");
  // The completion button of the location-mode containers.
  shell::QuickFunctionStore::sharedManager().finishLocationEditQuickFunction();
  // The recording was finished before this dismissal, and that order is what keeps the function.
  // Dismissing without finishing drops it, as the test of names taken as typed shows.
  host->dismiss(false);
  settle();
  EXPECT_EQ(manager.opneItem(), nullptr) << "opened on the list's return";
  // Back on the list: the new function is last and its settings open.
  ASSERT_EQ(manager.items().size(), 2u);
  EXPECT_EQ(manager.items()[1]->name, "Evening");
  EXPECT_EQ(database->executeSelectCount("SELECT count(*) FROM tblQuickFunction WHERE name = 'Evening'"), 1);
  ASSERT_NE(top(), nullptr);
  // Returning from the recording pushes the new function's settings by itself. They are popped
  // below so that the list is on top for the move and delete steps.
  EXPECT_EQ(top()->viewType(), ViewTypeSettingsQuickFunction);
  stack->pop(false);
  settle();

  // Moving the second row first; the rows in the database follow.
  list->moveRow({0, 2}, {0, 1});
  settle();
  EXPECT_EQ(list->items()[0]->name, "Evening");
  EXPECT_EQ(database->executeSelectCount("SELECT sort_order FROM tblQuickFunction WHERE name = 'Evening'"), 0);

  // Deleting asks first; cancelled, nothing goes.
  const auto deleteAction = list->editActions({0, 1});
  ASSERT_EQ(deleteAction.size(), 1u);
  EXPECT_TRUE(deleteAction[0].destructive);
  list->commitEditAction({0, 1}, 0);
  answer(0);
  EXPECT_EQ(manager.items().size(), 2u);
  list->commitEditAction({0, 1}, 0);
  answer(1);
  EXPECT_EQ(manager.items().size(), 1u);
  // The row that creates a function and the remaining "Taken".
  EXPECT_EQ(list->numberOfRows(0), 2);
  EXPECT_EQ(database->executeSelectCount("SELECT count(*) FROM tblQuickFunction WHERE name = 'Evening'"), 0);
}

// The name dialog's text is the function's name as typed, spaces and all.
TEST_F(QuickScreens, TheNewFunctionTakesTheNameAsTyped) {
  // The second name is nothing but spaces. It must neither be trimmed nor be taken for an empty
  // entry.
  for (const QString& typed : {QStringLiteral(" Evening "), QStringLiteral("  ")}) {
    SCOPED_TRACE(typed.toStdString());
    list->didSelectRow({0, 0});
    auto shown = dialogs();
    ASSERT_EQ(shown.size(), 1u);
    auto* nameDialog = qobject_cast<CreatePlaylistDialogView*>(shown[0]);
    ASSERT_NE(nameDialog, nullptr);
    // Unlike the duplicate check above, this goes through the dialog's own text field and save
    // button, so it covers what the dialog passes on as well.
    nameDialog->oTextField()->setText(typed);
    nameDialog->oSaveBtn()->click();
    settle();
    ASSERT_NE(manager.creatingItem(), nullptr);
    EXPECT_EQ(manager.creatingItem()->name, typed.toStdString());
    ASSERT_FALSE(host->presented().empty()) << "the recording of the place did not start";
    // Leaves the recording unfinished, which discards the function being created. The next pass
    // thus starts again with no creating item.
    host->dismiss(false);
    settle();
    EXPECT_EQ(manager.creatingItem(), nullptr);
    closeDialogs();
  }
}

// A delete the database refuses still takes the function off the list, and says it comes back.
TEST_F(QuickScreens, ADeleteTheDatabaseRefusesIsSaid) {
  stored("Kept", QuickFunctionActionTypeOpen, {});
  // The list reads the store as it comes back on screen.
  host->present(new ui::Screen, false);
  settle();
  host->dismiss(false);
  settle();
  ASSERT_EQ(list->numberOfRows(0), 2);
  // The trigger aborts deletes on this table alone, so reading and other writes keep working and
  // only the step under test fails. A result above -1 confirms that the trigger was installed.
  ASSERT_GT(database->executeUpdate("CREATE TRIGGER keep BEFORE DELETE ON tblQuickFunction BEGIN SELECT RAISE(ABORT, 'kept'); END"), -1);
  list->commitEditAction({0, 1}, 0);
  answer(1);
  // The screen and the database differ on purpose here: the list is down to its create row while
  // the table still holds "Kept", which the last check confirms.
  EXPECT_EQ(list->numberOfRows(0), 1);
  ASSERT_FALSE(dialogTitles().empty());
  EXPECT_EQ(dialogTitles().back(), ui::Strings::ids("IDS_LBL_QUICK_SETTING_DELETE_FAILED"));
  EXPECT_EQ(database->executeSelectCount("SELECT count(*) FROM tblQuickFunction WHERE name = 'Kept'"), 1);
}

TEST_F(QuickScreens, SettingsRowsFollowTheActionAndSaveWhenLeft) {
  // Exists only to own a name that the rename below can collide with.
  const ItemPtr other = stored("Other", QuickFunctionActionTypeOpen, {});
  const ItemPtr item = stored("Mine", QuickFunctionActionTypePlay, {"/s/1"});
  list->showQuickSetting(item);
  settle();
  auto* settings = dynamic_cast<OvQuickFunctionSettingViewController*>(top()->contentVC());
  ASSERT_NE(settings, nullptr);
  struct Shape {
    uint64_t action;
    std::vector<int64_t> rows;
    int sections;
    bool holder;  // the holder's switch and, as the last section's header, its description
  };
  using S = OvQuickFunctionSettingViewController;
  const QString note = ui::Strings::ids("IDS_LBL_QUICK_SETTING_QUICKHOLDER_DESCRIPTION");
  // The expected rows for each action, read through all sections in order. Actions 0 and 1 both
  // give five sections, the last being a header without rows; action 2 has no quick holder and so
  // loses that section and its description.
  for (const Shape& shape : {Shape{0, {S::SettingRowName, S::SettingRowLocation, S::SettingRowAction, S::SettingRowQuickHolder}, 5, true},
                             Shape{1, {0, 1, 2, 3, 4, 5, 6, 7}, 5, true},
                             Shape{2, {S::SettingRowName, S::SettingRowLocation, S::SettingRowAction}, 3, false}}) {
    item->actionType = shape.action;
    // The action is changed directly on the item, which the screen does not hear of, so its rows
    // must be rebuilt before they are read.
    settings->buildDataSource();
    std::vector<int64_t> rows;
    for (int s = 0; s < settings->numberOfSections(); ++s)
      for (int r = 0; r < settings->numberOfRows(s); ++r) {
        EXPECT_FALSE(settings->isFooter({s, r})) << "no note under a section";
        rows.push_back(settings->settingRowFromIndexPath({s, r}));
      }
    EXPECT_EQ(rows, shape.rows) << shape.action;
    EXPECT_EQ(settings->numberOfSections(), shape.sections);
    // Headers of 44, the description's of 64 over no rows, drawn as the description itself.
    auto* table = settings->tableView();
    for (int s = 0; s < settings->numberOfSections(); ++s)
      EXPECT_EQ(table->heightOf({s, -1}), shape.holder && s == 4 ? 64 : 44) << shape.action << " " << s;
    if (!shape.holder) continue;
    EXPECT_EQ(settings->headerTitle(3), ui::Strings::ids("IDS_LBL_QUICK_SETTING_QUICKHOLDER"));
    EXPECT_EQ(settings->headerTitle(4), note);
    EXPECT_EQ(settings->numberOfRows(4), 0);
    EXPECT_EQ(table->model()->data(table->model()->headerIndex(4), ui::TableModel::KindRole).toString(),
              "SettingDescriptionHeader");
    EXPECT_EQ(table->model()->data(table->model()->headerIndex(3), ui::TableModel::KindRole).toString(), "header");
  }
  // The loop ended on action 2, which has no shuffle or repeat row. Going back to the playing
  // action brings in the rows whose index paths are dereferenced below.
  item->actionType = QuickFunctionActionTypePlay;
  settings->buildDataSource();
  // The name row shows the name as typed, never as a string key.
  EXPECT_EQ(settings->cellMap({0, 0}).value("title").toString(), "Mine");

  // Renaming to another's name is refused; to its own is fine.
  EXPECT_FALSE(settings->renameTo("Other"));
  EXPECT_EQ(dialogTitles(), std::vector<QString>{ui::Strings::ids("IDS_LBL_QUICK_SETTING_ALREADY_CREATED")});
  closeDialogs();
  // The check for duplicates leaves out the function itself; otherwise confirming the dialog
  // without a change would be refused.
  EXPECT_TRUE(settings->renameTo("Mine"));
  // The entered name is taken as typed, spaces and all.
  for (const QString& typed : {QStringLiteral(" Mine "), QStringLiteral("  ")}) {
    EXPECT_TRUE(settings->renameTo(typed)) << typed.toStdString();
    EXPECT_EQ(item->name, typed.toStdString());
  }
  EXPECT_TRUE(settings->renameTo("Renamed"));

  // A switch, then the repeat choice: nothing written while the choice screen covers it.
  settings->settingCellDidChangeSwitchOn(*settings->indexPathFromSettingRow(S::SettingRowShuffle), true);
  settings->didSelectRow(*settings->indexPathFromSettingRow(S::SettingRowRepeat));
  settle();
  auto* choice = dynamic_cast<OvQuickSettingItemSelectViewController*>(top()->contentVC());
  ASSERT_NE(choice, nullptr);
  EXPECT_EQ(choice->settingType(), OvQuickSettingItemSelectViewController::SettingTypeRepeatMode);
  choice->didSelectRow({0, 1});
  EXPECT_EQ(item->repeatMode, 1u);
  EXPECT_EQ(storedInt("shuffleEnable", item->qfID), 0);
  // Leaves the choice screen only. The settings are on top again and still unsaved, so repeatMode
  // reads 1 in memory and 0 in the database.
  stack->pop(false);
  settle();
  EXPECT_EQ(storedInt("repeatMode", item->qfID), 0);
  // Going back to the list writes the function whole.
  stack->pop(false);
  settle();
  EXPECT_EQ(storedInt("shuffleEnable", item->qfID), 1);
  EXPECT_EQ(storedInt("repeatMode", item->qfID), 1);
  EXPECT_EQ(database->executeSelectCount("SELECT count(*) FROM tblQuickFunction WHERE name = 'Renamed'"), 1);
  // Writing the function whole must neither lose its one song nor add it a second time.
  EXPECT_EQ(database->executeSelectCount("SELECT count(*) FROM tblQFSong WHERE qf_id = " + std::to_string(item->qfID)), 1);
  (void)other;
}

TEST_F(QuickScreens, TheNameAndPlaceRowsGrowWithTheirTextAndTheChoicesAreSmall) {
  // Built by hand because `stored` records a single path step, and this test needs a place long
  // enough to wrap over several lines.
  auto item = std::make_shared<OvQuickFunctionItem>("Short");
  item->startEdit();
  item->addDisplayPath("Library");
  item->addDisplayPath("Albums");
  for (const char* step : {"A Collection Of Songs Recorded Live In Several Cities Over Many Years",
                           "The Second Disc Of That Collection, Remastered From The Original Tapes",
                           "Its Booklet's Third Part, With The Songs Sung At The Late Concert On The Last Night"})
    item->addDisplayPath(step);
  item->addLocation(ViewTypeLibraryView, ViewTypeAlbumList, nullptr, 1);
  item->finishEdit();
  ASSERT_TRUE(manager.addNewItem(item));
  list->showQuickSetting(item);
  settle();
  auto* settings = dynamic_cast<OvQuickFunctionSettingViewController*>(top()->contentVC());
  ASSERT_NE(settings, nullptr);
  using S = OvQuickFunctionSettingViewController;
  // Looks the row up by its kind, so the checks do not depend on the section it stands in. The
  // kind must be present for the current action, since the result is dereferenced.
  auto heightOf = [&](int64_t settingRow) { return settings->tableView()->heightOf(*settings->indexPathFromSettingRow(settingRow)); };
  // A short name keeps the 71 minimum; the long place grows past it to show every line; the
  // other rows are one line.
  EXPECT_EQ(heightOf(S::SettingRowName), 71);
  EXPECT_GT(heightOf(S::SettingRowLocation), 71);
  EXPECT_EQ(heightOf(S::SettingRowAction), 47);
  EXPECT_EQ(heightOf(S::SettingRowQuickHolder), 47);
  // The whole place fits its row at the list's width.
  const QVariantMap place = settings->cellMap(*settings->indexPathFromSettingRow(S::SettingRowLocation));
  const int width = settings->tableView()->view()->viewport()->width();
  const QFont font = settings->tableView()->view()->font();
  // Only the width of this rectangle is used: it is the room the row really leaves for its title,
  // and the text is wrapped to it below.
  const QRectF room = settingsui::SettingCellRenderer::titleRect(QRect(0, 0, width, 47), place, font);
  // The height of 100000 is there so that the bounds are not limited vertically; the result is the
  // full height of the wrapped text.
  const QRect needed = QFontMetrics(font).boundingRect(QRect(0, 0, int(room.width()), 100000),
                                                       Qt::AlignLeft | Qt::TextWordWrap, place.value("title").toString());
  EXPECT_GE(heightOf(S::SettingRowLocation), needed.height());
  // Renamed long, the name row grows too.
  settings->editingItem()->name =
      "A name long enough to need several lines in the list: the songs of a whole evening, with the quiet ones first "
      "and the louder ones after them, for the drive home after a long day at work, and then some more for the night";
  settings->buildDataSource();
  settle();
  EXPECT_GT(heightOf(S::SettingRowName), 71);

  // The choice rows' titles are in the 13-point system font.
  settings->didSelectRow(*settings->indexPathFromSettingRow(S::SettingRowAction));
  settle();
  auto* choice = dynamic_cast<OvQuickSettingItemSelectViewController*>(top()->contentVC());
  ASSERT_NE(choice, nullptr);
  QImage image(300, 44, QImage::Format_ARGB32);
  image.fill(Qt::white);
  QPainter painter(&image);
  // The painter starts with the list's font, so a renderer that did not set its own would paint at
  // the wrong width and be caught below.
  painter.setFont(choice->tableView()->view()->font());
  choice->tableView()->renderer(choice->cellKind({0, 0})).paint(painter, image.rect(), choice->cellData({0, 0}), {});
  painter.end();
  // The painted title is exactly as wide as the 13-point font sets it, not as the list's font does.
  int left = image.width(), right = -1;
  for (int y = 0; y < image.height() - 1; ++y)
    for (int x = 0; x < image.width() - 60; ++x)
      if (image.pixelColor(x, y).lightness() < 128) left = std::min(left, x), right = std::max(right, x);
  const QString title = choice->cellData({0, 0}).toMap().value("title").toString();
  const int expected = QFontMetrics(ui::Fonts::system(13)).boundingRect(title).width();
  EXPECT_NEAR(right - left + 1, expected, 2);
  // Guards the check above: the list's font must give a width more than 3 pixels away, so a title
  // painted in it could not pass within the tolerance of 2.
  EXPECT_GT(std::abs(QFontMetrics(choice->tableView()->view()->font()).boundingRect(title).width() - expected), 3);
}

TEST_F(QuickScreens, ThePlayingActionsNeedSongs) {
  const ItemPtr empty = stored("Empty", QuickFunctionActionTypeOpen, {});
  // The choice screen takes the function it changes from the manager's editing item, so this is
  // set before the screen is asked anything.
  manager.setEditingItem(empty);
  OvQuickSettingItemSelectViewController action(OvQuickSettingItemSelectViewController::SettingTypeAction);
  EXPECT_TRUE(action.enabledOfSetting(0));
  EXPECT_FALSE(action.enabledOfSetting(1));
  EXPECT_FALSE(action.enabledOfSetting(2));
  // Selecting a disabled row must change nothing, so the refusal lies in selectRow itself and not
  // only in how the row looks.
  action.selectRow(2);
  EXPECT_EQ(empty->actionType, QuickFunctionActionTypeOpen);
  EXPECT_TRUE(action.selectOfSetting(0));
  const ItemPtr withSongs = stored("Songs", QuickFunctionActionTypeOpen, {"/x"});
  manager.setEditingItem(withSongs);
  action.selectRow(2);
  EXPECT_EQ(withSongs->actionType, QuickFunctionActionTypePlayNext);
  EXPECT_FALSE(withSongs->hasQuickHolder());
}

TEST(QuickTiles, GridGeometryAndTiles) {
  using namespace screens::quicktiles;
  // `count` is the number of functions; the settings tile adds one. Side margins and gaps are 16,
  // so width 375 leaves 343 and two tiles share 343 - 16 = 327, rounded down to 163 each. At 767
  // pixels 735 are left, one short of four tiles, and three get (735 - 32) / 3 = 234. From two
  // functions up, the heights 188, 292 and 396 for one to three lines grow by 104, a tile and a
  // gap; none or one takes 172.
  struct Case {
    size_t count;
    int width;
    bool pad;
    int perLine, height;
    QSize tile;
  };
  const Case cases[] = {
      {0, 375, false, 2, 172, {163, 88}},   // the empty tile and the settings tile, half each
      {1, 375, false, 2, 172, {163, 88}},
      {3, 375, false, 2, 292, {163, 88}},   // four tiles on two lines
      {3, 768, true, 4, 188, {172, 88}},    // 4 x 172 + 3 x 16 = 736 fits exactly
      {7, 767, true, 3, 396, {234, 88}},    // one pixel less: three a line
      {2, 10, false, 1, 396, {0, 88}},      // never fewer than one a line
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.count) + " at " + std::to_string(c.width));
    const int min = cellMinWidth(c.pad);
    EXPECT_EQ(numberOfCellsPerLine(c.width, min), c.perLine);
    EXPECT_EQ(cellHeight(c.count, c.width, min), c.height);
    EXPECT_EQ(tileSize(c.count, c.width, min), c.tile);
  }
}

TEST_F(QuickScreens, TheHomeRowShowsTheEmptyTileAndItsSettingsTileOpensTheList) {
  int opened = 0;
  screens::OvQuickFunctionTableViewCell empty([&] { ++opened; });
  empty.resize(375, 172);
  empty.show();
  ui::settle();
  EXPECT_TRUE(empty.itemTiles().empty());
  EXPECT_FALSE(empty.emptyLabel()->isHidden());
  // The same numbers as the grid: the left margin of 16 and a tile of 163 by 88. The settings tile
  // then starts after one more gap, at 195.
  EXPECT_EQ(empty.emptyLabel()->geometry(), QRect(16, 24, 163, 88));
  EXPECT_EQ(empty.settingButton()->geometry().left(), 16 + 163 + 16);
  empty.settingButton()->click();
  EXPECT_EQ(opened, 1);
  stored("One", QuickFunctionActionTypeOpen, {});
  // The function was stored after the row was built; reloading reads the store again and swaps the
  // empty label for a tile.
  empty.reload();
  ASSERT_EQ(empty.itemTiles().size(), 1u);
  EXPECT_TRUE(empty.emptyLabel()->isHidden());
  // A function's tile shows its name and icon, nothing more on hover.
  EXPECT_TRUE(empty.itemTiles()[0]->toolTip().isEmpty());
}

// The settings tile: a 1-point white border; held down, drawn at 0.6 until let go, then it acts.
TEST_F(QuickScreens, TheSettingsTileHasAWhiteBorderAndDimsWhileHeld) {
  int opened = 0;
  screens::OvQuickFunctionTableViewCell row([&] { ++opened; });
  row.resize(375, 172);
  row.show();
  ui::settle();
  QPushButton* button = row.settingButton();
  QImage image(button->size(), QImage::Format_ARGB32);
  // Black behind the button lets the white border stand out, and lets the pixel two below the edge
  // show that nothing is painted there.
  image.fill(Qt::black);
  button->render(&image);
  // Sampled at the middle of the top edge, away from the corners.
  const QColor top = image.pixelColor(button->width() / 2, 0);
  EXPECT_GT(top.red(), 230) << top.name().toStdString();
  EXPECT_GT(top.blue(), 230) << top.name().toStdString();
  EXPECT_EQ(image.pixelColor(button->width() / 2, 2), QColor(Qt::black)) << "the border is one point wide";

  // A button without an effect counts as fully opaque, so the release check accepts both removing
  // the effect and setting it back to 1.
  auto opacity = [&] {
    auto* effect = qobject_cast<QGraphicsOpacityEffect*>(button->graphicsEffect());
    return effect ? effect->opacity() : 1.0;
  };
  const QPointF inside(button->width() / 2.0, button->height() / 2.0);
  auto mouse = [&](QEvent::Type type, QPointF at) {
    // The event names the left button as its cause, but on release the set of buttons still held
    // is empty, as Qt reports it. sendEvent delivers at once, so the results can be checked
    // without settling.
    QMouseEvent event(type, at, button->mapToGlobal(at), Qt::LeftButton,
                      type == QEvent::MouseButtonRelease ? Qt::NoButton : Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(button, &event);
  };
  struct Case {
    const char* name;
    QPointF releasedAt;
    int opens;
  } cases[] = {{"let go on the tile", inside, 1}, {"let go off the tile", QPointF(-40, -40), 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    opened = 0;
    mouse(QEvent::MouseButtonPress, inside);
    EXPECT_DOUBLE_EQ(opacity(), 0.6);
    EXPECT_EQ(opened, 0);
    // The move comes before the release so that the button learns the pointer has left it. Letting
    // go at (-40, -40) must restore the opacity without opening the list.
    mouse(QEvent::MouseMove, c.releasedAt);
    mouse(QEvent::MouseButtonRelease, c.releasedAt);
    EXPECT_DOUBLE_EQ(opacity(), 1.0);
    EXPECT_EQ(opened, c.opens);
  }
}

// The switch stands under the name caption and the chosen function under the action caption.
TEST_F(QuickScreens, QuickPlayCaptionsAreTheNameAndTheAction) {
  OvQuickPlayManager quick(*controller.manager);
  OvQuickPlaySettingViewController screen(&quick);
  screen.resize(375, 600);
  screen.loadViewIfNeeded();
  ASSERT_EQ(screen.numberOfSections(), 2);
  for (const auto& [language, name, action] : {std::tuple{"en", "Name", "Action"}, std::tuple{"ja", "名前", "動作"}}) {
    SCOPED_TRACE(language);
    // The same screen is asked again after each change of language, so a title kept from the first
    // pass would fail the second.
    platform::setPreferredLanguage(language);
    EXPECT_EQ(screen.headerTitle(0), QString::fromUtf8(name));
    EXPECT_EQ(screen.headerTitle(1), QString::fromUtf8(action));
  }
  platform::setPreferredLanguage("");
}

TEST_F(QuickScreens, QuickPlaySettingsStoreTheSwitchAndTheChosenType) {
  OvQuickPlayManager quick(*controller.manager);
  OvQuickPlaySettingViewController screen(&quick);
  screen.resize(375, 600);
  screen.loadViewIfNeeded();
  EXPECT_FALSE(screen.cellMap({0, 0}).value("switchOn").toBool());
  screen.settingCellDidChangeSwitchOn({0, 0}, true);
  EXPECT_TRUE(quick.quickPlayEnabled());
  // No type has been chosen yet, so this is the title shown by default once the switch is on.
  EXPECT_EQ(screen.cellMap({1, 0}).value("itemTitle").toString(), ui::Strings::ids("IDS_LBL_QUICK_PLAY_PRESET_EQ"));
  screen.didSelectRow({1, 0});
  auto chooser = screen.typeChooser();
  ASSERT_NE(chooser, nullptr);
  ASSERT_EQ(chooser->buttonTitles().size(), 11);
  // -1 means that no button stands for cancel, so each of the eleven titles is a real choice.
  EXPECT_EQ(chooser->cancelButtonIndex(), -1);
  // Answers the chooser directly by index. The choice must reach the manager, and the row must
  // show the new type's title without the screen being opened again.
  chooser->clickedButtonAtIndex(9);
  EXPECT_EQ(quick.currentQuickPlayType(), OvQuickPlayTypeDoPSW);
  EXPECT_EQ(screen.cellMap({1, 0}).value("itemTitle").toString(), ui::Strings::ids("IDS_LBL_QUICK_PLAY_DOP"));
}

}  // namespace
