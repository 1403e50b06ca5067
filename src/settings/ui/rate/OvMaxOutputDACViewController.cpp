/*
 * Lists the rates of kMaxOutputDACRates under a header that is measured from its own texts. A
 * row's place in that array is its rate, both when the row is filled and when it is chosen. The
 * screen stores nothing: a choice goes to the play controller, the reload reads it back to move
 * the check, and a notification follows.
 */
#include "settings/ui/rate/OvMaxOutputDACViewController.h"

#include "library/model/BaseMediaQuery.h"

#include <QFontMetrics>
#include <QPainter>
#include <algorithm>
#include <QVariantMap>

#include "library/util/OVUtility.h"
#include "platform/NotificationCenter.h"
#include "playback/control/MusicPlayManager.h"
#include "settings/models/EqualizerPresetChoices.h"
#include "settings/ui/rows/SettingCells.h"
#include "settings/ui/rows/SettingsTableViewController.h"
#include "ui/kit/Appearance.h"
#include "ui/kit/TextBreaks.h"
#include "ui/stores/Strings.h"
#include "ui/table/TableView.h"

namespace settingsui {
namespace {

// The header: the title and the explanation, each wrapped, and as tall as the two are at the
// list's width.
class ExplanationRenderer final : public ui::CellRenderer {
 public:
  static constexpr int kInset = 15, kTop = 8, kGap = 4, kBottom = 8;
  int height() const override { return 132; }
  bool heightFollowsText() const override { return true; }
  int heightFor(const QVariant& data, int width, const QFont& font) const override {
    // Measuring and painting both go through parts(), so for the same width and font the height
    // found here fits what is drawn. A title 20 high and an explanation 60 high give 8 + 20 + 4 +
    // 60 + 8 = 100.
    const Parts p = parts(data.toString(), width, font);
    return kTop + p.titleHeight + kGap + p.explanationHeight + kBottom;
  }
  void paint(QPainter& painter, const QRect& rect, const QVariant& data, const ui::CellState&) const override {
    const Parts p = parts(data.toString(), rect.width(), painter.font());
    painter.save();
    painter.fillRect(rect, ui::Appearance::sectionBand());
    const int left = rect.left() + kInset, top = rect.top() + kTop;
    painter.setFont(p.titleFont);
    painter.setPen(ui::Appearance::text());
    painter.drawText(QRect(left, top, p.textWidth, p.titleHeight), kFlags, p.title);
    painter.setFont(p.explanationFont);
    painter.setPen(ui::Appearance::sectionText());
    painter.drawText(QRect(left, top + p.titleHeight + kGap, p.textWidth, p.explanationHeight), kFlags, p.explanation);
    painter.restore();
  }

 private:
  static constexpr int kFlags = Qt::AlignLeft | Qt::AlignTop | Qt::TextWordWrap;
  struct Parts {
    QFont titleFont, explanationFont;
    QString title, explanation;
    int textWidth = 0, titleHeight = 0, explanationHeight = 0;
  };
  static Parts parts(const QString& explanation, int width, const QFont& font) {
    Parts p;
    p.titleFont = font;
    p.titleFont.setBold(true);
    p.explanationFont = ui::Appearance::font(font, ui::Appearance::TextStyle::Caption);
    // The inset is taken off both sides: a width of 400 leaves 370. A list narrower than the
    // insets still gives 1, so the texts are never laid out in a zero or negative width.
    p.textWidth = std::max(1, width - 2 * kInset);
    // Only the explanation arrives as the header's data; the title is read from the string table
    // here.
    p.title = ui::textbreaks::forLayout(ui::Strings::ids("IDS_LBL_MAXOUTPUTDAC_TITLE"), p.titleFont, p.textWidth);
    p.explanation = ui::textbreaks::forLayout(explanation, p.explanationFont, p.textWidth);
    const auto wrapped = [&](const QFont& f, const QString& text) {
      // The rectangle is far taller than the texts need, so only its width decides where lines
      // wrap. The flags must stay those used in paint, or the height would belong to another
      // wrapping.
      return QFontMetrics(f).boundingRect(QRect(0, 0, p.textWidth, 1 << 20), kFlags, text).height();
    };
    p.titleHeight = wrapped(p.titleFont, p.title);
    p.explanationHeight = wrapped(p.explanationFont, p.explanation);
    return p;
  }
};

}  // namespace

OvMaxOutputDACViewController::OvMaxOutputDACViewController(QWidget* parent) : shell::OvTableViewController(parent) {
  setHideSearchCell(true);
}

QString OvMaxOutputDACViewController::explanationText() {
  const QString app = ui::Strings::ids("CFBundleDisplayName");
  // The text takes two arguments, and the app's name fills both.
  return ui::Strings::formatIds("IDS_LBL_MAXOUTPUTDAC_EXPLAIN_DETAIL", {app, app});
}

int OvMaxOutputDACViewController::numberOfRows(int section) const {
  return section == 0 ? int(kMaxOutputDACRates.size()) : 0;
}

QVariant OvMaxOutputDACViewController::cellData(ui::IndexPath path) const {
  // A path outside the list gives an invalid QVariant instead of reading past the array.
  if (path.section != 0 || path.row < 0 || size_t(path.row) >= kMaxOutputDACRates.size()) return {};
  const uint32_t rate = kMaxOutputDACRates[size_t(path.row)];
  QVariantMap cell;
  cell["title"] = QString::fromStdString(OVUtility::stringFromSamplingRate(rate));
  // Asked of the controller each time, so the check follows the stored rate; a stored rate that is
  // not in the list leaves every row unchecked.
  cell["on"] = rate == shell::listPlayManager().maxSamplingRateOutputDAC();
  cell["titleLeftMargin"] = 15;
  cell["separatorMarginEnabled"] = true;
  return cell;
}

void OvMaxOutputDACViewController::didSelectRow(ui::IndexPath path) {
  // Cleared before the tests below, so the row loses its highlight even when the tap changes
  // nothing.
  tableView()->view()->clearSelection();
  if (path.section != 0 || path.row < 0 || size_t(path.row) >= kMaxOutputDACRates.size()) return;
  const uint32_t rate = kMaxOutputDACRates[size_t(path.row)];
  MusicPlayManager& manager = shell::listPlayManager();
  // Tapping the checked rate stops here: nothing is stored again and no notification goes out.
  if (rate == manager.maxSamplingRateOutputDAC()) return;
  manager.setMaxSamplingRateOutputDAC(rate);
  // Must come after the rate is stored, since cellData reads the controller to place the check;
  // observers of the notification likewise find the new rate.
  reloadData();
  platform::NotificationCenter::defaultCenter().post(OvMaxOutputDACVCDidChangeMaxOutputDACNotification);
}

void OvMaxOutputDACViewController::viewDidLoad() {
  // Both renderers are registered ahead of the base's viewDidLoad, so they are known to whatever
  // it sets up. The name has to match the one cellKind returns.
  tableView()->registerRenderer(QStringLiteral("SettingCheckCell"), std::make_shared<SettingCheckCellRenderer>());
  tableView()->registerRenderer(QStringLiteral("header"), std::make_shared<ExplanationRenderer>());
  OvTableViewController::viewDidLoad();
}

std::unique_ptr<BaseMediaQuery> OvMaxOutputDACViewController::createMediaQuery() { return nullptr; }

}  // namespace settingsui
