// The now-playing menus acting in a window: the favourite mark written to the library and
// shown, a song started into the playlist chooser, the share dialog copying to the clipboard,
// the settings screens pushed, shown in a wide split view's second column or covering the
// window, and the quick-play button's taps.
#include <gtest/gtest.h>

#include <QApplication>
#include <QClipboard>
#include <QContextMenuEvent>
#include <QLabel>
#include <QMenu>
#include <QMimeData>
#include <QPushButton>
#include <filesystem>

#include "extras/quick/OvQuickPlayManager.h"
#include "library/build/DocumentDataManager.h"
#include "library/db/DatabaseManager.h"
#include "library/model/BaseMediaQueryFilter.h"
#include "library/model/DocumentMediaQuery.h"
#include "library/model/OVUtilityMediaItem.h"
#include "library/playlist/PlaylistEditManager.h"
#include "library/prefs/PreferenceManager.h"
#include "platform/Paths.h"
#include "screens/dialogs/ShareDialogView.h"
#include "screens/nowplaying/NowPlayingTestSupport.h"
#include "shell/FormFactor.h"
#include "shell/container/ListContainerViewController.h"
#include "shell/container/TabContentsNavigationController.h"
#include "shell/content/PlaceholderContentScreen.h"
#include "shell/frame/SplitViewController.h"
#include "support/TestSupport.h"
#include "ui/dialogs/OKCancelDialogView.h"
#include "ui/kit/PresentationHost.h"
#include "ui/stores/Strings.h"
#include "ui/table/TableView.h"

using namespace nowplayingtest;
namespace fs = std::filesystem;

namespace {

// Runs the now-playing screen in a real window over a real library: a WAV file is imported into a
// database, the screen's menus are triggered, and the tests then look at the database, the
// clipboard, the navigation stack or the presented screens for the effect.
class NowPlayingMenuActions : public ::testing::Test {
 protected:
  void SetUp() override {
    // The play and quick-play managers are reached through process-wide pointers. They are aimed
    // at this test's objects before any screen exists, and TearDown takes them back.
    shell::installListPlayManager(controller.manager.get());
    OvQuickPlayManager::installSharedManager(&quickPlay);
    documents = platform::Paths::documents();
    // The file has to exist before the reload below, which is what brings it into the database.
    testsupport::writeWav(documents / "Blue Hour.wav", 4410);
    database = std::make_unique<DatabaseManager>(documents, DatabaseManager::templatePath());
    DocumentLibraryConfig config;
    config.rootFolder = documents;
    config.database = database.get();
    config.readerThreads = 1;
    library = std::make_unique<DocumentDataManager>(config);
    ASSERT_TRUE(library->reloadWithDatas({}).completed);
    host.resize(375, 667);
    // Dialogs find their window through this static pointer, so it must be set before a menu opens
    // one and cleared before host is destroyed.
    DialogBaseView::setHostWindow(&host);
    host.setRoot(stack);
    host.show();
  }
  // Undoes the process-wide settings while the fixture's members are still alive, since those are
  // destroyed only after this returns. Left in place, the pointers would lead the next test to
  // dead objects.
  void TearDown() override {
    // Open dialogs go first, while their host window is still set; the settling that follows lets
    // pending work and animations end before the managers are taken away.
    for (auto* d : host.findChildren<DialogBaseView*>()) delete d;
    ui::settle({.finishAnimations = true});
    DialogBaseView::setHostWindow(nullptr);
    shell::setPad(false);
    OvQuickPlayManager::installSharedManager(nullptr);
    shell::installListPlayManager(nullptr);
  }

