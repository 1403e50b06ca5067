#include "settings/ui/rate/OvMaxOutputDACViewController.h"

#include "library/model/BaseMediaQuery.h"

#include <QPainter>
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
#include "ui/stores/TypeScale.h"
#include "ui/table/TableView.h"

namespace settingsui {
namespace {

// The header: a title and the explanation, wrapped.
class ExplanationRenderer final : public ui::CellRenderer {
 public:
  int height() const override { return 132; }
  void paint(QPainter& painter, const QRect& rect, const QVariant& data, const ui::CellState&) const override {
    painter.save();
    painter.fillRect(rect, ui::Appearance::sectionBand());
    QFont bold = painter.font();
    bold.setBold(true);
    painter.setFont(bold);
    painter.setPen(ui::Appearance::text());
    const QRect inner = rect.adjusted(15, 8, -15, -8);
    painter.drawText(QRect(inner.left(), inner.top(), inner.width(), 22), Qt::AlignLeft | Qt::AlignVCenter,
                     ui::Strings::ids("IDS_LBL_MAXOUTPUTDAC_TITLE"));
    painter.setFont(ui::TypeScale::scaled(painter.font(), 0.85));
    painter.setPen(ui::Appearance::sectionText());
    painter.drawText(inner.adjusted(0, 26, 0, 0), Qt::AlignLeft | Qt::AlignTop | Qt::TextWordWrap,
                     ui::textbreaks::forLayout(data.toString(), painter.font(), inner.width()));
    painter.restore();
  }
};

}  // namespace

OvMaxOutputDACViewController::OvMaxOutputDACViewController(QWidget* parent) : shell::OvTableViewController(parent) {
  setHideSearchCell(true);
}

QString OvMaxOutputDACViewController::explanationText() {
  const QString app = ui::Strings::ids("CFBundleDisplayName");
  return ui::Strings::formatIds("IDS_LBL_MAXOUTPUTDAC_EXPLAIN_DETAIL", {app, app});
}

int OvMaxOutputDACViewController::numberOfRows(int section) const {
  return section == 0 ? int(kMaxOutputDACRates.size()) : 0;
}

QVariant OvMaxOutputDACViewController::cellData(ui::IndexPath path) const {
  if (path.section != 0 || path.row < 0 || size_t(path.row) >= kMaxOutputDACRates.size()) return {};
  const uint32_t rate = kMaxOutputDACRates[size_t(path.row)];
  QVariantMap cell;
  cell["title"] = QString::fromStdString(OVUtility::stringFromSamplingRate(rate));
  cell["on"] = rate == shell::listPlayManager().maxSamplingRateOutputDAC();
  cell["titleLeftMargin"] = 15;
  cell["separatorMarginEnabled"] = true;
  return cell;
}

void OvMaxOutputDACViewController::didSelectRow(ui::IndexPath path) {
  tableView()->view()->clearSelection();
  if (path.section != 0 || path.row < 0 || size_t(path.row) >= kMaxOutputDACRates.size()) return;
  const uint32_t rate = kMaxOutputDACRates[size_t(path.row)];
  MusicPlayManager& manager = shell::listPlayManager();
  if (rate == manager.maxSamplingRateOutputDAC()) return;
  manager.setMaxSamplingRateOutputDAC(rate);
  reloadData();
  platform::NotificationCenter::defaultCenter().post(OvMaxOutputDACVCDidChangeMaxOutputDACNotification);
}

void OvMaxOutputDACViewController::viewDidLoad() {
  tableView()->registerRenderer(QStringLiteral("SettingCheckCell"), std::make_shared<SettingCheckCellRenderer>());
  tableView()->registerRenderer(QStringLiteral("header"), std::make_shared<ExplanationRenderer>());
  OvTableViewController::viewDidLoad();
}

std::unique_ptr<BaseMediaQuery> OvMaxOutputDACViewController::createMediaQuery() { return nullptr; }

}  // namespace settingsui
