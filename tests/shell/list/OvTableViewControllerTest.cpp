// The base list screen over a query in titled sections: its table, option rows, section
// index, empty label and reloads; playing a tapped row through a controller over a scripted
// engine, with its refusals; the mini player; the search row's state.
#include <gtest/gtest.h>

#include <QFontMetrics>

#include <QLabel>
#include <QApplication>
#include <QFocusEvent>
#include <QLineEdit>
#include <QMouseEvent>
#include <QWindow>

#include "library/loading/ArtworkImageCacheManager.h"
#include "platform/Image.h"
#include "platform/RunLoop.h"
#include "shell/FormFactor.h"
#include <QAbstractItemView>
#include <QPushButton>
#include <QScrollBar>

#include "shell/ShellTestSupport.h"
#include "extras/alarm/SelectAlermMusic.h"
#include "playback/control/ControllerTestSupport.h"
#include "platform/UserDefaults.h"
#include "shell/container/ListContainerViewController.h"
#include "shell/container/PlayerPanel.h"
#include "shell/container/TabContentsNavigationController.h"
#include "shell/list/ListTestSupport.h"
#include "shell/list/OvTableViewController.h"
#include "shell/vocabulary/ListViewDefine.h"
#include "platform/LocalizedString.h"
#include "ui/analytics/FirebaseAnalyticsManager.h"
#include "ui/controls/TickerLabel.h"
#include "ui/stores/ImageStore.h"
#include "ui/stores/Strings.h"
#include "ui/table/SectionIndexBar.h"
#include "ui/table/TableView.h"

using listtest::SectionedQuery;
using shell::OvTableViewController;

namespace {

// A song list: its rows play the whole list from the tapped song.
class SongList : public OvTableViewController {
 public:
  std::unique_ptr<SectionedQuery> nextQuery;
  SectionedQuery* current = nullptr;
  int updates = 0;
  bool headers = true;
  bool index = true;
  std::vector<std::string> hooks;

  std::unique_ptr<BaseMediaQuery> createMediaQuery() override {
    if (!nextQuery) return nullptr;
    current = nextQuery.get();
    return std::move(nextQuery);
  }
  void updateDataSource() override { ++updates; }
  bool isShowSectionHeader() const override { return headers; }
  bool isShowSectionIndexTitles() const override { return index; }
  void didSelectRowAtIndexPath(ui::IndexPath, const Item& mediaItem) override {
    playMusicWithMediaItems(current->items, mediaItem, MusicPlayModeNormal);
  }
  void updateCell(QVariant& cell, ui::IndexPath, const Item& mediaItem) override {
    cell = QString::fromStdString(mediaItem ? mediaItem->title().value_or("") : "?");
  }
  std::vector<ui::EditAction> editActionsForItem(ui::IndexPath, const Item&) const override { return {{"Delete", true}}; }
  void didSelectShuffle() override { hooks.push_back("shuffle"); }
  void didSelectRepeat() override { hooks.push_back("repeat"); }
  void didSelectEdit() override { hooks.push_back("edit"); }
  void didSelectPlay() override { hooks.push_back("play"); }
};

struct MusicViewRecorder : shell::TabContentsNavigationControllerDelegate {
  int shown = 0;
  void tabContentsNavigationControllerShowMusicView(shell::TabContentsNavigationController&) override { ++shown; }
};

struct SearchRecorder : shell::ContentScreenDelegate {
  std::vector<std::string> calls;
  void ovTableViewControllerDidChangeSearch(shell::ContentScreen&, bool searching) override {
    calls.push_back(searching ? "search on" : "search off");
  }
  void ovTableViewControllerDidChangeSearchResltShow(shell::ContentScreen&, bool showing) override {
    calls.push_back(showing ? "results on" : "results off");
  }
};

class ListScreen : public testing::Test {
 protected:
  ListScreen() {
    shell::installListPlayManager(controller.manager.get());
    list = new SongList;
    list->nextQuery = SectionedQuery::letters(3, 4);
    list->setDeviceType(1);
  }
  ~ListScreen() override {
    stack.reset();
    shelltest::drain();
    shell::installListPlayManager(nullptr);
  }