  // The imported song, as the library lists it.
  std::shared_ptr<BaseMediaItem> importedSong() {
    // Queries the database afresh on each call, so the item carries what is stored now, such as a
    // favourite mark just written. Returns null when nothing was imported, and the query's first
    // song when there are several.
    DocumentMediaQuery query(*database);
    EXPECT_TRUE(query.loadSongsWithFilter(*BaseMediaQueryFilter::filter()));
    return query.mediaItemCount() ? query.mediaItemAtIndex(0) : nullptr;
  }
  // Starts a list of this one song, then has the engine announce its source and drains the main
  // queue, so that the caller sees the new track settled. A failed ASSERT here ends only this
  // helper, not the test that called it.
  void play(std::shared_ptr<BaseMediaItem> item) {
    MusicPlayManager::ItemList list{std::move(item)};
    ASSERT_TRUE(controller->playWithMode(MusicPlayModeNormal, MusicRepeatModeNone, list, list[0]));
    controller.engine->announceSource();
    controltest::drainMainQueue();
  }
  // Creates a screen and pushes it without animation. The screen member then points to the newest
  // one, so a reference from an earlier call does not follow along.
  MusicViewController& open() {
    screen = new MusicViewController(*controller.manager, nullptr, &scheduler);
    screen->setLibrary(library.get());
    stack->push(screen, false);
    settle();
    return *screen;
  }
  // Chooses the entry titled by `key` in the menu; false when it is missing or disabled.
  static bool choose(QMenu* menu, const char* key) {
    // Compares the translated titles and looks only at the menu's own entries, not into submenus.
    // The first entry with that title decides the result, so a disabled one gives false without
    // being triggered.
    for (QAction* a : menu->actions()) {
      if (a->isSeparator() || a->text() != ui::Strings::literal(ui::Strings::ids(key))) continue;
      if (!a->isEnabled()) return false;
      // trigger() runs the action directly and does not close the menu as a mouse click would,
      // hence the close() after it. Settling then lets a pushed screen or a dialog arrive before
      // the caller looks for it.
      a->trigger();
      menu->close();
      settle();
      return true;
    }
    return false;
  }
  static void settle() { ui::settle({.finishAnimations = true}); }
  int64_t favoriteRows() { return database->executeSelectCount("SELECT count(*) FROM tblSong WHERE favorite = 1"); }
  template <typename T>
  T* presentedRoot() {
    // Takes the last presented screen and returns the bottom screen of its navigation stack. Null
    // covers several outcomes: nothing presented, no navigation stack, an empty one, or a root of
    // another type.
    auto presented = host.presented();
    if (presented.empty()) return nullptr;
    auto* nav = qobject_cast<ui::NavStack*>(presented.back());
    return nav && !nav->screens().empty() ? qobject_cast<T*>(nav->screens().front()) : nullptr;
  }
  shell::ListContainerViewController* pushedContainer() {
    return qobject_cast<shell::ListContainerViewController*>(stack->topScreen());
  }

