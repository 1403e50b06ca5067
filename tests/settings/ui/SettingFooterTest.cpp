// A settings section's footer note as the list paints it: the sentence as written (not
// upper-cased into a header), wrapped to the list's width in both languages, the row as high as
// its lines so nothing is cut at the bottom or the right, and never a row to select.
#include <gtest/gtest.h>

#include <QFont>
#include <QFontMetrics>
#include <QImage>

#include "platform/LocalizedString.h"
#include "settings/ui/rows/SettingCells.h"
#include "settings/ui/rows/SettingsTableViewController.h"
#include "ui/kit/Appearance.h"
#include "ui/kit/Settle.h"
#include "ui/stores/Strings.h"
#include "ui/table/TableView.h"

using namespace settingsui;

namespace {

constexpr const char* kNoteKey = "IDS_LBL_QUICK_SETTING_QUICKHOLDER_DESCRIPTION";

// A switch under a header with the note as the section's footer, then a section of one row.
class NoteScreen final : public SettingsTableViewController {
 public:
  NoteScreen() {
    setDataSource(SettingsTable(
        {{"IDS_LBL_QUICK_SETTING_QUICKHOLDER",
          {SettingRowEntry{"IDS_LBL_QUICK_SETTING_QUICKHOLDER_SWITCH", 7, 16, SettingCellTypeSwitch, 0, 0, {}}},
          kNoteKey},
         {"IDS_LBL_QUICK_SETTING_SUBTITLE_NAME", {SettingRowEntry{"IDS_LBL_QUICK_SETTING_TAP", 8, 16, SettingCellTypeArrow, 0, 0, {}}}}}));
  }
};

// The rows of `image` inside `rect` that hold any pixel other than `ground`, as first and
// last; {-1, -1} when none does. Columns from `fromX` on only.
std::pair<int, int> inkRows(const QImage& image, const QRect& rect, QRgb ground, int fromX) {
  int first = -1, last = -1;
  for (int y = rect.top(); y <= rect.bottom(); ++y)
    for (int x = std::max(rect.left(), fromX); x <= rect.right(); ++x)
      if (image.pixel(x, y) != ground) {
        if (first < 0) first = y;
        last = y;
        break;
      }
  return {first, last};
}

class SettingFooter : public testing::Test {
 protected:
  void TearDown() override { platform::setPreferredLanguage(""); }
};

TEST_F(SettingFooter, TheNoteWrapsToTheWidthAndItsRowHoldsEveryLine) {
  struct Case {
    const char* language;
    int width;
  };
  for (const Case& c : {Case{"en", 375}, Case{"ja", 375}, Case{"en", 300}, Case{"ja", 300}, Case{"en", 800}}) {
    platform::setPreferredLanguage(c.language);
    NoteScreen screen;
    screen.resize(c.width, 600);
    screen.loadViewIfNeeded();
    screen.beginAppearanceTransition(true, false);
    screen.endAppearanceTransition();
    screen.show();
    ui::settle();
    const std::string label = std::string(c.language) + " " + std::to_string(c.width);

    ASSERT_EQ(screen.numberOfRows(0), 2) << label;
    const ui::IndexPath at{0, 1};
    ASSERT_TRUE(screen.isFooter(at));
    EXPECT_FALSE(screen.isFooter({0, 0}));
    EXPECT_FALSE(screen.isFooter({1, 0})) << "a section without a footer key has none";
    EXPECT_FALSE(screen.isRowEnabled(at));
    EXPECT_EQ(screen.settingRowFromIndexPath(at), -1);
    // The sentence as the string table has it, not upper-cased.
    EXPECT_EQ(screen.cellData(at).toString(), ui::Strings::ids(kNoteKey)) << label;

    ui::SectionListView* view = screen.tableView()->view();
    const QRect footer = view->visualRect(screen.tableView()->model()->indexFor(at));
    ASSERT_TRUE(footer.isValid()) << label;
    QImage image = view->viewport()->grab().toImage().convertToFormat(QImage::Format_RGB32);
    const QRgb band = ui::Appearance::sectionBand().rgb();
    const auto [top, bottom] = inkRows(image, footer, band, footer.left());
    ASSERT_GE(top, 0) << label << ": the note is painted";
    const int lineHeight = QFontMetrics([&] {
                             QFont f = view->font();
                             f.setPixelSize(ui::Appearance::kCaptionSize);
                             return f;
                           }()).lineSpacing();
    // Wrapped onto two lines or more where one line cannot hold it, one line where it can.
    const bool wraps = c.width < 600;
    if (wraps)
      EXPECT_GT(bottom - top, lineHeight) << label;
    else
      EXPECT_LE(bottom - top, lineHeight) << label;
    // Nothing reaches the bottom edge (a cut line would) or the right margin.
    EXPECT_LT(bottom, footer.bottom() - SettingFooterRenderer::kBottomMargin / 2) << label;
    const auto [rightTop, rightBottom] =
        inkRows(image, footer, band, footer.right() + 1 - SettingFooterRenderer::kSideMargin + 2);
    EXPECT_EQ(rightTop, -1) << label << ": text in the right margin";
    // The next section starts under the note, not over it.
    EXPECT_EQ(view->visualRect(screen.tableView()->model()->headerIndex(1)).top(), footer.bottom() + 1) << label;
  }
}

TEST_F(SettingFooter, ThePainterMeasuresWhatItPaints) {
  platform::setPreferredLanguage("en");
  const SettingFooterRenderer renderer;
  QFont font;
  const QString note = ui::Strings::ids(kNoteKey);
  // Narrower means taller; an empty note keeps only the margins.
  const int wide = renderer.heightFor(note, 2000, font), narrow = renderer.heightFor(note, 200, font);
  EXPECT_LT(wide, narrow);
  EXPECT_EQ(renderer.heightFor(QString(), 375, font), renderer.height());
  // A width smaller than the margins still gives a height, one character a line at worst.
  EXPECT_GT(renderer.heightFor(note, 10, font), narrow);
}

}  // namespace
