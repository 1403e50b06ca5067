// What the settings rows paint: the choice rows' check art and the section titles as written.
#include <gtest/gtest.h>

#include <QFontMetricsF>
#include <QImage>
#include <QPainter>

#include "settings/ui/rows/SettingCells.h"
#include "ui/kit/Appearance.h"
#include "ui/stores/ImageStore.h"

using namespace settingsui;

namespace {

QImage paintRow(const ui::CellRenderer& renderer, const QVariant& data, bool selected, QSize size = {320, 44}) {
  QImage image(size, QImage::Format_ARGB32_Premultiplied);
  image.fill(Qt::transparent);
  QPainter painter(&image);
  ui::CellState state;
  state.selected = selected;
  renderer.paint(painter, image.rect(), data, state);
  return image;
}

}  // namespace

// Each state of a choice row shows its own list check image (off is an empty box, not nothing),
// and the pressed art while the row is highlighted.
TEST(SettingRowsPaint, CheckRowShowsTheListCheckImageOfItsState) {
  struct Case {
    bool on, selected;
    const char* image;
  } cases[] = {{true, false, "list_check_2_off"},
               {false, false, "list_check_1_off"},
               {true, true, "list_check_2_on"},
               {false, true, "list_check_1_on"}};
  const SettingCheckCellRenderer renderer;
  for (const Case& c : cases) {
    const QImage painted = paintRow(renderer, QVariantMap{{"title", QString()}, {"on", c.on}}, c.selected);
    const QRect check = SettingCheckCellRenderer::checkRect(painted.rect());
    ASSERT_TRUE(painted.rect().contains(check));
    QImage expected(painted.size(), QImage::Format_ARGB32_Premultiplied);
    expected.fill(c.selected ? ui::Appearance::selectedRowFill() : QColor(Qt::white));
    QPainter(&expected).drawPixmap(check, ui::ImageStore::named(QString::fromLatin1(c.image), check.size()));
    EXPECT_EQ(painted.copy(check), expected.copy(check)) << c.image;
    EXPECT_EQ(SettingCheckCellRenderer::checkImageName(c.on, c.selected), QString::fromLatin1(c.image));
  }
}

// A section's title is shown in the case its text has.
TEST(SettingRowsPaint, SectionTitleIsShownAsWritten) {
  const SettingSectionRenderer renderer;
  EXPECT_NE(paintRow(renderer, QStringLiteral("Library"), false), paintRow(renderer, QStringLiteral("LIBRARY"), false));
}

// A one-line title too wide for its room is drawn smaller until it fits, at most to half its size;
// a title that fits keeps its size.
TEST(SettingRowsPaint, AWideTitleShrinksToFitItsRoom) {
  QFont font = ui::Appearance::font(ui::Appearance::TextStyle::Body);
  font.setPixelSize(17);
  const QString title = QStringLiteral("Integer-Multiple Upsampling");
  const double whole = QFontMetricsF(font).horizontalAdvance(title);
  struct Case {
    const char* what;
    double width;
    bool shrunk, fits;
  } cases[] = {{"room to spare", whole + 10, false, true},
               {"a little short", whole * 0.85, true, true},
               {"far too short", whole * 0.3, true, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const QFont fitted = SettingCellRenderer::fittedTitleFont(font, title, c.width);
    EXPECT_EQ(fitted.pixelSize() < 17, c.shrunk);
    EXPECT_GE(fitted.pixelSize(), 9) << "never below half the size";
    EXPECT_EQ(QFontMetricsF(fitted).horizontalAdvance(title) <= c.width, c.fits);
    if (c.fits && c.shrunk) {
      QFont larger = fitted;
      larger.setPixelSize(fitted.pixelSize() + 1);
      EXPECT_GT(QFontMetricsF(larger).horizontalAdvance(title), c.width) << "the largest size that fits";
    }
  }
}
