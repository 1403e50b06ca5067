// The base list screen beyond its table: the quick function a button runs on the shown list,
// a quick-function location recorded while screens are pushed (and undone by going back), the
// second column of a split view, the wide layout's container, and the bottom inset that lets
// the option rows leave a short list and keeps the last row above the mini player.
#include <gtest/gtest.h>

#include <QLabel>
#include <QScrollBar>

#include "extras/quick/QuickFunctionNotifications.h"
#include "fakes/ManualScheduler.h"
#include "playback/control/ControllerTestSupport.h"
#include "shell/FormFactor.h"
#include "shell/ShellTestSupport.h"
#include "shell/container/IPadListContainerViewController.h"
#include "shell/container/PlayerPanel.h"
#include "shell/container/ListContainerViewController.h"
#include "shell/container/TabContentsNavigationController.h"
#include "shell/content/ViewTypeFactory.h"
#include "shell/frame/SplitViewController.h"
#include "shell/list/ListTestSupport.h"
#include "shell/list/OvTableViewController.h"
#include "shell/quick/QuickFunctionStore.h"
#include "ui/dialogs/DialogBaseView.h"
#include "ui/dialogs/OKCancelDialogView.h"
#include "ui/stores/Strings.h"
#include "ui/table/TableView.h"

using listtest::SectionedQuery;
using shell::OvTableViewController;

namespace {

// A list over a fixed query whose rows play the list.
class Songs : public OvTableViewController {
 public:
  // The list takes over the query and hands it out once. Tests can still reach the list
  // afterwards, but not the query they passed in.
  explicit Songs(std::unique_ptr<SectionedQuery> query) : next_(std::move(query)) {}
  std::unique_ptr<BaseMediaQuery> createMediaQuery() override {
    // Moving out leaves next_ null, so a second call falls through to an empty query. A test that
    // makes the list build its query again would therefore see no rows, not the original letters.
    if (next_) return std::move(next_);
    return std::make_unique<SectionedQuery>();
  }

 private:
  std::unique_ptr<SectionedQuery> next_;
};

struct MusicViewRecorder : shell::TabContentsNavigationControllerDelegate {
  int shown = 0;
  void tabContentsNavigationControllerShowMusicView(shell::TabContentsNavigationController&) override { ++shown; }
};

// Records the quick functions that were asked to open their location.
struct OpenLocationRecorder {
  std::vector<std::shared_ptr<shell::QuickFunction>> opened;
  // The callback captures this, so a recorder must stay where it was constructed; a copied or
  // moved one would still write into the old object's vector. Being declared after opened, the
  // token is also destroyed before it.
  platform::ObserverToken token = platform::NotificationCenter::defaultCenter().addObserver(
      OvQuickFunctionOpenLocationNotification, nullptr, [this](const platform::Notification& n) {
        // A notification without the item key is recorded as nullptr, so it still counts as a
        // request. The any_cast needs the stored type to be exactly shared_ptr<QuickFunction>; a
        // pointer to a derived type would throw.
        auto it = n.userObjects.find(OvQuickFunctionItemKey);
        opened.push_back(it == n.userObjects.end() ? nullptr
                                                   : std::any_cast<std::shared_ptr<shell::QuickFunction>>(it->second));
      });
};

// The parameter type does real work: callers pass shared_ptr<InMemoryQuickFunction>, which is
// converted to the base pointer here. Without that conversion the payload would hold the derived
// pointer type and the any_cast on the receiving side would fail.
void postAction(const std::shared_ptr<shell::QuickFunction>& item) {
  platform::NotificationCenter::defaultCenter().post(OvQuickFunctionActionNotification, nullptr, {},
                                                     {{OvQuickFunctionItemKey, item}});
}

// Gives each test a play manager, quick-function store, hand-moved main clock and dialog host by
// installing them as process-wide services, and takes them out again afterwards. A test normally
// shows a list, triggers something, calls settle() and then inspects the screens, the store or the
// recorded engine calls. Time moves only when a test advances the clock, so delayed work can be
// checked on both sides of its deadline.
class ListNavigation : public testing::Test {
 protected:
  ListNavigation() {
    shell::installListPlayManager(controller.manager.get());
    shell::QuickFunctionStore::install(&store);
    ui::Scheduler::setMain(&clock);
    host.resize(360, 640);
    DialogBaseView::setHostWindow(&host);
  }
  // The order matters. The screens go first, while the manager, store and clock they may use are
  // still installed, and settling then runs the work their removal queued. Dialogs are deleted
  // while their host still exists, and the globals are cleared last. Resetting the pad flag here
  // covers tests that set it and then leave early through a failed ASSERT.
  ~ListNavigation() override {
    stack.reset();
    settle();
    shelltest::drain();
    for (auto* d : host.findChildren<DialogBaseView*>()) delete d;
    DialogBaseView::setHostWindow(nullptr);
    ui::Scheduler::setMain(nullptr);
    shell::QuickFunctionStore::install(nullptr);
    shell::installListPlayManager(nullptr);
    shell::setPad(false);
  }

