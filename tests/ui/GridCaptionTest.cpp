// Tile captions use the two lines of room under the picture: a title and its subtitle one line
// each, a title alone wrapped onto the second; whatever is cut ends in an ellipsis and no line
// is wider than the tile.
#include <gtest/gtest.h>

#include <QFontMetrics>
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