  FakeEnvironment environment;
  // Must stay ahead of quickPlay, whose initialiser reads controller.manager; members are built in
  // the order they are declared.
  controltest::Controller controller;
  // The process's one quick-play manager, over this test's controller.
  OvQuickPlayManager quickPlay{*controller.manager};
  ManualScheduler scheduler;
  fs::path documents;
  // Declared before library, which works through a raw pointer to it. Members are destroyed in
  // reverse order, so the library goes first.
  std::unique_ptr<DatabaseManager> database;
  std::unique_ptr<DocumentDataManager> library;
  ui::PresentationHost host;
  // The blank screen stays beneath the now-playing screen, so popping the latter does not empty
  // the stack.
  ui::NavStack* stack = new ui::NavStack(new ui::Screen);
  MusicViewController* screen = nullptr;
};

TEST_F(NowPlayingMenuActions, FavouriteIsWrittenToTheLibraryAndShown) {
  auto song = importedSong();
  ASSERT_NE(song, nullptr);
  play(song);
  MusicViewController& view = open();
  auto* mark = view.findChild<QLabel*>("oFavoriteView");
  EXPECT_EQ(favoriteRows(), 0);
  EXPECT_TRUE(mark->pixmap().isNull());

  // The mark has to appear in three places at once: the database row, the screen's own state and
  // the label's image. The second half then takes it away again through the other menu.
  ASSERT_TRUE(choose(view.settingMode(), "IDS_LBL_ADD_FAVORITE"));
  EXPECT_EQ(favoriteRows(), 1);
  EXPECT_TRUE(view.isFavorite());
  EXPECT_FALSE(mark->pixmap().isNull());
  EXPECT_EQ(importedSong()->favorite(), 1) << "the library lists reread it marked";

  // The menu now offers to remove it, and the edit menu does the same.
  ASSERT_TRUE(choose(view.showEditView(), "IDS_LBL_DELETE_FAVORITE"));
  EXPECT_EQ(favoriteRows(), 0);
  EXPECT_TRUE(mark->pixmap().isNull());
}

TEST_F(NowPlayingMenuActions, MenuActsOnTheSongItWasOpenedForAfterTheNextOneStarts) {
  // The fixture imported one song; the second needs its own file and another reload before the
  // query can list two.
  testsupport::writeWav(documents / "Night Rain.wav", 4410);
  ASSERT_TRUE(library->reloadWithDatas({}).completed);
  DocumentMediaQuery query(*database);
  ASSERT_TRUE(query.loadSongsWithFilter(*BaseMediaQueryFilter::filter()));
  ASSERT_EQ(query.mediaItemCount(), 2u);
  const auto named = query.mediaItemAtIndex(0);
  const auto next = query.mediaItemAtIndex(1);
  // Counts marked rows for one song by the end of the stored path, for example '%Night Rain.wav'.
  // Only the file name is compared, so the folder part need not match the item's URL.
  auto markedRows = [&](const std::shared_ptr<BaseMediaItem>& item) {
    return database->executeSelectCount("SELECT count(*) FROM tblSong WHERE favorite = 1 AND path LIKE '%" +
                                        fs::path(item->assetURL().path()).filename().string() + "'");
  };
  play(named);
  MusicViewController& view = open();
  // The menu is created while the first song is current and used after the second has started. An
  // action that looked up the current song only when triggered would mark the wrong row.
  QMenu* menu = view.settingMode();
  play(next);  // the next song starts while the menu is open
  ASSERT_EQ(controller.manager->selectedMediaItem(), next);

  ASSERT_TRUE(choose(menu, "IDS_LBL_ADD_FAVORITE"));
  EXPECT_EQ(markedRows(named), 1);
  EXPECT_EQ(markedRows(next), 0);
  EXPECT_FALSE(view.isFavorite()) << "the playing song's mark is its own";
  EXPECT_TRUE(view.findChild<QLabel*>("oFavoriteView")->pixmap().isNull());
}

TEST_F(NowPlayingMenuActions, AddToPlaylistOpensTheChooserForTheImportedSongOnly) {
  // This local hides the fixture's member of the same name. The playlist is written to the shared
  // manager's database, so the final count must query that one and not the fixture's library.
  auto& database = DatabaseManager::sharedManager();
  // SQLite creates a missing database file but not its folder, so the folder has to be made first.
  fs::create_directories(database.userDBPath().parent_path());
  ASSERT_TRUE(database.createEmptyDatabaseIfNeeds());
  auto song = importedSong();
  ASSERT_NE(song, nullptr);
  play(song);
  MusicViewController& view = open();
  ASSERT_TRUE(choose(view.settingMode(), "IDS_LBL_DIALOG_EDITSONG_ADDPLAYLIST"));
  auto* chooser = presentedRoot<shell::ListContainerViewController>();
  ASSERT_NE(chooser, nullptr);
  EXPECT_EQ(chooser->viewType(), ViewTypeAddPlaylist);
  EXPECT_EQ(chooser->deviceType(), DeviceTypeDocument);
  auto& editor = PlaylistEditManager::sharedManager();

  // The song goes into a new playlist chosen there.
  auto playlist = editor.addPlaylist("Evening", "");
  // A positive ID shows that the playlist was stored. The test never names a song to the editor,
  // so finishAddSong can only add the one the menu entry handed over.
  ASSERT_GT(playlist->itemID, 0);
  editor.selectPlaylist(playlist->itemID);
  ASSERT_TRUE(editor.finishAddSong());
  // In LIKE a % stands for any run of characters, so the pattern finds "Blue Hour.wav" and equally
  // "Blue%20Hour.wav".
  EXPECT_EQ(database.executeSelectCount("SELECT count(*) FROM tblPlaylistMember WHERE playlist_id = " +
                                        std::to_string(playlist->itemID) + " AND path LIKE '%Blue%Hour.wav'"),
            1);
}

// Which sources offer it is the menu table's; here nothing imported is current.
TEST_F(NowPlayingMenuActions, AddToPlaylistIsOffWithoutAnImportedSong) {
  MusicViewController& view = open();
  ASSERT_EQ(controller.manager->selectedMediaItem(), nullptr);
  EXPECT_FALSE(choose(view.settingMode(), "IDS_LBL_DIALOG_EDITSONG_ADDPLAYLIST"));
  // Calls the action directly, past the disabled or missing menu entry: the handler itself must
  // refuse to present a chooser when no song is current.
  view.playlistTapped();
  settle();
  EXPECT_TRUE(host.presented().empty());
}

TEST_F(NowPlayingMenuActions, ShareDialogCopiesTextAndArtworkToTheClipboard) {
  play(albumSong("Blue Hour"));
  MusicViewController& view = open();
  // Clears the system clipboard, so that text or an image left from before cannot satisfy the
  // checks after the copy.
  QApplication::clipboard()->clear();
  ASSERT_TRUE(choose(view.settingMode(), "IDS_LBL_SHARE_MUSIC"));
  ShareDialogView* dialog = view.shareDialog();
  ASSERT_NE(dialog, nullptr);
  // No share address set: the text ends with the player's name.
  const QString expected = ui::Strings::ids("IDS_SHARESNS_NOWPLAYING") + " Blue Hour-Amara Quinn-Harbour Lights " +
                           ui::Strings::formatIds("IDS_SHARESNS_VIA", {ui::Strings::ids("CFBundleDisplayName")});
  EXPECT_EQ(dialog->shareText(), expected);
  dialog->findChild<QPushButton*>("oCopyBtn")->click();
  EXPECT_EQ(QApplication::clipboard()->text(), expected);
  // Artwork is optional. The clipboard must hold an image exactly when the dialog has one, so the
  // check works in both cases.
  EXPECT_EQ(QApplication::clipboard()->mimeData()->hasImage(), !dialog->shareImage().isNull());
}

TEST_F(NowPlayingMenuActions, ShareFollowsTheUsersChoices) {
  PreferenceManager& prefs = PreferenceManager::sharedManager();
  prefs.setShareTextEnabled(true);
  // With a single part chosen there is nothing to join: the now-playing prefix, the dashes and the
  // closing player name must all be absent, and so must the image.
  for (int64_t i = 0; i < 8; ++i) prefs.setShareTextItem(i, i == 2);  // the title only
  play(albumSong("Blue Hour"));
  MusicViewController& view = open();
  view.shareMusic();
  settle();
  ASSERT_NE(view.shareDialog(), nullptr);
  EXPECT_EQ(view.shareDialog()->shareText(), "Blue Hour");
  EXPECT_TRUE(view.shareDialog()->shareImage().isNull());
  // The preferences are shared by the process; switched off again, the user's choice does not
  // carry over into later tests.
  prefs.setShareTextEnabled(false);
}

TEST_F(NowPlayingMenuActions, PlaybackAndQuickPlaySettingsArePushedOrFillTheSecondColumn) {
  struct Case {
    const char* key;
    int64_t viewType;
  } cases[] = {{"IDS_LBL_SETTING_PLAYSETTING", ViewTypeSettingsPlayback},
               {"IDS_LBL_MENU_QUICK_PLAY_SETTING", ViewTypeSettingsQuickPlay}};
  play(albumSong("Blue Hour"));
  MusicViewController& view = open();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.key);
    ASSERT_TRUE(choose(view.settingMode(), c.key));
    auto* pushed = pushedContainer();
    ASSERT_NE(pushed, nullptr);
    EXPECT_EQ(pushed->viewType(), c.viewType);
    EXPECT_EQ(pushed->deviceType(), DeviceTypeDocument);
    // Goes back to now playing, so that the next entry is chosen from the same starting point. The
    // check below wants the very same screen, not a new one.
    stack->pop(false);
    settle();
    ASSERT_EQ(stack->topScreen(), &view);
  }

  // Wide: the screen stands in a split view's second column; the settings replace it.
  auto* detail = new ui::NavStack(new ui::Screen);
  auto* split = new shell::SplitViewController(new ui::NavStack(new ui::Screen), detail);
  host.present(split, false);
  stack->pop(false);  // the screen moves into the second column
  settle();
  screen = new MusicViewController(*controller.manager, nullptr, &scheduler);
  detail->push(screen, false);
  settle();
  shell::setPad(true);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.key);
    QPointer<MusicViewController> guard(screen);
    if (c.viewType == ViewTypeSettingsPlayback)
      screen->showPlaybackSetting(DeviceTypeDocument);
    else
      screen->showQuickPlaySetting();
    settle();
    // Asks the split view for its column again instead of using detail, because opening the
    // settings may have put another stack there.
    auto* column = split->secondary();
    ASSERT_NE(column, nullptr);
    ASSERT_FALSE(column->screens().empty());
    // The settings must be the column's bottom screen. Had they been pushed over now playing, the
    // front would still be a MusicViewController and the cast would give null.
    auto* container = qobject_cast<shell::ListContainerViewController*>(column->screens().front());
    ASSERT_NE(container, nullptr);
    EXPECT_EQ(container->viewType(), c.viewType);
    if (c.viewType == ViewTypeSettingsPlayback) {
      // The column was replaced: put a now-playing screen back for the next case.
      screen = new MusicViewController(*controller.manager, nullptr, &scheduler);
      // Now playing is pushed on top of the playback settings, so the second case has to replace
      // both for the quick-play settings to stand at the front.
      column->push(screen, false);
      settle();
    }
  }
}

