/*
 * Shows a fixed menu of an edit-tab button in section 0 and a settings row in section 1. There is
 * no query behind it, so the overrides supply the counts, headers and cells themselves. updateCell
 * fills a map that OtherCellRenderer paints, while the edit-tab row stays empty under a real push
 * button, made again after each model reset. Both entries call the tab navigation stack and do
 * nothing when the screen sits in another kind of stack.
 */
#include "shell/list/OvAnotherViewController.h"

#include <QApplication>
#include <QPainter>
#include <QPushButton>

#include "library/model/BaseMediaQuery.h"
#include "shell/container/TabContentsNavigationController.h"
#include "ui/kit/Appearance.h"
#include "ui/stores/ImageStore.h"
#include "ui/stores/Strings.h"
#include "ui/table/TableView.h"

namespace shell {

namespace {
const QColor kDisabledTitle(159, 160, 160);
constexpr int kIconLeftMargin = 12;
}  // namespace

// Used for the icon and for the indented separator, so the two line up.
int OtherCellRenderer::contentLeftMargin(const QVariantMap& cell) {
  return cell.value("iconNoIndent").toBool() ? 0 : kIconLeftMargin;
}

// Works inwards from both ends: `x` moves right past the icon, `right` moves left past the arrow
// or badge, and the title gets the room between them, elided if needed. Missing keys count as
// enabled, with an arrow and a separator.
void OtherCellRenderer::paint(QPainter& painter, const QRect& rect, const QVariant& data,
                              const ui::CellState& state) const {
  const QVariantMap cell = data.toMap();
  // The edit-tab row arrives as an empty map and ends here.
  if (cell.isEmpty()) return;
  const bool enabled = cell.value("enabled", true).toBool();
  const QPalette palette = QApplication::palette();
  if (state.selected && enabled) painter.fillRect(rect, ui::Appearance::selectedRowFill());
  int x = rect.left() + contentLeftMargin(cell);
  const QString icon = cell.value("icon").toString();
  if (!icon.isEmpty()) {
    const QRect box(x, rect.center().y() - 14, 28, 28);
    painter.drawPixmap(box, ui::ImageStore::named(icon, box.size(), painter.device()->devicePixelRatioF()));
    // QRect::right() is left + width - 1: in a row starting at 0 the icon begins at 12, its box
    // ends at 39 and the title starts at 51.
    x = box.right() + 12;
  }
  int right = rect.right() - 12;
  if (cell.value("checkIndexHidden", true).toBool()) {
    painter.setPen(palette.color(QPalette::PlaceholderText));
    painter.drawText(QRect(right - 12, rect.top(), 12, rect.height()), Qt::AlignCenter, QStringLiteral("\u203A"));
    right -= 20;
  } else {
    // An index of 0 shows the other image without a number; a positive one is written over the
    // badge.
    const uint64_t index = cell.value("checkIndex").toULongLong();
    const QRect badge(right - 22, rect.center().y() - 11, 22, 22);
    painter.drawPixmap(badge, ui::ImageStore::named(index > 0 ? QStringLiteral("list_check_num_off")
                                                              : QStringLiteral("list_check_1_off"),
                                                    badge.size(), painter.device()->devicePixelRatioF()));
    if (index > 0) {
      painter.setPen(Qt::white);
      painter.drawText(badge, Qt::AlignCenter, QString::number(index));
    }
    right -= 30;
  }
  painter.setPen(enabled ? palette.color(QPalette::Text) : kDisabledTitle);
  // The width is held at 0 or more for a row too narrow for its icon and badge.
  painter.drawText(QRect(x, rect.top(), std::max(0, right - x), rect.height()), Qt::AlignVCenter | Qt::AlignLeft,
                   painter.fontMetrics().elidedText(cell.value("title").toString(), Qt::ElideRight, std::max(0, right - x)));
  if (!cell.value("bottomSeparatorHidden").toBool()) {
    const int margin = cell.value("separatorMarginEnabled").toBool() ? contentLeftMargin(cell) : kLineMargin;
    painter.setPen(ui::Appearance::separator());
    painter.drawLine(QPoint(rect.left() + margin, rect.bottom()), QPoint(rect.right() - margin, rect.bottom()));
  }
}

OvAnotherViewController::OvAnotherViewController(QWidget* parent) : OvTableViewController(parent) {
  setHideSearchCell(true);
}

void OvAnotherViewController::viewDidLoad() {
  tableView()->registerRenderer(QStringLiteral("OtherCell"), std::make_shared<OtherCellRenderer>());
  OvTableViewController::viewDidLoad();
  // Connected after the base set-up, so a reset during that set-up is not heard; the direct call
  // below covers the first placement.
  connect(tableView()->model(), &QAbstractItemModel::modelReset, this, [this] { placeEditTabButton(); });
  placeEditTabButton();
}

// The menu is fixed: no library query.
std::unique_ptr<BaseMediaQuery> OvAnotherViewController::createMediaQuery() { return nullptr; }

// Without the edit-tab cell one section is left and numberOfRows gives it 0 rows, so the settings
// row goes as well.
int OvAnotherViewController::numberOfSections() const { return isShowEditTabCell() ? 2 : 1; }

int OvAnotherViewController::numberOfRows(int section) const {
  if (!isShowEditTabCell()) return 0;
  return section == 0 || section == 1 ? 1 : 0;
}

void OvAnotherViewController::updateCell(QVariant& cell, ui::IndexPath path, const Item&) {
  QVariantMap map;
  if (path.section == 1) {
    map["title"] = ui::Strings::ids("IDS_LBL_SETTING_TITLE");
    map["icon"] = QStringLiteral("btn_h_setting_on");
    map["enabled"] = true;
    map["checkIndexHidden"] = true;
  }
  // The edit-tab row paints nothing: its button covers it.
  cell = map;
}

// The section number completes the string key: section 1 reads "IDS_LBL_OTHER_SECTION_1". The
// temporary byte array lives until the call has returned, which keeps the pointer valid.
void OvAnotherViewController::updateHeader(QString& title, int section) const {
  title = ui::Strings::ids(QStringLiteral("IDS_LBL_OTHER_SECTION_%1").arg(section).toLatin1().constData());
}

void OvAnotherViewController::placeEditTabButton() {
  // Without the edit-tab cell there is no row at section 0, row 0 to carry the button.
  if (!isShowEditTabCell() || !tableView()) return;
  // The view lets its row widgets go with every reload: the button is made again.
  editTabBtn_ = new QPushButton(ui::Strings::ids("IDS_BTN_EDIT_TAB"));
  editTabBtn_->setObjectName(QStringLiteral("oEditTabBtn"));
  connect(editTabBtn_, &QPushButton::clicked, this, &OvAnotherViewController::otherCellDidSelectEditTab);
  // setIndexWidget hands the button to the view, which owns it from then on.
  tableView()->view()->setIndexWidget(tableView()->model()->indexFor({0, 0}), editTabBtn_);
}

void OvAnotherViewController::didSelectRow(ui::IndexPath path) {
  // Cleared for every row, so the menu keeps no highlight after a press.
  tableView()->view()->clearSelection();
  // Section 0 is served by its button's clicked signal, so only the settings row acts here.
  if (path.section != 1) return;
  if (auto* stack = qobject_cast<TabContentsNavigationController*>(navStack())) stack->showSetting();
}

void OvAnotherViewController::otherCellDidSelectEditTab() {
  if (auto* stack = qobject_cast<TabContentsNavigationController*>(navStack())) stack->showEditTabView();
}

}  // namespace shell
