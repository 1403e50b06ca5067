// The information panel: the file size text, rebuilding only for changed values (always for
// the item), the pending metadata load, the lyrics section and its height, the click anywhere on
// it that asks to flip back, and a cut value shown whole in its tooltip.
#include <gtest/gtest.h>

#include <QAbstractItemView>
#include <QApplication>
#include <QHelpEvent>
#include <QMouseEvent>
#include <QToolTip>
#include <functional>

#include "library/model/BaseMediaItem.h"
#include "screens/nowplaying/MusicViewDisplay.h"
#include "screens/nowplaying/NowPlayingTestSupport.h"
#include "shell/FormFactor.h"
#include "ui/kit/Settle.h"
#include "ui/stores/Strings.h"
#include "ui/table/TableModel.h"
#include "ui/table/TableView.h"

using namespace nowplayingtest;

// Checks the information panel at two levels: its data, through the sections and a counter that
// grows with each rebuild, and its drawn list, through the rectangles the table view gives for
// rows and headings. Most tests start a song on the fixture's controller, build a panel over the
// controller's manager and hand it the item; the flip tests go through a whole now-playing screen
// instead. Geometry is read after the panel is shown and ui::settle() has run, because rectangles
// depend on the finished layout. The form factor is shared state and is put back by the test that
// changes it.
TEST(PlayMusicInfoFileSize, Texts) {
  // Sizes are in decimal megabytes, rounded to two places with trailing zeros dropped: 5,678,901
  // bytes is 5.678901, shown as "5.68MB", and 12,500,000 gives "12.5MB". 999 bytes round down to
  // "0MB", while a size of exactly 0 shows a dash instead of a number.
  const std::vector<std::pair<uint64_t, const char*>> cases = {
      {12'340'000, "12.34MB"}, {12'500'000, "12.5MB"}, {12'000'000, "12MB"}, {999, "0MB"},
      {5'678'901, "5.68MB"},   {0, "\u2014"}};
  for (const auto& [bytes, text] : cases) EXPECT_EQ(nowplaying::fileSizeText(bytes), text) << bytes;
}

TEST_F(NowPlayingFixture, PanelRebuildsOnlyForChangedValues) {
  playAlbum(1);
  PlayMusicInfoView panel(*controller.manager);
  panel.setOutputSamplingRate(96000);
  panel.setBitCount(24);
  panel.setDeviceName("HD-DAC1");
  // The mark the later counts are measured from, taken after the first real values have caused
  // their rebuilds.
  const uint64_t built = panel.dataSourceGeneration();
  panel.setOutputSamplingRate(96000);
  panel.setBitCount(24);
  // A zero rate or format was never replaced by another value, so setting it is no change either.
  panel.setInputSamplingRate(0);
  panel.setAudioFormatType(0);
  panel.setDeviceName("HD-DAC1");
  panel.setDeviceDacName("");
  EXPECT_EQ(panel.dataSourceGeneration(), built);
  panel.setMediaItem(album[0]);
  panel.setMediaItem(album[0]);
  // Both calls count, the second with the very same item: unlike the plain values, an item is not
  // compared with the one before.
  EXPECT_EQ(panel.dataSourceGeneration(), built + 2) << "the same item rebuilds";
  panel.setDeviceDacName("USB");
  EXPECT_EQ(panel.dataSourceGeneration(), built + 3);
}

