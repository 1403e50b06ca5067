// Tile captions use the two lines of room under the picture: a title and its subtitle one line
// each, a title alone wrapped onto the second; whatever is cut ends in an ellipsis and no line
// is wider than the tile.
#include <gtest/gtest.h>

#include <QFontMetrics>
#include <QIcon>
#include <QPixmap>
#include <QStandardItemModel>

#include "UiTestSupport.h"
#include "ui/table/GridView.h"

namespace {

constexpr QChar kEllipsis(0x2026);

TEST(GridCaption, LinesFitTheTileAndCutTextEndsInAnEllipsis) {
  const QFont title = ui::GridView::captionTitleFont(), subtitle = ui::GridView::captionSubtitleFont();
  struct Case {
    const char* what;
    QString caption;
    int width;
    int lines;
    bool firstCut, secondCut;
  } cases[] = {
      {"short title and artist", "Blue\nAnn", 120, 2, false, false},
      {"long title and artist", "Blue Hour over the Harbour at Dawn\nThe Northern Lights Chamber Orchestra", 100, 2,
       true, true},
      {"title without artist", "Winter Light\n", 120, 1, false, false},
      {"short title alone", "Winter", 120, 1, false, false},
      {"title alone on two lines", "Blue Hour over the Harbour", 110, 2, false, false},
      {"long title alone", "Blue Hour over the Harbour at Dawn with the Boats Coming In", 100, 2, false, true},
      {"Japanese title alone", QStringLiteral("冬の光と青い時間の港の朝焼けの歌とその続きの長い題名"), 100, 2, false,
       true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const QStringList lines = ui::GridView::captionLines(c.caption, title, subtitle, c.width);
    ASSERT_EQ(lines.size(), c.lines);
    const bool subtitled = c.caption.contains(u'\n');
    for (int i = 0; i < lines.size(); ++i) {
      const QFont& font = subtitled && i == 1 ? subtitle : title;
      EXPECT_LE(QFontMetrics(font).horizontalAdvance(lines[i]), c.width) << lines[i].toStdString();
      EXPECT_EQ(lines[i].endsWith(kEllipsis), i == 0 ? c.firstCut : c.secondCut) << lines[i].toStdString();
    }
    if (!subtitled && lines.size() == 2 && !c.secondCut) {
      // Wrapped, nothing lost: the two lines read as the title.
      QString joined = lines[0] + lines[1], whole = c.caption;
      EXPECT_EQ(joined.remove(u' '), whole.remove(u' '));
    }
    if (!subtitled && lines.size() == 2) {
      EXPECT_FALSE(lines[0].isEmpty());
    }
  }
}

// A title above a subtitle may be given two lines: it wraps onto the second before it is cut,
// and the subtitle keeps its one line.
TEST(GridCaption, ATitleGivenTwoLinesWrapsAboveItsSubtitle) {
  const QFont title = ui::GridView::captionTitleFont(), subtitle = ui::GridView::captionSubtitleFont();
  const QString caption = QStringLiteral("Blue Hour over The Harbour\nAnn");
  const QStringList one = ui::GridView::captionLines(caption, title, subtitle, 110);
  const QStringList two = ui::GridView::captionLines(caption, title, subtitle, 110, 2);
  ASSERT_EQ(one.size(), 2);
  EXPECT_TRUE(one[0].endsWith(kEllipsis));
  ASSERT_EQ(two.size(), 3);
  EXPECT_FALSE(two[0].endsWith(kEllipsis));
  EXPECT_FALSE(two[1].endsWith(kEllipsis));
  EXPECT_EQ(QString(two[0] + two[1]).remove(u' '), QStringLiteral("BlueHouroverTheHarbour"));
  EXPECT_EQ(two[2], QStringLiteral("Ann"));
  const QStringList shortTitle = ui::GridView::captionLines(QStringLiteral("Blue\nAnn"), title, subtitle, 110, 2);
  EXPECT_EQ(shortTitle, (QStringList{QStringLiteral("Blue"), QStringLiteral("Ann")}));
}

// A tile whose item gives a border colour has its picture framed; without one nothing is drawn
// round it. A title given two lines paints them.
TEST(GridCaption, ATileDrawsTheFrameAndTitleLinesItsItemGives) {
  std::unique_ptr<QWidget> window(uitest::makeWindow(375, 667));
  auto* grid = new ui::GridView(window.get());
  QStandardItemModel model;
  const QString caption = QStringLiteral("Blue Hour over the Harbour at Dawn\nAnn");
  for (int i = 0; i < 2; ++i) {
    auto* item = new QStandardItem(caption);
    QPixmap picture(64, 64);
    picture.fill(Qt::white);
    item->setIcon(QIcon(picture));
    if (i == 1) {
      item->setData(QColor(88, 88, 90), ui::GridView::kPictureBorderRole);
      item->setData(2, ui::GridView::kTitleLinesRole);
    }
    model.appendRow(item);
  }
  grid->setModel(&model);
  grid->resize(375, 600);
  grid->setColumns(3);
  window->show();
  uitest::drain();
  const QImage shown = grid->viewport()->grab().toImage().convertToFormat(QImage::Format_ARGB32);
  const QRect plain = grid->visualRect(model.index(0, 0)), framed = grid->visualRect(model.index(1, 0));
  const QSize side = grid->iconSize();
  const auto pictureOf = [&](const QRect& tile) {
    return QRect(tile.left() + (tile.width() - side.width()) / 2, tile.top(), side.width(), side.height());
  };
  const QRect a = pictureOf(plain), b = pictureOf(framed);
  // The top-left corner of the picture: white without a frame, darkened by the grey frame.
  EXPECT_EQ(shown.pixelColor(a.topLeft() + QPoint(a.width() / 2, 0)), QColor(Qt::white));
  EXPECT_LT(shown.pixelColor(b.topLeft() + QPoint(b.width() / 2, 0)).red(), 255);
  EXPECT_EQ(shown.pixelColor(b.center()), QColor(Qt::white)) << "the frame is round the picture, not over it";
  // The captions differ: the second paints the title's second line where the first has the artist.
  const QRect captionA(plain.left(), a.bottom() + 1, plain.width(), ui::GridView::kCaptionHeight);
  const QRect captionB(framed.left(), b.bottom() + 1, framed.width(), ui::GridView::kCaptionHeight);
  EXPECT_NE(shown.copy(captionA), shown.copy(captionB));
  grid->setModel(nullptr);
}

TEST(GridCaption, TilesLeaveRoomForTwoCaptionLines) {
  std::unique_ptr<QWidget> window(uitest::makeWindow(375, 667));
  auto* grid = new ui::GridView(window.get());
  QStandardItemModel model;
  model.appendRow(new QStandardItem(QStringLiteral("Blue Hour\nAnn")));
  grid->setModel(&model);
  grid->resize(375, 600);
  grid->setColumns(3);
  const QFont title = ui::GridView::captionTitleFont(), subtitle = ui::GridView::captionSubtitleFont();
  const int needed = QFontMetrics(title).height() + QFontMetrics(subtitle).height();
  EXPECT_GE(grid->gridSize().height() - grid->iconSize().height(), needed);
  const QRect tile = grid->visualRect(model.index(0, 0));
  EXPECT_GE(tile.height(), grid->iconSize().height() + needed);
  grid->setModel(nullptr);
}

}  // namespace
