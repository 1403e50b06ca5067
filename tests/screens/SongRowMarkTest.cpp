// The song rows' playing mark: the song meter over the playing row of a list (library, streaming
// and the media song cell), driven by the analysis reports only while it is in sight; and a
// cut title that scrolls in the row under the pointer.
#include <gtest/gtest.h>

#include <QApplication>
#include <QMouseEvent>
#include <QScrollBar>
#include <algorithm>
#include <functional>

#include "ui/kit/Settle.h"
#include "library/model/SpotifySongListModel.h"
#include "playback/control/MusicPlayManager.h"
#include "platform/NotificationCenter.h"
#include "screens/cells/MediaCellData.h"
#include "screens/cells/MediaCellRenderers.h"
#include "screens/meters/RateMeterView.h"
#include "screens/meters/VisualizerModel.h"
#include "streaming/ui/cells/StreamingCellRenderers.h"
#include "streaming/ui/cells/StreamingCells.h"
#include "ui/table/TableView.h"

namespace songrowmark {

std::shared_ptr<BaseMediaItem> track(int i, const std::string& name) {
  return std::make_shared<SpotifySongListModel>(
      platform::Dictionary{{"name", name}, {"id", "t" + std::to_string(i)}, {"duration_ms", int64_t(200000)}});
}

// A row of each song cell, playing or not.
struct Row {
  const char* name;
  std::function<std::shared_ptr<const ui::CellRenderer>()> renderer;
  std::function<QVariant(int row, const std::string& title, bool playing)> data;
};

const Row kRows[] = {
    {"library song cell", [] { return std::make_shared<mediacell::SongCellRenderer>(nullptr); },
     [](int row, const std::string& title, bool playing) {
       mediacell::SongCellData cell;
       cell.item = track(row, title);
       cell.playing = playing;
       return QVariant::fromValue(cell);
     }},
    {"media song cell", [] { return std::make_shared<streamingcell::StreamingSongCellRenderer>(); },
     [](int row, const std::string& title, bool playing) {
       StreamingSongCell cell;
       cell.setMediaItem(track(row, title), true, row);
       cell.setPlaying(playing);
       return QVariant::fromValue(cell);
     }},
    {"streaming song row", [] { return std::make_shared<streamingcell::SongListCellRenderer>(nullptr); },
     [](int, const std::string& title, bool playing) {
       SpotifySongListCell cell;
       cell.setCellInformation({}, QStringLiteral("3:20"), QStringLiteral("Artist / Album"), QStringLiteral("AAC"),
                               QString::fromStdString(title), 5, {});
       cell.setSpotifyMusicPlaying(playing);
       return QVariant::fromValue(cell);
     }},
};

class Songs : public ui::TableDataSource {
 public:
  const Row* row = nullptr;
  int playing = -1;
  std::vector<std::string> titles;
  int numberOfSections() const override { return 1; }
  int numberOfRows(int) const override { return int(titles.size()); }
  QString cellKind(ui::IndexPath) const override { return QStringLiteral("song"); }
  QVariant cellData(ui::IndexPath p) const override {
    return row->data(p.row, titles[size_t(p.row)], p.row == playing);
  }
};

struct SongList {
  Songs source;
  std::unique_ptr<ui::TableView> table;
  explicit SongList(const Row& row) {
    source.row = &row;
    for (int i = 0; i < 60; ++i) source.titles.push_back("Song " + std::to_string(i));
    source.titles[0] = "A song whose title is far too long for the row it is listed in, by far";
    table = std::make_unique<ui::TableView>(&source);
    table->registerRenderer(QStringLiteral("song"), row.renderer());
    table->resize(375, 500);
    table->show();
    ui::settle();
  }
  QRect rowRect(int row) const { return table->view()->visualRect(table->model()->indexFor({0, row})); }
  void play(int row) {
    source.playing = row;
    table->relayoutRows();
    ui::settle();
  }
};

void postAnalysis() {
  platform::NotificationCenter::defaultCenter().post(MusicPlayManagerDidUpdateAnalyzeDataNotification, nullptr,
                                                     {{MusicPlayManagerAnalyzeDSDDataUserInfoKey, platform::Array{}}});
}

TEST(SongRowMark, ThePlayingRowShowsTheSongMeterWhereItsDurationWas) {
  for (const Row& row : kRows) {
    SCOPED_TRACE(row.name);
    SongList list(row);
    EXPECT_EQ(list.table->playingMark(), nullptr) << "nothing plays";
    list.play(2);
    auto* mark = qobject_cast<meters::SongWaveformView*>(list.table->playingMark());
    ASSERT_NE(mark, nullptr);
    EXPECT_TRUE(mark->isVisible());
    EXPECT_EQ(mark->size(), QSize(mediacell::kPlayingMarkWidth, mediacell::kPlayingMarkHeight));
    // Its bars (the top half) lie inside the playing row, at its right where the duration goes.
    const QRect bars(mark->pos(), QSize(mark->width(), mark->height() / 2));
    EXPECT_TRUE(list.rowRect(2).contains(bars)) << bars.y() << " in " << list.rowRect(2).y();
    EXPECT_GT(bars.left(), list.rowRect(2).width() * 3 / 4);
    // Each report makes the bars jump; between reports they fall.
    postAnalysis();
    EXPECT_TRUE(mark->isTimerActive());
    mark->fire();
    for (int band = 0; band < meters::SongWaveformModel::kBands; ++band) {
      EXPECT_GE(mark->model().value(band), -99.0f);
      EXPECT_LE(mark->model().value(band), -30.0f);
    }
  }
}

TEST(SongRowMark, OnlyAMarkInSightAnimatesAndItFollowsThePlayingRow) {
  for (const Row& row : kRows) {
    SCOPED_TRACE(row.name);
    SongList list(row);
    list.play(1);
    auto* mark = qobject_cast<meters::SongWaveformView*>(list.table->playingMark());
    ASSERT_NE(mark, nullptr);
    // Scrolled out of sight: hidden, and the reports leave it still.
    list.table->view()->verticalScrollBar()->setValue(list.table->view()->verticalScrollBar()->maximum());
    ui::settle();
    EXPECT_FALSE(mark->isVisible());
    postAnalysis();
    EXPECT_FALSE(mark->isTimerActive());
    // Another song plays, in sight down there: the one mark moves to its row.
    list.play(55);
    EXPECT_EQ(list.table->playingMark(), mark);
    EXPECT_TRUE(mark->isVisible());
    EXPECT_TRUE(list.rowRect(55).contains(mark->pos()));
    // Playback stopped: no row plays, the mark goes.
    list.play(-1);
    EXPECT_FALSE(mark->isVisible());
  }
}

TEST(SongRowMark, AMarkShownAgainHasNoBarsLeftFromBeforeItWasHidden) {
  for (const Row& row : kRows) {
    SCOPED_TRACE(row.name);
    SongList list(row);
    list.play(1);
    auto* mark = qobject_cast<meters::SongWaveformView*>(list.table->playingMark());
    ASSERT_NE(mark, nullptr);
    double clock = 0;
    mark->setClock([&] { return clock; });
    postAnalysis();
    mark->fire();
    float highest = meters::VisualizerModel::kNone;
    for (int band = 0; band < meters::SongWaveformModel::kBands; ++band) highest = std::max(highest, mark->model().value(band));
    ASSERT_GT(highest, meters::VisualizerModel::kFloorDb) << "the report raised the bars";
    // Another screen over the list while the song pauses: no report comes, and the bars must not
    // stand still where they were when the list shows again.
    // Hidden, the mark drops its bars at once and rests.
    list.table->hide();
    ui::settle();
    EXPECT_FALSE(mark->isTimerActive());
    clock = 10;
    list.table->show();
    ui::settle();
    ASSERT_TRUE(mark->isVisible());
    for (int band = 0; band < meters::SongWaveformModel::kBands; ++band)
      EXPECT_LT(mark->model().value(band), meters::VisualizerModel::kFloorDb) << "band " << band;
    EXPECT_FALSE(mark->isTimerActive()) << "nothing to move, it rests";
  }
}

TEST(SongRowMark, TheCutTitleOfTheRowUnderThePointerScrolls) {
  for (const Row& row : kRows) {
    SCOPED_TRACE(row.name);
    SongList list(row);
    double clock = 0;
    list.table->view()->setTickClock([&] { return clock; });
    QWidget* viewport = list.table->view()->viewport();
    const QImage resting = viewport->grab(list.rowRect(0)).toImage();
    const QPoint at = list.rowRect(0).center();
    QMouseEvent move(QEvent::MouseMove, QPointF(at), viewport->mapToGlobal(QPointF(at)), Qt::NoButton, Qt::NoButton,
                     Qt::NoModifier);
    QApplication::sendEvent(viewport, &move);
    ui::settle();
    EXPECT_EQ(viewport->grab(list.rowRect(0)).toImage(), resting) << "it rests 2 s first";
    clock = 3;
    EXPECT_NE(viewport->grab(list.rowRect(0)).toImage(), resting);
    EXPECT_EQ(list.table->view()->cutTextAt(list.rowRect(0).topLeft() + QPoint(100, 18)).first,
              QString::fromStdString(list.source.titles[0]));
  }
}

}  // namespace songrowmark