// The edit menu is the artwork's context menu, and the panel's in its place: the song's title, its
// four entries in order and all enabled; its entries act on the song.
TEST_F(NowPlayingMenuActions, TheArtworkAndThePanelOpenTheEditMenu) {
  auto song = importedSong();
  ASSERT_NE(song, nullptr);
  play(song);
  MusicViewController& view = open();
  auto* artwork = view.findChild<QPushButton*>("oArtworkBtn");
  ASSERT_NE(artwork, nullptr);
  // Lists title and enabled state in menu order. Separators are left out, so they may move without
  // failing the comparison.
  auto entries = [](QMenu* menu) {
    std::vector<std::pair<QString, bool>> list;
    for (QAction* a : menu->actions())
      if (!a->isSeparator()) list.push_back({a->text(), a->isEnabled()});
    return list;
  };
  // Sends the event straight to the widget, with matching local and global positions. A menu
  // counts only while it is visible, so one closed earlier is not mistaken for the answer to this
  // click.
  auto rightClick = [&](QWidget* widget) -> QMenu* {
    const QPoint at(widget->width() / 2, widget->height() / 2);
    QContextMenuEvent event(QContextMenuEvent::Mouse, at, widget->mapToGlobal(at));
    QApplication::sendEvent(widget, &event);
    settle();
    return view.lastMenu() && view.lastMenu()->isVisible() ? view.lastMenu() : nullptr;
  };
  auto expected = [](const char* favoriteKey) {
    std::vector<std::pair<QString, bool>> list;
    for (const char* key : {favoriteKey, "IDS_LBL_DIALOG_EDITSONG_ADDPLAYLIST", "IDS_LBL_NEXTPLAY_MUSIC", "IDS_BTN_CANCEL"})
      list.push_back({ui::Strings::literal(ui::Strings::ids(key)), true});
    return list;
  };

  QMenu* menu = rightClick(artwork);
  ASSERT_NE(menu, nullptr) << "a right click on the artwork opens no menu";
  EXPECT_EQ(entries(menu), expected("IDS_LBL_ADD_FAVORITE"));
  ASSERT_TRUE(choose(menu, "IDS_LBL_ADD_FAVORITE"));
  EXPECT_EQ(favoriteRows(), 1);

  // In the artwork's place the panel, whose list passes the right click on.
  artwork->click();
  settle();
  ASSERT_TRUE(view.showInfo());
  // A scroll area's viewport is the widget that lies under the pointer, so the event goes there,
  // as a real right click on the list would.
  QWidget* panelList = view.playMusicInfoView()->oTableView()->view()->viewport();
  menu = rightClick(panelList);
  ASSERT_NE(menu, nullptr) << "a right click on the information panel opens no menu";
  // The song was marked through the artwork's menu above, so the panel's menu must now offer the
  // removal instead.
  EXPECT_EQ(entries(menu), expected("IDS_LBL_DELETE_FAVORITE"));
  ASSERT_TRUE(choose(menu, "IDS_LBL_DIALOG_EDITSONG_ADDPLAYLIST"));
  auto* chooser = presentedRoot<shell::ListContainerViewController>();
  ASSERT_NE(chooser, nullptr);
  EXPECT_EQ(chooser->viewType(), ViewTypeAddPlaylist);
}