TEST_F(NowPlayingFixture, PanelRowsWithoutRatesAndWithLyrics) {
  auto row = std::make_shared<SongItemData>();
  row->path = "Tide.flac";
  row->title = "Tide";
  row->albumTitle = "Harbour Lights";
  // Three line breaks make four lines, and the last is long enough to wrap in a narrow panel,
  // which the width checks below rely on.
  row->lyrics = "First line\nsecond line\nthird line\nand a rather longer fourth line that wraps";
  row->filesize = 12'500'000;
  std::shared_ptr<BaseMediaItem> song = std::make_shared<DocumentItem>(row);
  album = {song};
  ASSERT_TRUE(controller->playWithMode(MusicPlayModeNormal, MusicRepeatModeNone, album, album[0]));
  PlayMusicInfoView panel(*controller.manager);
  panel.resize(300, 400);
  panel.setMediaItem(song);
  const auto& sections = panel.dataSource();
  // The lyrics come last, as section 2, and exist for songs that have some.
  ASSERT_EQ(sections.size(), 3u);
  EXPECT_EQ(sections[0].rows[1].value, "Harbour Lights");
  // The item carries no rates, and rows 4 and 5 show a dash for them rather than a zero.
  EXPECT_EQ(sections[0].rows[4].value, "-");
  EXPECT_EQ(sections[0].rows[5].value, "-");
  EXPECT_EQ(sections[0].rows[6].value, "12.5MB");
  EXPECT_EQ(sections[2].title, "IDS_LBL_LYRICS");
  // Four lines of at least 14 come to 56, so the row has to be taller than that.
  EXPECT_GT(panel.lyricsRowHeight(), 4 * 14) << "four lines and more, plus the margin";
  panel.resize(150, 400);
  const int narrow = panel.lyricsRowHeight();
  panel.resize(600, 400);
  // No item is set between the two widths, so the height follows the panel's current width: at 150
  // the long line takes more lines than at 600.
  EXPECT_LT(panel.lyricsRowHeight(), narrow) << "a wider panel wraps less";

  album = {albumSong("Plain")};
  ASSERT_TRUE(controller->playWithMode(MusicPlayModeNormal, MusicRepeatModeNone, album, album[0]));
  panel.setMediaItem(album[0]);
  EXPECT_EQ(panel.dataSource().size(), 2u) << "no lyrics section without lyrics";
}

// The wide layout's panel has its own sizes: headings of 44 then 114, rows of 45 in 18-point
// text and lyrics at 17; the narrow one 20, 30, 12 and 14.
TEST_F(NowPlayingFixture, ThePanelsSizesFollowTheLayout) {
  auto row = std::make_shared<SongItemData>();
  row->path = "Tide.flac";
  row->title = "Tide";
  row->lyrics = "First line\nsecond line\nthird line";
  std::shared_ptr<BaseMediaItem> song = std::make_shared<DocumentItem>(row);
  album = {song};
  ASSERT_TRUE(controller->playWithMode(MusicPlayModeNormal, MusicRepeatModeNone, album, album[0]));
  // The first heading has its own height because the wide layout gives it less room than the later
  // ones; in the narrow layout the two are equal.
  struct Case {
    bool pad;
    int firstHeader, otherHeader, row;
    int lyricsLine;  // the lyrics' line height at least
  };
  for (const Case& c : {Case{false, 20, 20, 30, 14}, Case{true, 44, 114, 45, 17}}) {
    SCOPED_TRACE(c.pad);
    shell::setPad(c.pad);
    // A new panel for each layout, built after the form factor is set.
    PlayMusicInfoView panel(*controller.manager);
    panel.resize(400, 1200);
    panel.setMediaItem(song);
    panel.show();
    ui::settle();
    const QAbstractItemView* view = panel.oTableView()->view();
    const ui::TableModel* model = panel.oTableView()->model();
    ASSERT_EQ(panel.numberOfSections(), 3);
    EXPECT_EQ(view->visualRect(model->headerIndex(0)).height(), c.firstHeader);
    EXPECT_EQ(view->visualRect(model->headerIndex(1)).height(), c.otherHeader);
    EXPECT_EQ(view->visualRect(model->headerIndex(2)).height(), c.otherHeader);
    EXPECT_EQ(view->visualRect(model->indexFor({0, 0})).height(), c.row);
    EXPECT_EQ(view->visualRect(model->indexFor({1, 1})).height(), c.row);
    // Three lines plus 30 of margin: at least 3 * 14 + 30 = 72 in the narrow layout and 3 * 17 +
    // 30 = 81 in the wide one. A lower bound, since the real line height depends on the font.
    EXPECT_GE(view->visualRect(model->indexFor({2, 0})).height(), 3 * c.lyricsLine + 30);
  }
  shell::setPad(false);
}