  // Runs what is queued, including the list's zero-delay calls on the hand-moved clock.
  void settle() {
    // Draining events can schedule a zero-delay call, and running that call can queue more events,
    // so the two steps alternate. Four rounds cover short chains; a longer one would be left
    // unfinished. Advancing by zero keeps the time where it is, so a call due in 100 ms stays
    // pending.
    for (int i = 0; i < 4; ++i) {
      shelltest::drain();
      clock.advance(std::chrono::milliseconds(0));
    }
  }

  // Shows `list` at the root of a tab stack.
  OvTableViewController* show(OvTableViewController* list, int height = 600) {
    // The new stack is fully built before the assignment destroys the previous one. Pointers to
    // screens of an earlier show() must not be used after this.
    stack = std::make_unique<shell::TabContentsNavigationController>(list);
    stack->setDelegate(&musicView);
    stack->resize(360, height);
    stack->show();
    // The appearance calls are made by hand because lists react to them: one that has been told it
    // disappeared no longer answers quick functions.
    stack->beginAppearanceTransition(true, false);
    stack->endAppearanceTransition();
    settle();
    return list;
  }
  OvTableViewController* showSongs(int sections = 3, int perSection = 4, int64_t vcMode = VCModeNormal) {
    // The defaults give three sections of four songs, twelve in all. Mode and device are set
    // before the list is shown, so they already hold when it first appears.
    auto* list = new Songs(SectionedQuery::letters(sections, perSection));
    list->setVcMode(vcMode);
    list->setDeviceType(1);
    return show(list);
  }

  // Settles first so that dialogs opened from queued work are included. It reports every OK/Cancel
  // dialog still under the host, including those of earlier steps, so a test that checks several
  // outcomes must delete the old ones in between.
  std::vector<QString> dialogTitles() {
    settle();
    std::vector<QString> titles;
    for (auto* d : host.findChildren<OKCancelDialogView*>()) titles.push_back(d->oTitleLbl()->text());
    return titles;
  }