  // Shows the list at the root of a tab stack, `height` pixels high.
  void show(int height = 600) {
    stack = std::make_unique<shell::TabContentsNavigationController>(list);
    stack->setDelegate(&musicView);
    stack->resize(360, height);
    stack->show();
    list->beginAppearanceTransition(true, false);
    list->endAppearanceTransition();
    shelltest::drain();
  }

  controltest::Controller controller;
  listtest::AlertRecorder alerts;
  MusicViewRecorder musicView;
  SongList* list;
  std::unique_ptr<shell::TabContentsNavigationController> stack;
};

TEST_F(ListScreen, RowTapPlaysTheListFromTheTappedSongWithTheSavedRepeatMode) {
  for (int i = 0; i < 4; ++i) list->nextQuery->items[size_t(i)] = controltest::song(std::string("A").append(std::to_string(i)).append(".flac"));
  // Saved: repeat all; the queue playing now: repeat off.
  controller->setRepeatMode(MusicRepeatModeAll);
  auto other = controltest::song("other.flac");
  ASSERT_TRUE(controller->playWithMode(MusicPlayModeNormal, MusicRepeatModeNone, {other}, other));
  ASSERT_EQ(controller->repeatMode(), MusicRepeatModeNone);
  controller.engine->calls.clear();
  show();
  // Search row and no repeat/shuffle row: table section 1 is query section 0.
  list->didSelectRow({1, 2});
  EXPECT_EQ(controller->playListCount(), 12u);
  EXPECT_EQ(controller->selectedMediaItem(), list->current->items[2]);
  EXPECT_EQ(controller->repeatMode(), MusicRepeatModeAll);
  EXPECT_EQ(controller.engine->calls.front(), "open " + controltest::documentsURL("A2.flac"));
  EXPECT_EQ(musicView.shown, 1);
  EXPECT_TRUE(alerts.messages.empty());
  // A tap on the option section selects nothing.
  list->didSelectRow({0, 0});
  EXPECT_EQ(musicView.shown, 1);
}

TEST_F(ListScreen, RefusalsAreToldAndNeverReachTheController) {
  show();
  struct Case {
    const char* name;
    bool busy;
    bool startPlayable;
    bool engineAccepts;
    const char* alert;  // nullptr: plays
  };
  for (const Case& c : {Case{"busy", true, true, true, "IDS_LBL_DIALOG_CANTPLAYMUSIC_FOR_POSTACTION_TO_DLNA"},
                        Case{"no file", false, false, true, "IDS_ERROR_DRMFILE"},
                        Case{"controller fails", false, true, false, "IDS_LBL_MUSICPLAY_ERROR"}}) {
    SCOPED_TRACE(c.name);
    alerts.messages.clear();
    controller.engine->calls.clear();
    controller.engine->asyncLoading = c.busy;
    controller.engine->acceptOpens = c.engineAccepts;
    auto start = c.startPlayable ? controltest::song("start.flac") : controltest::urlItem("");
    list->playMusicWithMediaItems({start}, start, MusicPlayModeNormal);
    EXPECT_EQ(alerts.messages, std::vector<std::string>{ui::Strings::ids(c.alert).toStdString()});
    if (c.busy || !c.startPlayable) {
      EXPECT_TRUE(controller.engine->calls.empty());
    }
    EXPECT_EQ(musicView.shown, 0);
  }
  // No start item: the controller picks the first playable one; no file test is made.
  alerts.messages.clear();
  controller.engine->asyncLoading = false;
  controller.engine->acceptOpens = true;
  list->playMusicWithMediaItems({controltest::urlItem(""), controltest::song("b.flac")}, nullptr, MusicPlayModeNormal);
  EXPECT_TRUE(alerts.messages.empty());
  EXPECT_EQ(musicView.shown, 1);
}

struct AlarmReceiver : SelectAlermMusicDelegate {
  std::vector<std::shared_ptr<BaseMediaItem>> items;
  void selectAlermMusic(SelectAlermMusic&, const std::shared_ptr<BaseMediaItem>& item) override { items.push_back(item); }
};

TEST_F(ListScreen, AlarmSongModeHandsTheSongOverAndPlaysNothing) {
  list->setVcMode(VCModeAlarmSong);
  show();
  AlarmReceiver receiver;
  SelectAlermMusic::sharedInstance().start(&receiver);
  list->playMusicWithMediaItems({}, controltest::urlItem(""), MusicPlayModeNormal);  // no file: ignored
  list->didSelectRow({1, 1});
  list->didSelectRow({1, 2});  // the alarm took one song and stopped waiting
  ASSERT_EQ(receiver.items.size(), 1u);
  EXPECT_EQ(receiver.items[0], list->current->items[1]);
  EXPECT_EQ(controller->playListCount(), 0u);
  EXPECT_TRUE(alerts.messages.empty());
}

TEST_F(ListScreen, TableLayoutHeadersAndOptionRows) {
  list->setShowShuffleCell(true);
  list->setViewType(ViewTypePlaylistMusicList);
  show();
  ui::TableView* table = list->tableView();
  EXPECT_EQ(list->numberOfSections(), 4);
  EXPECT_EQ(list->numberOfRows(0), 2);
  EXPECT_EQ(table->heightOf({0, 0}), 34);  // the search row
  EXPECT_EQ(table->heightOf({0, 1}), int(list->repeatShuffleCellHeight()));
  EXPECT_EQ(table->heightOf({1, 0}), 44);
  EXPECT_EQ(list->headerHeight(0), 0);
  EXPECT_EQ(list->headerHeight(2), 28);
  EXPECT_EQ(list->headerTitle(2), "B");
  EXPECT_EQ(list->cellData({2, 1}).toString(), "B1");
  // The option rows are widgets in their rows; the imported library's playlist shows edit and play.
  QAbstractItemView* view = table->view();
  EXPECT_EQ(view->indexWidget(table->model()->indexFor({0, 0})), list->searchCell());
  EXPECT_EQ(view->indexWidget(table->model()->indexFor({0, 1})), list->repeatShuffleCell());
  EXPECT_EQ(list->repeatShuffleCell()->mode(), shell::RepeatShuffleCellModeShuffleEditPlay);
  list->repeatShuffleCell()->playShuffle();
  list->repeatShuffleCell()->editAction();
  list->repeatShuffleCell()->playAction();
  list->repeatShuffleCell()->playRepeat();
  EXPECT_EQ(list->hooks, (std::vector<std::string>{"shuffle", "edit", "play", "repeat"}));
  // Option rows are never editable; item rows are.
  EXPECT_TRUE(list->editActions({0, 0}).empty());
  EXPECT_TRUE(list->editActions({0, 1}).empty());
  EXPECT_TRUE(table->editMenuFor({0, 1})->isEmpty());
  EXPECT_EQ(list->editActions({1, 0}).size(), 1u);

  // Favourites never show headers; without headers nothing is asked.
  list->setViewType(ViewTypeFavorite);
  EXPECT_EQ(list->headerHeight(2), 0);
  list->setViewType(ViewTypeMusicList);
  list->headers = false;
  EXPECT_EQ(list->headerHeight(2), 0);
  EXPECT_EQ(list->headerTitle(2), "");
}

TEST_F(ListScreen, OpensWithTheSearchRowScrolledOutOfSight) {
  list->nextQuery = SectionedQuery::letters(10, 5);
  list->setShowShuffleCell(true);
  show(400);
  EXPECT_EQ(list->tableView()->view()->verticalScrollBar()->value(), 34);
}

TEST_F(ListScreen, SectionIndexIsThinnedToTheTableAndLeadsToSections) {
  list->nextQuery = SectionedQuery::letters(30, 2);
  show(600);
  const double height = list->tableViewHeight();
  ASSERT_GT(height, 0);
  const QStringList titles = list->tableView()->indexBar()->titles();
  std::vector<std::optional<std::string>> sectionTitles;
  for (const auto& s : list->current->sections) sectionTitles.push_back(s.title);
  auto expected = shell::listlayout::buildSectionIndexTitles(sectionTitles, height, true);
  ASSERT_TRUE(expected);
  ASSERT_EQ(titles.size(), qsizetype(expected->size()));
  EXPECT_EQ(titles.front().toStdString(), shell::listlayout::kIndexSearchSymbol);
  EXPECT_EQ(titles.back().toStdString(), list->current->sections.back().title);
  // A title leads to its own table section (after the option section).
  const int at = int(titles.indexOf("B"));
  ASSERT_GE(at, 0);
  EXPECT_EQ(list->sectionForSectionIndexTitle("B", at), 2);

  // A much shorter table thins the index further, down to the first and last titles.
  stack->resize(360, 40);
  shelltest::drain();
  EXPECT_LE(list->tableView()->indexBar()->titles().size(), 4);
  EXPECT_EQ(list->tableView()->indexBar()->titles().back().toStdString(), list->current->sections.back().title);

  // Favourites keep an empty column; streaming sources have none.
  list->setViewType(ViewTypeFavorite);
  EXPECT_EQ(list->sectionIndexTitles(), QStringList{QString()});
}

TEST_F(ListScreen, EmptyLabelAndQuerylessSources) {
  list->nextQuery = SectionedQuery::plain(0);
  show();
  EXPECT_TRUE(list->emptyLabel()->isVisible());
  EXPECT_EQ(list->emptyLabel()->text(), ui::Strings::ids("IDS_LBL_MUSICLIST_EMPTY"));
  EXPECT_FALSE(list->tableView()->isVisible());
  // The mini player stays at the bottom, above the tab bar, not in the middle.
  list->bottomSongView()->show();
  shelltest::drain();
  EXPECT_EQ(list->bottomSongView()->geometry().bottom(), list->height() - 1);
  list->setViewType(ViewTypeHomeView);
  list->reloadData();
  shelltest::drain();
  EXPECT_FALSE(list->emptyLabel()->isVisible());

  // The base screen on a source without a query is empty: one section, no rows.
  OvTableViewController bare;
  bare.setDeviceType(3);
  bare.loadViewIfNeeded();
  EXPECT_EQ(bare.query(), nullptr);
  EXPECT_EQ(bare.numberOfSections(), 2);
  EXPECT_EQ(bare.numberOfRows(1), 0);
  EXPECT_EQ(bare.mediaItemAtIndexPath({1, 0}), nullptr);
  EXPECT_EQ(bare.objectName(), "OvTableViewController");
}

TEST_F(ListScreen, ReloadsAreQueuedAndCoalescedAndFilterBeforeLoadOnlyStores) {
  list->setFilter(nullptr);
  EXPECT_EQ(list->updates, 0);  // not loaded: only stored
  EXPECT_FALSE(list->isViewLoaded());
  show();
  EXPECT_NE(list->query(), nullptr);
  int resets = 0;
  QObject::connect(list->tableView()->model(), &QAbstractItemModel::modelReset, [&] { ++resets; });
  list->reloadData();
  list->reloadData();
  list->reloadData();
  EXPECT_EQ(resets, 0);  // never in the caller's frame
  shelltest::drain();
  EXPECT_EQ(resets, 1);
  const int updates = list->updates;
  list->setFilter(nullptr);
  EXPECT_EQ(list->updates, updates + 1);
}

TEST_F(ListScreen, MiniPlayerFollowsThePlayingSong) {
  show();
  EXPECT_FALSE(list->isBottomViewShown());  // nothing selected
  auto a = controltest::song("a.flac"), b = controltest::song("b.flac");
  ASSERT_TRUE(controller->playWithMode(MusicPlayModeNormal, MusicRepeatModeNone, {a, b}, b));
  platform::NotificationCenter::defaultCenter().post(MusicPlayManagerWillChangeMusicNotification);
  EXPECT_TRUE(list->isBottomViewShown());
  EXPECT_EQ(list->playInfoSongTitleLabel()->text(), "b.flac");
  // The source by its fixed name.
  EXPECT_EQ(list->playInfoSongDeviceTypeLabel()->text(), "[High Resolution]");
  EXPECT_EQ(list->playPauseImageName(), "btn_playback_stop_off");
  // Held down, the button shows the highlighted image; let go, the normal one again.
  QPushButton* playButton = list->bottomSongPlayButton();
  ASSERT_NE(playButton, nullptr);
  for (const bool playing : {true, false}) {
    const QString stem = playing ? QStringLiteral("btn_playback_stop") : QStringLiteral("btn_playback_play");
    if (!playing) controller->pause();
    list->updatePlayPauseButtonImage();
    EXPECT_EQ(playButton->property("imageName").toString(), stem + "_off");
    playButton->setDown(true);
    Q_EMIT playButton->pressed();
    EXPECT_EQ(playButton->property("imageName").toString(), stem + "_on");
    EXPECT_TRUE(ui::ImageStore::exists(stem + "_on"));
    playButton->setDown(false);
    Q_EMIT playButton->released();
    EXPECT_EQ(playButton->property("imageName").toString(), stem + "_off");
  }
  controller->play();
  list->updatePlayPauseButtonImage();

  // Next at the end of the list with repeat off: paused and back at the song's start.
  controller.engine->calls.clear();
  list->playNext();
  EXPECT_EQ(controller.engine->calls, (std::vector<std::string>{"pause", "seek 0"}));
  EXPECT_EQ(list->playPauseImageName(), "btn_playback_play_off");
  list->playAndPause();
  EXPECT_TRUE(controller.engine->playing);
  list->playAndPause();
  EXPECT_FALSE(controller.engine->playing);

  // Screens that add songs or record a location, and settings lists, have no bar.
  list->setVcMode(VCModeAddSong);
  list->updateSongInfoBar();
  EXPECT_FALSE(list->isBottomViewShown());
  list->setVcMode(VCModeNormal);
  list->setViewType(ViewTypeSettings);
  list->updateSongInfoBar();
  EXPECT_FALSE(list->isBottomViewShown());
}

// A song that starts while the list is off screen (another screen over it, the window going)
// is in its mini player when the list shows again, and each later song too.
TEST_F(ListScreen, AMiniPlayerAskedForOffScreenShowsTheSongWhenTheListShows) {
  show();
  auto a = controltest::song("a.flac"), b = controltest::song("b.flac");
  for (const auto& song : {b, a}) {
    stack->hide();
    ASSERT_TRUE(controller->playWithMode(MusicPlayModeNormal, MusicRepeatModeNone, {a, b}, song));
    platform::NotificationCenter::defaultCenter().post(MusicPlayManagerWillChangeMusicNotification);
    EXPECT_TRUE(list->isBottomViewShown());
    stack->show();
    shelltest::drain();
    const std::string title = song->title().value_or("");
    SCOPED_TRACE(title);
    ASSERT_NE(list->playInfoSongTitleLabel(), nullptr);
    EXPECT_TRUE(list->bottomSongView()->isVisible());
    EXPECT_EQ(list->playInfoSongTitleLabel()->text().toStdString(), title);
    EXPECT_EQ(list->bottomSongView()->geometry().bottom(), list->height() - 1);
  }
}

TEST_F(ListScreen, MiniPlayerTitleTakesEveryNewTitlesWidthAtOnce) {
  show();
  auto a = controltest::song("a.flac"), b = controltest::song("Second Song.flac"),
       c = controltest::song("The Third Song Has A Title Far Wider Than The Mini Player Can Show.flac");
  struct Case {
    std::shared_ptr<BaseMediaItem> song;
    bool fits;
  } cases[] = {{a, true}, {b, true}, {c, false}, {a, true}};
  for (const Case& step : cases) {
    ASSERT_TRUE(controller->playWithMode(MusicPlayModeNormal, MusicRepeatModeNone, {a, b, c}, step.song));
    platform::NotificationCenter::defaultCenter().post(MusicPlayManagerWillChangeMusicNotification);
    shelltest::drain();
    TickerLabel* ticker = list->playInfoSongTitleLabel();
    ASSERT_NE(ticker, nullptr);
    SCOPED_TRACE(ticker->text().toStdString());
    // The text column spans the bar between the artwork's place and the buttons.
    EXPECT_GT(ticker->width(), list->bottomSongView()->width() / 2);
    const int advance = QFontMetrics(ticker->font()).horizontalAdvance(ticker->text());
    // Laid out whole at once: never cut to the width of the title before.
    EXPECT_GE(ticker->firstLbl()->width(), advance);
    EXPECT_EQ(advance <= ticker->width(), step.fits);
    if (!step.fits) {
      // Waiting, a title too wide stands at its start, cut by the label's edge, the second
      // copy behind it.
      EXPECT_TRUE(ticker->firstLbl()->isVisible());
      EXPECT_EQ(ticker->firstLbl()->x(), 0);
      EXPECT_EQ(ticker->firstLbl()->visibleRegion().boundingRect().width(), ticker->width());
      EXPECT_EQ(ticker->secondLbl()->x(), ticker->firstLbl()->width() + TickerLabel::kGap);
    }
  }
}

// In the wide layout, with the player panel docked beside the lists, the mini player still shows
// with its artwork, and a list played opens the now-playing screen.
TEST_F(ListScreen, TheWideLayoutKeepsTheMiniPlayerAndOpensNowPlaying) {
  shell::setPad(true);
  shell::registerPlayerPanelMaker([] { return new shell::PlayerPanel; });
  struct Restore {
    ~Restore() {
      shell::registerPlayerPanelMaker(nullptr);
      shell::setPad(false);
    }
  } restore;
  show();
  auto a = controltest::song("wide-a.flac"), b = controltest::song("wide-b.flac");
  list->playMusicWithMediaItems({a, b}, a, MusicPlayModeNormal);
  EXPECT_EQ(musicView.shown, 1);
  platform::NotificationCenter::defaultCenter().post(MusicPlayManagerWillChangeMusicNotification);
  shelltest::drain();
  EXPECT_TRUE(list->isBottomViewShown());
  auto* artwork = list->findChild<QLabel*>(QStringLiteral("oPlayInfoSongImageView"));
  ASSERT_NE(artwork, nullptr);
  EXPECT_TRUE(artwork->isVisible());
}

TEST_F(ListScreen, TheWideMiniPlayersArtworkLoadsOffTheMainThread) {
  shell::setPad(true);
  ArtworkImageCacheManager& cache = ArtworkImageCacheManager::sharedManager();
  cache.operationQueue().setSuspended(true);
  show();
  auto a = controltest::song("artwork-a.flac");
  ASSERT_TRUE(controller->playWithMode(MusicPlayModeNormal, MusicRepeatModeNone, {a}, a));
  platform::NotificationCenter::defaultCenter().post(MusicPlayManagerWillChangeMusicNotification);
  ASSERT_TRUE(list->isBottomViewShown());
  auto* view = list->findChild<QLabel*>(QStringLiteral("oPlayInfoSongImageView"));
  ASSERT_NE(view, nullptr);
  // Queued on the cache's worker, not decoded here; the placeholder shows meanwhile.
  const double side = OvTableViewController::kArtworkSide * list->devicePixelRatioF();
  const std::string key = ArtworkImageCacheManager::cacheKeyFromMediaItem(*a, side, side);
  EXPECT_EQ(cache.operationQueue().operationCount(), 1u);
  EXPECT_EQ(cache.cacheImageWithKey(key), nullptr);

  // The load lands (its picture put in the cache as the worker would): the bar shows it.
  platform::Data pixels;
  for (int i = 0; i < 16; ++i) pixels.insert(pixels.end(), {uint8_t(10), uint8_t(200), uint8_t(30), uint8_t(255)});
  auto image = std::make_shared<const platform::Image>(std::move(*platform::Image::fromPixels(4, 4, std::move(pixels))));
  cache.setCacheImage(image, key, ArtworkImageCacheManager::costOfImage(*image));
  cache.operationQueue().setSuspended(false);
  EXPECT_TRUE(platform::RunLoop::main().runUntil(
      [&] { return view->pixmap().toImage().pixelColor(1, 1) == QColor(10, 200, 30); }, std::chrono::seconds(20)));
  cache.reset(ArtworkImageCacheManager::kMediaBucket);
  shell::setPad(false);
}

TEST_F(ListScreen, SearchStateIsToldToTheDelegateAndStopsOnSourceChange) {
  SearchRecorder recorder;
  list->setDelegate(&recorder);
  show();
  ASSERT_NE(list->searchCell(), nullptr);
  list->searchCellDidChangeText(*list->searchCell(), "ignored");  // not searching yet
  EXPECT_TRUE(list->searchText().isEmpty());
  list->searchCellDidBeginEditing(*list->searchCell());
  EXPECT_TRUE(list->isSearching());
  list->searchCellDidChangeText(*list->searchCell(), "be");
  EXPECT_TRUE(list->isSearchResultShowing());
  list->searchCellDidChangeText(*list->searchCell(), "");
  list->nextQuery = SectionedQuery::letters(2, 2);
  list->setDeviceType(0);
  EXPECT_FALSE(list->isSearching());
  EXPECT_EQ(recorder.calls,
            (std::vector<std::string>{"search on", "results on", "results off", "search off", "results off"}));
  EXPECT_EQ(list->query(), list->current);  // the new source's query
}

// Each time the user picks the search field (a click, Ctrl+F, a click back from elsewhere
// during the search) a search screen view is reported; the field getting its focus back with
// the window or from a closed menu reports nothing.
TEST_F(ListScreen, PickingTheSearchFieldReportsTheSearchScreen) {
  struct Views final : AnalyticsSink {
    int searches = 0;
    void logEvent(const std::string& name, const AnalyticsParameters& parameters) override {
      if (name == "screen_view" && parameters.at("screen_name") == AnalyticsValue(platform::localizedString("GA_SCREEN_SEARCH")))
        ++searches;
    }
  };
  auto views = std::make_shared<Views>();
  FirebaseAnalyticsManager::sharedManager().setSink(views);
  show();
  stack->activateWindow();
  ASSERT_TRUE(platform::RunLoop::main().runUntil([&] {
    QApplication::processEvents();
    return QApplication::activeWindow() == stack.get();
  }, std::chrono::seconds(10)));
  QLineEdit* field = list->searchCell()->field();
  // As the window system delivers a click: that is where a click gives the focus.
  const auto clickField = [&] {
    const QPointF at = field->mapTo(stack.get(), field->rect().center());
    const QPointF global = stack->mapToGlobal(at);
    QMouseEvent press(QEvent::MouseButtonPress, at, global, Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(stack->windowHandle(), &press);
    QMouseEvent release(QEvent::MouseButtonRelease, at, global, Qt::LeftButton, Qt::NoButton, Qt::NoModifier);
    QApplication::sendEvent(stack->windowHandle(), &release);
    QApplication::processEvents();
  };
  // The list opens with its search row scrolled away above; the user scrolls up to it.
  list->tableView()->view()->verticalScrollBar()->setValue(0);
  QApplication::processEvents();
  clickField();
  EXPECT_TRUE(field->hasFocus());
  EXPECT_TRUE(list->isSearching());
  EXPECT_EQ(views->searches, 1);

  for (const Qt::FocusReason reason : {Qt::ActiveWindowFocusReason, Qt::PopupFocusReason}) {
    QFocusEvent back(QEvent::FocusIn, reason);
    QApplication::sendEvent(field, &back);
  }
  EXPECT_EQ(views->searches, 1);

  // The user went to the list and comes back to the field: the search goes on, reported again.
  list->tableView()->view()->setFocus(Qt::MouseFocusReason);
  QApplication::processEvents();
  ASSERT_FALSE(field->hasFocus());
  clickField();
  EXPECT_EQ(views->searches, 2);
  EXPECT_TRUE(list->isSearching());

  list->stopSearch();
  EXPECT_TRUE(list->beginSearchByKey());  // Ctrl+F
  EXPECT_EQ(views->searches, 3);
  FirebaseAnalyticsManager::sharedManager().setSink(nullptr);
}

}  // namespace

namespace {

// An overlay that records what the list tells it.
class RecordingOverlay : public shell::SearchOverlay {
 public:
  std::vector<std::string> calls;
  void setText(const QString& text) override { calls.push_back("text " + text.toStdString()); }
  void setDeviceType(int64_t deviceType) override { calls.push_back("source " + std::to_string(deviceType)); }
  void setVcMode(int64_t) override {}
  void setViewType(int64_t) override {}
  void reloadData() override {}
  void allCloseSections() override { calls.push_back("close"); }
};

TEST_F(ListScreen, SearchOverlayFollowsTheSearchAndItsRequestsAreCarriedOut) {
  RecordingOverlay* overlay = nullptr;
  shell::registerSearchOverlayMaker([&](QWidget* parent) {
    overlay = new RecordingOverlay;
    overlay->setParent(parent);  // the list owns its overlay, as the real maker makes it
    return overlay;
  });
  show();
  shell::registerSearchOverlayMaker(nullptr);
  ASSERT_NE(overlay, nullptr);
  EXPECT_EQ(list->searchingView(), overlay);
  EXPECT_TRUE(overlay->isHidden());
  overlay->calls.clear();

  list->searchCellDidBeginEditing(*list->searchCell());
  EXPECT_FALSE(overlay->isHidden());
  // The index leads nowhere under the overlay, also after a reload.
  list->reloadData();
  shelltest::drain();
  EXPECT_TRUE(list->tableView()->indexBar()->isHidden());
  list->searchCellDidChangeText(*list->searchCell(), "ar");
  EXPECT_EQ(overlay->calls, (std::vector<std::string>{"text ", "text ar"}));

  // A song of the results plays the results; an album's container is pushed over the list.
  auto song = controltest::song("found.flac");
  list->searchResultViewDidSelectPlayWithMediaItems(*overlay, {song}, song, MusicPlayModeNormal);
  EXPECT_EQ(controller->selectedMediaItem(), song);
  auto* container = new shell::ListContainerViewController(ViewTypeAlbumMusicList);
  list->searchResultViewDidSelectWithViewController(*overlay, container);
  EXPECT_EQ(stack->topScreen(), container);

  overlay->calls.clear();
  list->stopSearch();
  EXPECT_TRUE(overlay->isHidden());
  EXPECT_FALSE(list->tableView()->indexBar()->isHidden());
  EXPECT_EQ(overlay->calls, std::vector<std::string>{"close"});
}

}  // namespace