TEST_F(NowPlayingFixture, OnlyThePendingMetadataLoadRebuildsThePanel) {
  playAlbum(1);
  PlayMusicInfoView panel(*controller.manager);
  // A song of another source, whose file metadata is read on demand.
  auto server = controltest::urlItem("http://192.0.2.1/songs/tide.flac");
  panel.setMediaItem(server);
  const uint64_t pending = panel.metadataIdentifier();
  ASSERT_NE(pending, 0u) << "an item without metadata starts a load";
  const uint64_t built = panel.dataSourceGeneration();
  auto& center = platform::NotificationCenter::defaultCenter();
  // The report of some other load, told apart by its number alone; the panel must leave its rows
  // as they are.
  center.post(BaseMediaItemDidLoadedMetaDataNotification, nullptr,
              {{BaseMediaItemIdentifierUserInfoKey, platform::Value(int64_t(pending + 1000))}});
  EXPECT_EQ(panel.dataSourceGeneration(), built);
  center.post(BaseMediaItemDidLoadedMetaDataNotification, nullptr,
              {{BaseMediaItemIdentifierUserInfoKey, platform::Value(int64_t(pending))}});
  EXPECT_EQ(panel.dataSourceGeneration(), built + 1);
  // Zero means that no load is pending, so a repeated report with the old number no longer
  // matches.
  EXPECT_EQ(panel.metadataIdentifier(), 0u);
  controltest::drainMainQueue();
}

TEST_F(NowPlayingFixture, ArtworkAndPanelFlipBothWays) {
  playAlbum(1);
  MusicViewController& view = open();
  view.show();
  ui::settle();
  EXPECT_FALSE(view.playMusicInfoView()->isVisible());
  child<QPushButton>("oArtworkBtn")->click();
  ui::settle();
  EXPECT_TRUE(view.showInfo());
  EXPECT_TRUE(view.playMusicInfoView()->isVisible());
  // Calls the panel's handler directly; real clicks on its various parts are tested further down.
  view.playMusicInfoView()->didSelectGesture();  // a tap on the panel
  ui::settle();
  EXPECT_FALSE(view.showInfo());
  EXPECT_FALSE(view.playMusicInfoView()->isVisible());
}