TEST_F(NowPlayingMenuActions, EqualizerAndSurroundCoverTheWindow) {
  play(albumSong("Blue Hour"));
  MusicViewController& view = open();
  ASSERT_TRUE(choose(view.settingMode(), "IDS_LBL_SURROUND_SETTING"));
  auto* surround = presentedRoot<shell::ListContainerViewController>();
  ASSERT_NE(surround, nullptr);
  EXPECT_EQ(surround->viewType(), ViewTypeSurround);
  // The surround screen is dismissed first; otherwise the equalizer would stack on top of it and
  // the count at the end would be 2.
  host.dismiss(false);
  settle();
  ASSERT_TRUE(choose(view.settingMode(), "IDS_LBL_EQUALIZER_SETTING"));
  // Any screen as the root will do here; only that something covers the window is checked, not
  // which type it is.
  EXPECT_NE(presentedRoot<ui::Screen>(), nullptr);
  EXPECT_EQ(host.presented().size(), 1u);
}

TEST_F(NowPlayingMenuActions, QuickPlayTaps) {
  play(albumSong("Blue Hour"));
  MusicViewController& view = open();
  auto* button = view.findChild<QPushButton*>("oQuickPlayBtn");
  OvQuickPlayManager& quick = quickPlay;

  // Switched off: the tap opens its settings; the button stays faded and off.
  quick.setQuickPlayEnabled(false);
  // The setting was changed on the manager directly, so the button is refreshed by hand before the
  // tap.
  view.updateQuickSettingBtn();
  button->click();
  settle();
  ASSERT_NE(pushedContainer(), nullptr);
  EXPECT_EQ(pushedContainer()->viewType(), ViewTypeSettingsQuickPlay);
  EXPECT_DOUBLE_EQ(button->property("alpha").toDouble(), 0.5);
  EXPECT_FALSE(button->isChecked());
  stack->pop(false);
  settle();

  // DoP: the caution follows switching it on, every time, and never switching it off.
  quick.setQuickPlayEnabled(true);
  quick.setCurrentQuickPlayType(OvQuickPlayTypeDoPSW);
  // Starting from off, the three taps below give on, off and on.
  controller.manager->setDSDModeDoP(false);
  // Counts the open cautions by their title. Dismissed dialogs can still be children of the window
  // for a while, so they are filtered out.
  auto cautions = [&] {
    int n = 0;
    for (auto* d : host.findChildren<OKCancelDialogView*>())
      if (!d->isDisimised() && d->oTitleLbl()->text() == ui::Strings::ids("IDS_LBL_DIALOG_SETTING_DSDOVERPCM")) ++n;
    return n;
  };
  for (bool on : {true, false, true}) {
    // Closes the caution from the previous tap, so the count belongs to this tap alone. The third
    // tap must bring a new one, which shows that the caution is not limited to the first time.
    for (auto* d : host.findChildren<OKCancelDialogView*>()) d->dismissWithAnimated(false);
    settle();
    button->click();
    settle();
    EXPECT_EQ(controller.manager->DSDModeDoP(), on);
    EXPECT_EQ(cautions(), on ? 1 : 0);
    EXPECT_EQ(button->isChecked(), on);
    EXPECT_DOUBLE_EQ(button->property("alpha").toDouble(), 1.0);
  }
  // The third tap left DoP on, so it is put back to off.
  controller.manager->setDSDModeDoP(false);
}