  // Members are destroyed in reverse order, so the controller, declared first, outlives the clock,
  // the host and the stack. Keep the stack after the objects it refers to, such as musicView, its
  // delegate.
  controltest::Controller controller;
  listtest::AlertRecorder alerts;
  shell::InMemoryQuickFunctionStore store;
  ManualScheduler clock;
  QWidget host;
  MusicViewRecorder musicView;
  std::unique_ptr<shell::TabContentsNavigationController> stack;
};

TEST_F(ListNavigation, PlayingQuickFunctionAppliesItsSwitchesPlaysItsSongsThenOpensItsLocation) {
  showSongs();
  auto x = controltest::song("x.flac");
  ASSERT_TRUE(controller->playWithMode(MusicPlayModeNormal, MusicRepeatModeNone, {x}, x));
  // Forgets the calls made while x.flac was started, so the "stop" looked for below can come only
  // from the quick function.
  controller.engine->calls.clear();
  auto quick = std::make_shared<shell::InMemoryQuickFunction>();
  quick->type = shell::QuickFunction::ActionPlay;
  quick->songs = {controltest::song("a.flac"), controltest::song("b.flac")};
  // Repeat value 2 is expected to arrive as MusicRepeatModeAll. Playback was started above with
  // MusicRepeatModeNone, so the change is visible.
  quick->repeat = 2;
  quick->equalizer = true;
  OpenLocationRecorder opens;

  postAction(quick);
  // Stopped and rewound before the new list opens.
  const auto& calls = controller.engine->calls;
  const auto stop = std::find(calls.begin(), calls.end(), "stop");
  ASSERT_NE(stop, calls.end());
  // At least two calls must follow "stop" before they are read. The expected run is "stop", "seek
  // 0", "open a.flac", with nothing in between.
  ASSERT_LT(stop + 2, calls.end());
  EXPECT_EQ(*(stop + 1), "seek 0");
  EXPECT_EQ(*(stop + 2), "open " + controltest::documentsURL("a.flac"));
  EXPECT_EQ(controller->playingMediaItems(), quick->songs);
  EXPECT_EQ(controller->selectedMediaItem(), quick->songs[0]);
  EXPECT_EQ(controller->repeatMode(), MusicRepeatModeAll);  // the function's switch, not the saved mode
  EXPECT_TRUE(controller->equalizerOn());
  EXPECT_EQ(musicView.shown, 1);
  // The location opens a tenth of a second later, with the same quick function.
  clock.advance(std::chrono::milliseconds(99));
  EXPECT_TRUE(opens.opened.empty());
  clock.advance(std::chrono::milliseconds(1));
  ASSERT_EQ(opens.opened.size(), 1u);
  // Compares pointers, so the request must carry the very object that was posted, not an equal
  // copy.
  EXPECT_EQ(opens.opened[0], quick);
  EXPECT_TRUE(alerts.messages.empty());
}

TEST_F(ListNavigation, QuickFunctionOutcomes) {
  showSongs();
  struct Case {
    const char* name;
    int64_t type;
    std::vector<std::string> songs;  // "" : a song whose file is gone
    bool queued;                     // something plays before
    const char* dialog;              // nullptr: none
    std::vector<std::string> queue;  // the play list afterwards
    size_t opensAtOnce;
  };
  // Where a dialog is expected, the queue must be unchanged unless the songs were really added.
  // With x playing and y behind it, adding a, b and c next gives x, a, b, c, y: the new songs keep
  // their order and go between the two. An empty song list and a song whose file is gone lead to
  // the same dialog.
  const Case cases[] = {
      {"open location", 0, {"a"}, true, nullptr, {"x", "y"}, 1},
      {"play, songs gone", 1, {""}, true, "IDS_LBL_HOME_QUICK_DELET_MUSIC", {"x", "y"}, 0},
      {"play next, songs gone", 2, {}, true, "IDS_LBL_HOME_QUICK_DELET_MUSIC", {"x", "y"}, 0},
      {"play next, nothing queued", 2, {"a"}, false, "IDS_LBL_HOME_QUICK_NOT_ADD_NEXTPLAY", {}, 0},
      {"play next behind the playing song", 2, {"a", "b", "c"}, true, "IDS_LBL_QUICK_SETTING_MESSAGE_NEXTPLAY",
       {"x", "a", "b", "c", "y"}, 0},
      {"unknown type", 7, {"a"}, true, nullptr, {"x", "y"}, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Starts every row from an empty play list, so the queued rows begin with exactly x, y and the
    // "nothing queued" row really has nothing to play next to.
    controller->clearPlaylist();
    if (c.queued) {
      auto x = controltest::song("x"), y = controltest::song("y");
      ASSERT_TRUE(controller->playWithMode(MusicPlayModeNormal, MusicRepeatModeNone, {x, y}, x));
    }
    // Cleared after the setup playback, so the later search for "stop" sees just what the quick
    // function caused.
    controller.engine->calls.clear();
    // dialogTitles() collects whatever is under the host, so a dialog left from the previous row
    // would appear in this row's result.
    for (auto* d : host.findChildren<DialogBaseView*>()) delete d;
    auto quick = std::make_shared<shell::InMemoryQuickFunction>();
    quick->type = c.type;
    for (const auto& name : c.songs) quick->songs.push_back(name.empty() ? controltest::urlItem("") : controltest::song(name));
    OpenLocationRecorder opens;

    postAction(quick);
    const auto titles = dialogTitles();
    if (c.dialog)
      EXPECT_EQ(titles, std::vector<QString>{ui::Strings::ids(c.dialog)});
    else
      EXPECT_TRUE(titles.empty());
    std::vector<std::string> queue;
    for (const auto& item : controller->playingMediaItems()) queue.push_back(*item->title());
    EXPECT_EQ(queue, c.queue);
    EXPECT_TRUE(std::find(controller.engine->calls.begin(), controller.engine->calls.end(), "stop") ==
                controller.engine->calls.end())
        << "the playing songs are left alone";
    EXPECT_EQ(opens.opened.size(), c.opensAtOnce);
    // A successful play opens its location after a delay, so the count is checked once with no
    // time passed and again a second later. Rows expecting 0 must not open anything late either.
    clock.advance(std::chrono::seconds(1));
    EXPECT_EQ(opens.opened.size(), c.opensAtOnce);
  }
  // A notification without a quick function does nothing.
  platform::NotificationCenter::defaultCenter().post(OvQuickFunctionActionNotification);
  // The last table row shows no dialog, so an empty result here speaks for the bare notification
  // alone.
  EXPECT_TRUE(dialogTitles().empty());
}

TEST_F(ListNavigation, TheOpenLocationRequestCarriesTheStepsTheTabsOpen) {
  // The type is left at its default, and the test relies on that being one that opens its
  // location.
  auto quick = std::make_shared<shell::InMemoryQuickFunction>();
  quick->addLocation(ViewTypeLibraryView, ViewTypeAlbumList, nullptr, 1);
  quick->addLocation(ViewTypeAlbumList, ViewTypeAlbumMusicList, listtest::item("album"), 1);
  // Stays unset until a request arrives, which separates "no request was posted" from "a request
  // with no steps".
  std::optional<std::vector<shell::QuickLocationStep>> steps;
  auto token = platform::NotificationCenter::defaultCenter().addObserver(
      OvQuickFunctionOpenLocationNotification, nullptr,
      [&](const platform::Notification& n) { steps = shell::ShellServices::current().quickLocationSteps(n); });
  showSongs();
  postAction(quick);
  ASSERT_TRUE(steps);
  ASSERT_EQ(steps->size(), 2u);
  EXPECT_EQ((*steps)[1].viewType, ViewTypeAlbumList);
  EXPECT_EQ((*steps)[1].nextViewType, ViewTypeAlbumMusicList);
  EXPECT_EQ((*steps)[1].mediaItem, quick->locations[1].mediaItem);
  // A notification with no attached quick function must yield no steps at all rather than an empty
  // list.
  platform::Notification bare;
  EXPECT_FALSE(shell::ShellServices::current().quickLocationSteps(bare));
}

TEST_F(ListNavigation, OnlyTheShownListOutsideThePickersRunsQuickFunctions) {
  auto quick = std::make_shared<shell::InMemoryQuickFunction>();
  OpenLocationRecorder opens;
  // Both picker modes are shown and posted to in turn, with one recorder across them, so a single
  // answer from either would fail the check after the loop.
  for (int64_t mode : {VCModeAddSong, VCModeQuickLocation}) {
    showSongs(3, 4, mode);
    postAction(quick);
  }
  EXPECT_TRUE(opens.opened.empty());
  OvTableViewController* list = showSongs(3, 4, VCModeAlarmSong);
  postAction(quick);
  EXPECT_EQ(opens.opened.size(), 1u);
  // Tells the list it is disappearing without removing it from the stack. The count staying at 1
  // therefore depends on the appearance state, not on the list being destroyed.
  list->beginAppearanceTransition(false, false);
  list->endAppearanceTransition();
  postAction(quick);
  EXPECT_EQ(opens.opened.size(), 1u) << "a list that went away no longer answers";
}

TEST_F(ListNavigation, PushesRecordTheQuickFunctionLocationAndGoingBackUndoesIt) {
  // Replaces the real screens for these two types with small fixed lists, so the pushes below need
  // no real library. The empty makers set at the end of the test take the replacements out again.
  for (int64_t t : {ViewTypeAlbumList, ViewTypeAlbumMusicList})
    shell::overrideContentScreenMaker(t, [] { return new Songs(SectionedQuery::letters(2, 2)); });
  auto editing = std::make_shared<shell::InMemoryQuickFunction>();
  // The store and the test share one object, so the steps recorded during pushes can be read
  // through the local pointer.
  store.editing = editing;
  auto* root = new Songs(SectionedQuery::letters(2, 2));
  root->setViewType(ViewTypeLibraryView);
  root->setVcMode(VCModeQuickLocation);
  root->setDeviceType(1);
  show(root);

  auto album = listtest::item("album");
  // This overload names the next screen type outright. The one used on the album list below takes
  // just a title and an item, and the list works out the next type from its own: ViewTypeAlbumList
  // leads to ViewTypeAlbumMusicList.
  root->pushListContainerVCWithFilter(nullptr, "Albums", ViewTypeAlbumList, 1, nullptr, false, false);
  settle();
  auto* albums = qobject_cast<shell::ListContainerViewController*>(stack->topScreen());
  ASSERT_NE(albums, nullptr);
  EXPECT_EQ(albums->vcMode(), VCModeQuickLocation) << "the mode carries down";
  // The top of the stack is a container; the list that makes the next push is the content inside
  // it.
  auto* albumList = qobject_cast<OvTableViewController*>(albums->contentVC());
  ASSERT_NE(albumList, nullptr);
  albumList->pushListContainerVCWithFilter(nullptr, "Night", album, false);
  settle();
  ASSERT_EQ(stack->count(), 3u);

  // Titles and steps are recorded side by side, one of each per push. A step pairs the screen left
  // with the screen opened, so two pushes give library to albums, then albums to songs.
  EXPECT_EQ(editing->displayPath, (std::vector<std::string>{"Albums", "Night"}));
  ASSERT_EQ(editing->locations.size(), 2u);
  EXPECT_EQ(editing->locations[0].viewType, ViewTypeLibraryView);
  EXPECT_EQ(editing->locations[0].nextViewType, ViewTypeAlbumList);
  EXPECT_FALSE(editing->locations[0].hasMediaItem);
  EXPECT_EQ(editing->locations[0].deviceID, 1);
  EXPECT_EQ(editing->locations[1].viewType, ViewTypeAlbumList);
  EXPECT_EQ(editing->locations[1].nextViewType, ViewTypeAlbumMusicList);
  EXPECT_EQ(editing->locations[1].mediaItem, album);

  // Covered by the pushed screen the album list stayed; popping each screen undoes its step.
  stack->pop(false);
  settle();
  EXPECT_EQ(editing->displayPath, std::vector<std::string>{"Albums"});
  ASSERT_EQ(editing->locations.size(), 1u);
  EXPECT_EQ(editing->locations[0].nextViewType, ViewTypeAlbumList);
  stack->pop(false);
  settle();
  EXPECT_TRUE(editing->locations.empty());

  // Outside the recording mode nothing is recorded.
  root->setVcMode(VCModeNormal);
  root->pushListContainerVCWithFilter(nullptr, "Albums", ViewTypeAlbumList, 1, nullptr, false, false);
  settle();
  // Also shows that the second pop removed "Albums" from the path, since the check after that pop
  // looked at the locations alone.
  EXPECT_TRUE(editing->displayPath.empty());
  for (int64_t t : {ViewTypeAlbumList, ViewTypeAlbumMusicList}) shell::overrideContentScreenMaker(t, {});
}

TEST_F(ListNavigation, CompletingTheLocationAddsTheEditedFunctionOnce) {
  auto editing = std::make_shared<shell::InMemoryQuickFunction>();
  store.editing = editing;
  store.finishLocationEditQuickFunction();
  // Finishing clears the edited item, so it has to be set again. The second finish gets the same
  // object, and the count staying at 1 shows that it is not added twice.
  store.editing = editing;
  store.finishLocationEditQuickFunction();
  EXPECT_EQ(store.items.size(), 1u);
  EXPECT_EQ(store.editingItem(), nullptr);
  store.finishLocationEditQuickFunction();  // nothing under edit
  EXPECT_EQ(store.items.size(), 1u);
}

TEST_F(ListNavigation, SwitchShowsTheNewScreenAsTheSplitViewsSecondColumnOnly) {
  // Outside a split view nothing is built or shown.
  OvTableViewController* list = showSongs();
  list->switchDetailVCWithFilter(nullptr, "Albums", ViewTypeAlbumList, 1, nullptr, false, false);
  settle();
  EXPECT_EQ(stack->count(), 1u);

  auto* primaryList = new Songs(SectionedQuery::letters(2, 2));
  primaryList->setDeviceType(1);
  auto* primary = new shell::RotateNavigationController(primaryList);
  auto* secondary = new shell::RotateNavigationController(new Songs(SectionedQuery::letters(1, 1)));
  // Set before the split view is built and shown, so it starts out with two columns.
  shell::setPad(true);  // the two columns of the wide layout
  shell::SplitViewController split(primary, secondary);
  split.resize(900, 600);
  split.show();
  split.beginAppearanceTransition(true, false);
  split.endAppearanceTransition();
  settle();
  // Watches the original second column. The raw pointer is reassigned at the end of each pass,
  // while a QPointer turns null when its object is deleted.
  QPointer<shell::RotateNavigationController> old(secondary);

  for (bool pad : {false, true}) {
    SCOPED_TRACE(pad ? "wide container" : "phone container");
    auto album = listtest::item("album");
    // The last argument picks the wide container and the one before it asks for the shuffle row.
    // The pad flag is on in both passes, so the argument alone decides the container type here.
    primaryList->switchDetailVCWithFilter(nullptr, "Night", ViewTypeAlbumMusicList, 1, album, true, pad);
    settle();
    EXPECT_EQ(split.primary(), primary);
    ASSERT_NE(split.secondary(), nullptr);
    EXPECT_NE(split.secondary(), secondary);
    auto* container = qobject_cast<shell::ListContainerViewController*>(split.secondary()->topScreen());
    ASSERT_NE(container, nullptr);
    EXPECT_EQ(qobject_cast<shell::IPadListContainerViewController*>(container) != nullptr, pad);
    EXPECT_EQ(container->viewType(), ViewTypeAlbumMusicList);
    EXPECT_EQ(container->headerTitle(), "Night");
    EXPECT_EQ(container->mediaItem(), album);
    EXPECT_TRUE(container->showSuffleCell());
    EXPECT_TRUE(container->isVisibleScreen());
    // Remembers the column just shown, so the next pass checks that it was replaced in turn.
    secondary = qobject_cast<shell::RotateNavigationController*>(split.secondary());
  }
  EXPECT_TRUE(old.isNull()) << "the replaced column is deleted";
}

TEST_F(ListNavigation, WideLayoutOpensTheWideContainerExceptForTheImportedSongEditor) {
  OvTableViewController* list = showSongs();
  list->setViewType(ViewTypeAlbumList);
  // Switched on after the list is already showing: the container type is chosen at each push, not
  // when the list was made.
  shell::setPad(true);
  list->pushListContainerVCWithFilter(nullptr, "Night", nullptr, false);
  settle();
  auto* wide = qobject_cast<shell::IPadListContainerViewController*>(stack->topScreen());
  ASSERT_NE(wide, nullptr);
  EXPECT_EQ(wide->viewType(), ViewTypeAlbumMusicList);
  // The panel area stays out of the way until a panel is docked, then sits beside the list.
  EXPECT_TRUE(wide->playerPanelArea()->isHidden());
  auto* panel = new shell::PlayerPanel;
  wide->setPlayerPanel(panel);
  settle();
  EXPECT_TRUE(panel->isVisible());
  // QRect::right() is the last pixel column inside the rectangle. A content area covering columns
  // 0 to 199 with the panel starting at 200 passes.
  EXPECT_GE(wide->playerPanelArea()->geometry().left(), wide->contentArea()->geometry().right());

  // In every selection mode too.
  for (int64_t mode : {VCModeNormal, VCModeAddSong, VCModeAlarmSong, VCModeQuickLocation}) {
    list->setVcMode(mode);
    // Builds the container without pushing it, so nothing else takes it over and the test deletes
    // it itself.
    auto* next = list->nextListContainerVCWithViewType(ViewTypeAlbumMusicList, nullptr);
    EXPECT_NE(qobject_cast<shell::IPadListContainerViewController*>(next), nullptr) << mode;
    EXPECT_EQ(next->vcMode(), mode);
    delete next;
  }
  // The list is now covered by the wide screen but still pushes onto the same stack. Checking the
  // mode of the top screen shows that a new one arrived, since the screen below it has a different
  // mode.
  for (int64_t mode : {VCModeAddSong, VCModeAlarmSong}) {
    list->setVcMode(mode);
    list->pushListContainerVCWithFilter(nullptr, "Night", nullptr, false);
    settle();
    auto* chooser = qobject_cast<shell::ListContainerViewController*>(stack->topScreen());
    ASSERT_NE(chooser, nullptr);
    EXPECT_EQ(chooser->vcMode(), mode);
    EXPECT_NE(qobject_cast<shell::IPadListContainerViewController*>(chooser), nullptr) << mode;
  }
  list->setVcMode(VCModeNormal);

  // The pad flag is still on, so this type's plain container is an exception to the wide layout
  // and not a return to the narrow one.
  list->setViewType(ViewTypeEditHDAlbumList);
  list->pushListContainerVCWithFilter(nullptr, "Edit", nullptr, false);
  settle();
  auto* editor = qobject_cast<shell::ListContainerViewController*>(stack->topScreen());
  ASSERT_NE(editor, nullptr);
  EXPECT_EQ(editor->viewType(), ViewTypeEditHDMusicList);
  EXPECT_EQ(qobject_cast<shell::IPadListContainerViewController*>(editor), nullptr);
}

TEST_F(ListNavigation, ShortListsGetABottomInsetSoTheOptionRowsCanLeaveTheScreen) {
  struct Case {
    const char* name;
    int sections, perSection;
    bool shuffle;
  };
  for (const Case& c : {Case{"two rows", 1, 2, false}, Case{"two rows and the shuffle row", 1, 2, true},
                        Case{"long list", 10, 10, true}}) {
    SCOPED_TRACE(c.name);
    auto* list = new Songs(SectionedQuery::letters(c.sections, c.perSection));
    list->setDeviceType(1);
    list->setShowShuffleCell(c.shuffle);
    show(list, 500);
    auto* view = list->tableView()->view();
    const int viewport = view->viewport()->height();
    int content = 0;
    for (int s = 0; s < list->numberOfSections(); ++s) {
      // Row -1 asks for the height of the section's header, so the sum covers headers as well as
      // rows.
      content += list->tableView()->heightOf({s, -1});
      for (int r = 0; r < list->numberOfRows(s); ++r) content += list->tableView()->heightOf({s, r});
    }
    // 34 is the height of the search row; the shuffle row adds its own height when shown. Together
    // they are what must be able to scroll off the top.
    const int extra = 34 + (c.shuffle ? int(list->repeatShuffleCellHeight()) : 0);
    // With a viewport of 500, content of 200 and a shuffle row of 44, extra is 78 and the inset is
    // 500 - 200 + 78 = 378. Content of 2000 gives a negative number, which is cut to 0.
    EXPECT_EQ(list->contentBottomInset(), std::max(0, viewport - content + extra));
    // Once shown it holds still: the inset and the view's own range do not reset each other.
    const int maximum = view->verticalScrollBar()->maximum();
    // For those short-list numbers the range is 200 + 378 - 500 = 78, exactly the height of the
    // option rows. For the long one it is 2000 - 500 = 1500, with no help from the inset.
    EXPECT_EQ(maximum, std::max(0, content + list->contentBottomInset() - viewport));
    settle();
    // settle() ends by advancing the clock. One more drain lets the last events schedule another
    // call, which pending() would then count.
    shelltest::drain();
    EXPECT_EQ(clock.pending(), 0u) << "the inset was set again";
    EXPECT_EQ(view->verticalScrollBar()->maximum(), maximum);
    // The list opens with its search row out of sight, however short.
    EXPECT_EQ(view->verticalScrollBar()->value(), 34);
    // The option rows can go off the top entirely.
    view->verticalScrollBar()->setValue(view->verticalScrollBar()->maximum());
    EXPECT_GE(view->verticalScrollBar()->value(), c.shuffle ? extra : 34);
  }
}

TEST_F(ListNavigation, TheLastRowScrollsIntoViewAboveTheMiniPlayer) {
  auto* list = new Songs(SectionedQuery::letters(5, 10));
  list->setDeviceType(1);
  show(list, 500);
  auto a = controltest::song("a.flac");
  ASSERT_TRUE(controller->playWithMode(MusicPlayModeNormal, MusicRepeatModeNone, {a}, a));
  // Posted by hand to make the list bring up its mini player for the song just started; the
  // assertion below confirms that it did before anything is measured.
  platform::NotificationCenter::defaultCenter().post(MusicPlayManagerWillChangeMusicNotification);
  settle();
  ASSERT_TRUE(list->isBottomViewShown());
  auto* view = list->tableView()->view();
  view->verticalScrollBar()->setValue(view->verticalScrollBar()->maximum());
  settle();
  const ui::IndexPath last{list->numberOfSections() - 1, list->numberOfRows(list->numberOfSections() - 1) - 1};
  const QRect row = view->visualRect(list->tableView()->model()->indexFor(last));
  // An invalid rectangle would make the position checks below meaningless.
  ASSERT_TRUE(row.isValid());
  // The row's rectangle is in viewport coordinates, while the mini player's geometry is compared
  // in the list's. Mapping the point up to the list puts both on the same scale.
  const QPoint rowBottom = view->viewport()->mapTo(list, row.bottomLeft());
  EXPECT_LT(rowBottom.y(), list->bottomSongView()->geometry().top());
  EXPECT_LE(row.bottom(), view->viewport()->height());
}

}  // namespace