namespace {

// A left click as the window system delivers it: press and release at `at` of `widget`.
void clickAt(QWidget* widget, QPoint at) {
  const QPointF local(at), global(widget->mapToGlobal(at));
  QMouseEvent press(QEvent::MouseButtonPress, local, global, Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
  // Qt reports the buttons still down after the event, so the release names the left button as its
  // cause but none as held.
  QMouseEvent release(QEvent::MouseButtonRelease, local, global, Qt::LeftButton, Qt::NoButton, Qt::NoModifier);
  // sendEvent() hands the event straight to this widget without looking up what lies under the
  // point, so the caller has to name the widget that would really receive it.
  QApplication::sendEvent(widget, &press);
  QApplication::sendEvent(widget, &release);
}

}  // namespace

// Anywhere on the panel flips back: a row, a section heading, the room below the last row and the
// margin around the list.
TEST_F(NowPlayingFixture, AClickAnywhereOnThePanelFlipsBack) {
  playAlbum(1);
  MusicViewController& view = open();
  // Tall enough to leave free room below the last row, which one of the places needs.
  view.resize(375, 900);
  view.show();
  ui::settle();
  PlayMusicInfoView* panel = view.playMusicInfoView();
  QAbstractItemView* list = panel->oTableView()->view();
  ui::TableModel* model = panel->oTableView()->model();
  // The places are functions because the rectangles are worked out on each pass, once the panel is
  // showing and laid out.
  const struct {
    const char* label;
    bool noRow;  // a place of the list where no row is
    std::function<QPair<QWidget*, QPoint>()> where;
  } places[] = {
      {"a row", false, [&] { return QPair<QWidget*, QPoint>(list->viewport(), list->visualRect(model->indexFor({0, 2})).center()); }},
      {"the first heading", true,
       [&] { return QPair<QWidget*, QPoint>(list->viewport(), list->visualRect(model->headerIndex(0)).center()); }},
      {"the second heading", true,
       [&] { return QPair<QWidget*, QPoint>(list->viewport(), list->visualRect(model->headerIndex(1)).center()); }},
      {"below the last row", true,
       [&] {
         const QRect last = list->visualRect(model->indexFor({1, 1}));
         // Halfway between the last row and the bottom of the view: with the row ending at 400 and
         // a view 800 high, the click lands at 600.
         const int below = (last.bottom() + list->viewport()->height()) / 2;
         EXPECT_GT(below, last.bottom() + 2) << "room below the rows";
         return QPair<QWidget*, QPoint>(list->viewport(), QPoint(last.center().x(), below));
       }},
      {"the margin", false, [&] { return QPair<QWidget*, QPoint>(panel, QPoint(panel->width() / 2, 3)); }},
  };
  for (const auto& place : places) {
    SCOPED_TRACE(place.label);
    child<QPushButton>("oArtworkBtn")->click();
    // The flip has to be finished, or the click would meet a panel still turning.
    ui::settle({.finishAnimations = true});
    ASSERT_TRUE(view.showInfo());
    ASSERT_TRUE(panel->isVisible());
    const auto [widget, at] = place.where();
    // A point outside the widget would still be delivered by clickAt(), and the test would prove
    // nothing.
    ASSERT_TRUE(widget->rect().contains(at)) << at.x() << "," << at.y();
    if (place.noRow) {
      // A heading has a valid index of its own, so validity is not enough; it is told from a row
      // by a path whose row is negative.
      ASSERT_FALSE(list->indexAt(at).isValid() && ui::TableModel::pathOf(list->indexAt(at)).row >= 0)
          << "the place is no row";
    }
    clickAt(widget, at);
    ui::settle({.finishAnimations = true});
    EXPECT_FALSE(view.showInfo());
  }
}

// A value cut to its row shows whole, with its title, in the row's tooltip; a value that fits has none.
TEST_F(NowPlayingFixture, ACutValueShowsWholeInItsTooltip) {
  const std::string album = "An Album Title Long Enough Never To Fit Beside Its Row Title In A Narrow Panel";
  auto song = albumSong("Tide", album);
  const MusicPlayManager::ItemList songs{song};
  ASSERT_TRUE(controller->playWithMode(MusicPlayModeNormal, MusicRepeatModeNone, songs, song));
  PlayMusicInfoView panel(*controller.manager);
  panel.resize(300, 500);
  panel.setMediaItem(song);
  panel.show();
  ui::settle();
  QAbstractItemView* list = panel.oTableView()->view();
  ui::TableModel* model = panel.oTableView()->model();
  const QPoint albumRow = list->visualRect(model->indexFor({0, 1})).center();
  const QPoint titleRow = list->visualRect(model->indexFor({0, 3})).center();
  const QString whole = ui::Strings::ids("IDS_LBL_PLAYMUSICINFO_ROW_ALBUM") + ": " + QString::fromStdString(album);
  EXPECT_EQ(panel.wholeTextAt(albumRow), whole);
  EXPECT_EQ(panel.wholeTextAt(titleRow), QString()) << "\"Tide\" fits";

  // The tooltip request goes to the viewport, in whose coordinates the row's position was
  // measured.
  QHelpEvent help(QEvent::ToolTip, albumRow, list->viewport()->mapToGlobal(albumRow));
  QApplication::sendEvent(list->viewport(), &help);
  EXPECT_EQ(QToolTip::text(), whole);
  // The tooltip is shared by the whole application, so it is hidden before the panel changes.
  QToolTip::hideText();
  // Wide enough, the same value fits and has no tooltip.
  panel.resize(1400, 500);
  ui::settle();
  EXPECT_EQ(panel.wholeTextAt(list->visualRect(model->indexFor({0, 1})).center()), QString());
}