// Integral multiple from the button: whoever had up-sampling off gets it back off with the second
// tap, also when now playing was closed and opened again in between; whoever had it on keeps it.
TEST_F(NowPlayingMenuActions, IntegralMultipleTapsRememberWhoSwitchedUpSamplingOn) {
  play(albumSong("Blue Hour"));
  quickPlay.setQuickPlayEnabled(true);
  quickPlay.setCurrentQuickPlayType(OvQuickPlayTypeIntegerMultipleSW);
  struct State {
    bool upSampling, integral, checked;
  };
  // Both rows agree after the first tap, with up-sampling and integral multiple on. They part
  // after the second: up-sampling goes back off in the first row and stays on in the second, so
  // the outcome depends on what was remembered, not on the current settings.
  const struct {
    const char* label;
    bool upSamplingBefore;
    State afterFirst, afterSecond;
  } cases[] = {
      {"up-sampling off", false, {true, true, true}, {false, false, false}},
      {"up-sampling on", true, {true, true, true}, {true, false, false}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    controller.manager->setUpSamplingOn(c.upSamplingBefore);
    controller.manager->setIntegralMultipleOn(false);
    // Clears the note of who switched up-sampling on; carried over from an earlier case it could
    // make the second tap switch off what the user had on.
    quickPlay.setIsChangeUpSampling(false);
    for (int tap = 0; tap < 2; ++tap) {
      SCOPED_TRACE(tap == 0 ? "first tap" : "second tap, on now playing opened again");
      // Each tap gets a new screen, so the note must be kept outside the screen for the second tap
      // to find it.
      MusicViewController& view = open();
      view.updateQuickSettingBtn();
      auto* button = view.findChild<QPushButton*>("oQuickPlayBtn");
      ASSERT_NE(button, nullptr);
      button->click();
      settle();
      const State& want = tap == 0 ? c.afterFirst : c.afterSecond;
      EXPECT_EQ(controller.manager->upSamplingOn(), want.upSampling);
      EXPECT_EQ(controller.manager->integralMultipleOn(), want.integral);
      EXPECT_EQ(button->isChecked(), want.checked);
      stack->pop(false);
      settle();
    }
  }
  controller.manager->setUpSamplingOn(false);
  controller.manager->setIntegralMultipleOn(false);
}

}  // namespace
