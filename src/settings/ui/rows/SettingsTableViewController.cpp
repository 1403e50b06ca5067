/*
 * Serves a fixed table of settings to a list view and turns clicks back into calls keyed by
 * setting row id. When the view asks for a row, its table entry becomes a map of values, which the
 * screen's hooks complete and a cell renderer paints. A click on a switch is caught by the event
 * filter before the view sees it, while a click elsewhere goes through row selection to the
 * screen's own action. Two pieces of state outlast a click: the path of the row whose screen was
 * opened last, which drives the split view highlight, and the set of rows whose highlight is
 * suppressed until they are refilled.
 */
#include "settings/ui/rows/SettingsTableViewController.h"

#include "library/model/BaseMediaQuery.h"

#include <QAbstractItemView>
#include <QFontMetricsF>
#include <QMouseEvent>
#include <QScrollBar>
#include <algorithm>
#include <cmath>

#include "settings/ui/rows/SettingCells.h"
#include "shell/container/ListContainerViewController.h"
#include "shell/frame/SplitViewController.h"
#include "ui/dialogs/DialogBaseView.h"
#include "ui/dialogs/OKCancelDialogView.h"
#include "ui/stores/Strings.h"
#include "ui/table/TableModel.h"
#include "ui/table/TableView.h"

namespace settingsui {

SettingsTableViewController::SettingsTableViewController(QWidget* parent) : shell::OvTableViewController(parent) {
  setHideSearchCell(true);
  // Registered for the controller's whole life, unlike the observers that willAppear adds and
  // willDisappear drops, so the end of a rebuild is noticed even while this list is not showing.
  documentObserver_ = platform::NotificationCenter::defaultCenter().addObserver(
      "DocumentDataDidUpdateNotification", nullptr, [this](const platform::Notification&) { documentDataDidUpdate(); });
}

void SettingsTableViewController::documentDataDidUpdate() {
  if (!progressDlg_) return;
  if (auto* dialog = qobject_cast<DialogBaseView*>(progressDlg_.data()))
    dialog->dismissWithAnimated(true);
  else
    progressDlg_->deleteLater();
  // Forgotten before the completion dialog shows, so a further notification finds no progress
  // dialog and returns at the top instead of announcing the rebuild twice.
  progressDlg_.clear();
  OKCancelDialogView::showWithTitle(ui::Strings::ids("IDS_LBL_DIALOG_UPDATEDHDLIBRARY_TITLE"), QString(),
                                    ui::Strings::ids("IDS_BTN_OK"), QString(), {});
}

void SettingsTableViewController::openSettingScreen(int64_t viewType, ui::IndexPath path) {
  // A path without an entry still opens the screen, with an empty title.
  const SettingRowEntry* entry = dataSource_.entryAt({path.section, path.row});
  openSettingScreen(viewType, path, entry ? entry->titleKey.c_str() : nullptr, deviceType(), nullptr);
}

void SettingsTableViewController::openSettingScreen(int64_t viewType, ui::IndexPath path, const char* titleKey,
                                                    int64_t deviceType,
                                                    std::shared_ptr<BaseMediaQueryFilter> pushedFilter) {
  // Stored before the screen opens because didSelectRow reads it right after the action to place
  // the highlight.
  selectedIndexPath_ = path;
  // The key may point into an entry of dataSource_, so it is turned into a string of its own
  // before any navigation starts.
  const QString title = titleKey ? ui::Strings::ids(titleKey) : QString();
  if (isInSplitView())
    switchDetailVCWithFilter(nullptr, title, viewType, deviceType, nullptr, false, false);
  else
    pushListContainerVCWithFilter(std::move(pushedFilter), title, viewType, deviceType, nullptr, false, false);
}

SettingsTableViewController::~SettingsTableViewController() = default;

bool SettingsTableViewController::isInSplitView() const {
  // A split folded to one column in a narrow window pushes its screens as a single stack does.
  return shell::SplitViewController::showingTwoColumnsAround(this) != nullptr;
}

int64_t SettingsTableViewController::settingRowFromIndexPath(ui::IndexPath path) const {
  return dataSource_.settingRowFromIndexPath({path.section, path.row});
}

// Gives no path when the table does not hold the setting row, so callers must check before using
// it.
std::optional<ui::IndexPath> SettingsTableViewController::indexPathFromSettingRow(int64_t settingRow) const {
  auto path = dataSource_.indexPathFromSettingRow(settingRow);
  if (!path) return std::nullopt;
  return ui::IndexPath{int(path->section), int(path->row)};
}

int SettingsTableViewController::numberOfSections() const { return int(dataSource_.numberOfSections()); }

int SettingsTableViewController::numberOfRows(int section) const {
  // With three table rows and a footer this gives 4: rows 0 to 2 come from the table and row 3 is
  // the footer, the position isFooter tests for.
  return int(dataSource_.numberOfRows(section)) + (footerTitle(section).isEmpty() ? 0 : 1);
}

QString SettingsTableViewController::footerTitle(int section) const {
  // The range check lets isFooter and numberOfRows pass a section on unchecked; one outside the
  // table simply has no footer.
  if (section < 0 || section >= numberOfSections()) return {};
  const std::string& key = dataSource_.sections()[size_t(section)].footerKey;
  return key.empty() ? QString() : ui::Strings::ids(key.c_str());
}

bool SettingsTableViewController::isFooter(ui::IndexPath path) const {
  return path.row >= 0 && path.row == dataSource_.numberOfRows(path.section) && !footerTitle(path.section).isEmpty();
}

QString SettingsTableViewController::cellKind(ui::IndexPath path) const {
  return QString::fromLatin1(isFooter(path) ? kFooterKind : kCellKind);
}

QVariant SettingsTableViewController::cellData(ui::IndexPath path) const {
  if (isFooter(path)) return footerTitle(path.section);
  return cellMap(path);
}

// The height is cut to whole pixels, so 44.5 would give 44.
int SettingsTableViewController::headerHeight(int section) const { return int(heightForHeaderInSection(section)); }

QString SettingsTableViewController::headerTitle(int section) const {
  if (section < 0 || section >= numberOfSections()) return {};
  return ui::Strings::ids(dataSource_.sections()[size_t(section)].headerKey.c_str());
}

// Builds the map in layers, later ones winning: the table entry, the switch hooks, the screen's
// updateSettingCell, then the suppressed highlight. A path without an entry gives an empty map.
QVariantMap SettingsTableViewController::cellMap(ui::IndexPath path) const {
  QVariantMap cell;
  const SettingRowEntry* entry = dataSource_.entryAt({path.section, path.row});
  if (!entry) return cell;
  // A key the table lacks shows as it is (device names, texts already translated).
  cell["title"] = ui::Strings::ids(entry->titleKey.c_str());
  cell["icon"] = QString::fromStdString(entry->iconName);
  cell["titleMargin"] = entry->titleMargin;
  cell["cellType"] = qlonglong(entry->cellType);
  cell["switchOn"] = switchOnOfSettingRow(entry->settingRow);
  cell["switchEnabled"] = switchEnabledOfSettingRow(entry->settingRow);
  cell["separatorLeft"] = entry->separatorLeft;
  cell["separatorRight"] = entry->separatorRight;
  // Runs after the table's values are in, so a screen can replace any of them, such as the title
  // or the cell type.
  updateSettingCell(cell, entry->settingRow);
  // Comes last, so a suppressed highlight holds even if the screen set this key itself.
  if (highlightTurnedOff_.count(entry->settingRow)) cell["selectionHighlight"] = false;
  return cell;
}

// Measures each one-line title at full size and adds what the row's other parts take, keeping the
// widest sum. Gives 0 when there is no table view or no title to measure.
int SettingsTableViewController::widthForWholeText() const {
  if (!tableView()) return 0;
  QAbstractItemView* view = tableView()->view();
  const QFont font = view->font();
  const QFontMetricsF metrics(font);
  // Every room but the title's is fixed or follows its own text, so a wide row tells how much
  // the title leaves to the rest.
  constexpr int kProbeWidth = 4000;
  const QRect probe(0, 0, kProbeWidth, SettingCellRenderer::kHeight);
  double rows = 0;
  for (int section = 0; section < numberOfSections(); ++section)
    for (int row = 0; row < numberOfRows(section); ++row) {
      const ui::IndexPath path{section, row};
      if (cellKind(path) != QLatin1String("SettingCell")) continue;
      const QVariantMap cell = cellData(path).toMap();
      // An empty map has no cell type and is skipped along with the rows that wrap.
      if (!cell.contains("cellType") || cell.value("cellType").toLongLong() == SettingCellTypeMultiLine) continue;
      const QString title = cell.value("title").toString().trimmed();
      if (title.isEmpty()) continue;
      const double room = SettingCellRenderer::titleRect(probe, cell, font).width();
      // If the title gets 3880 of the 4000 pixels, the rest of the row takes 120; a title 180.4
      // wide then needs 300.4.
      rows = std::max(rows, metrics.horizontalAdvance(title) + (kProbeWidth - room));
    }
  if (rows <= 0) return 0;
  // Beside the rows: the list's margins and a scroll bar, also while none shows.
  const QScrollBar* bar = view->verticalScrollBar();
  // A visible bar already counts in the difference between the widget's and the viewport's width,
  // so its width is added only while it is hidden.
  const int barWidth = bar && !bar->isVisible() ? bar->sizeHint().width() : 0;
  // Rounded up with a pixel to spare, so that rounding does not shrink or elide the widest title:
  // 300.4 becomes 302, and with no margins and a hidden bar of 12 the result is 314.
  return int(std::ceil(rows)) + 1 + std::max(0, width() - view->viewport()->width()) + barWidth;
}

bool SettingsTableViewController::isRowEnabled(ui::IndexPath path) const {
  // A footer is a note: never selected, never a target of the arrow keys.
  if (isFooter(path)) return false;
  return isSettingRowEnabled(settingRowFromIndexPath(path));
}

void SettingsTableViewController::updateVisibleCell() {
  // Emptied before the repaint is requested, so rows filled from here on get their usual highlight
  // back.
  highlightTurnedOff_.clear();
  if (tableView()) tableView()->view()->viewport()->update();
}

namespace {

// A row partly in view counts as in sight. A missing table, a missing path or an invalid index
// counts as out of sight.
bool rowInSight(const ui::TableView* table, std::optional<ui::IndexPath> path) {
  if (!table || !path) return false;
  const QAbstractItemView* view = table->view();
  const QModelIndex index = table->model()->indexFor(*path);
  return index.isValid() && view->visualRect(index).intersects(view->viewport()->rect());
}

}  // namespace

void SettingsTableViewController::turnOffSelectionHighlight(int64_t settingRow) {
  // Records the row without repainting; cellMap applies it the next time the row is filled. A row
  // out of sight is not recorded, in line with the scroll handler, which drops such rows.
  if (rowInSight(tableView(), indexPathFromSettingRow(settingRow))) highlightTurnedOff_.insert(settingRow);
}

void SettingsTableViewController::settingCellDidChangeSwitchOn(ui::IndexPath path, bool on) {
  const int64_t settingRow = settingRowFromIndexPath(path);
  // A negative id means the path has no setting row, as for a footer. The repaint below does not
  // go through updateVisibleCell, which would also clear highlightTurnedOff_ and undo a
  // suppression the screen may have just requested.
  if (settingRow < 0) return;
  // The switch changes only what it names; the other rows keep how they were filled.
  if (applySwitchOfSettingRow(settingRow, on) && tableView()) tableView()->view()->viewport()->update();
}

void SettingsTableViewController::didSelectRow(ui::IndexPath path) {
  // Read before the action runs, since the action may change the screens around this list.
  const bool split = isInSplitView();
  if (!split) tableView()->view()->clearSelection();
  const int64_t settingRow = settingRowFromIndexPath(path);
  // The action may destroy this controller; the guarded pointer then turns null and the highlight
  // step is skipped without touching a member.
  QPointer<SettingsTableViewController> self(this);
  // If row 2's screen is open and switch row 4 is tapped, selectedIndexPath_ still names row 2, so
  // the highlight returns there.
  if (settingRow >= 0 && isSettingRowEnabled(settingRow)) didSelectSettingRow(settingRow, path);
  // Beside the detail, the highlight stays on the row whose screen it shows, not on a switch
  // or a dialog row just tapped.
  if (self && split) setHighlightedRow(selectedIndexPath_);
}

void SettingsTableViewController::viewDidLoad() {
  tableView()->registerRenderer(QString::fromLatin1(kCellKind), std::make_shared<SettingCellRenderer>());
  tableView()->registerRenderer(QStringLiteral("header"), std::make_shared<SettingSectionRenderer>());
  tableView()->registerRenderer(QString::fromLatin1(kFooterKind), std::make_shared<SettingFooterRenderer>());
  // An item view receives its mouse events through its viewport, so the filter must sit there and
  // not on the view itself.
  tableView()->view()->viewport()->installEventFilter(this);
  // A row whose highlight a switch turned off is filled as usual again once the list reloads or
  // the row leaves sight.
  connect(tableView()->model(), &QAbstractItemModel::modelReset, this, [this] { highlightTurnedOff_.clear(); });
  connect(tableView()->view()->verticalScrollBar(), &QScrollBar::valueChanged, this, [this] {
    // Each scroll step drops the rows that have left sight; those still partly visible stay
    // suppressed.
    std::erase_if(highlightTurnedOff_,
                  [this](int64_t row) { return !rowInSight(tableView(), indexPathFromSettingRow(row)); });
  });
  OvTableViewController::viewDidLoad();
}

void SettingsTableViewController::willAppear(bool animated) {
  OvTableViewController::willAppear(animated);
  auto& center = platform::NotificationCenter::defaultCenter();
  for (const char* name : {"OvFileManagerDidConnectExternalStorageNotification",
                           "OvFileManagerDidDisconnectExternalStorageNotification"})
    appearanceObservers_.push_back(center.addObserver(name, nullptr, [this](const platform::Notification&) {
      // A change of storage reloads the whole list, which also clears the suppressed highlights
      // through modelReset; a change of the output rate below just refills the rows in sight.
      reloadData();
    }));
  appearanceObservers_.push_back(center.addObserver(OvMaxOutputDACVCDidChangeMaxOutputDACNotification, nullptr,
                                                    [this](const platform::Notification&) { updateVisibleCell(); }));
  // Catches up with changes made while the list was away and its appearance observers were not
  // registered.
  updateVisibleCell();
}

void SettingsTableViewController::didAppear(bool animated) {
  OvTableViewController::didAppear(animated);
  // Only beside the page it opened does a row stay highlighted; the columns may have folded since.
  setHighlightedRow(isInSplitView() ? selectedIndexPath_ : std::nullopt);
}

void SettingsTableViewController::willDisappear(bool animated) {
  appearanceObservers_.clear();
  OvTableViewController::willDisappear(animated);
}

// Press, release and double click over a switch are all swallowed, so the view never starts a
// selection there, while the toggle happens on release alone. A disabled switch swallows them too
// and changes nothing. Events beside the switch, or on rows of another cell type, go on to the
// base class.
bool SettingsTableViewController::eventFilter(QObject* watched, QEvent* event) {
  if (tableView() && watched == tableView()->view()->viewport() &&
      (event->type() == QEvent::MouseButtonPress || event->type() == QEvent::MouseButtonRelease ||
       event->type() == QEvent::MouseButtonDblClick)) {
    auto* mouse = static_cast<QMouseEvent*>(event);
    auto* view = tableView()->view();
    // The event's position is in viewport coordinates, as are indexAt and visualRect, so they
    // compare without conversion.
    const QModelIndex index = view->indexAt(mouse->position().toPoint());
    const ui::IndexPath path = ui::TableModel::pathOf(index);
    const SettingRowEntry* entry = index.isValid() ? dataSource_.entryAt({path.section, path.row}) : nullptr;
    if (entry && entry->cellType == SettingCellTypeSwitch && path.row >= 0 &&
        SettingCellRenderer::switchRect(view->visualRect(index)).contains(mouse->position().toPoint())) {
      // The switch takes the click; the row is not selected.
      if (event->type() == QEvent::MouseButtonRelease && switchEnabledOfSettingRow(entry->settingRow))
        settingCellDidChangeSwitchOn(path, !switchOnOfSettingRow(entry->settingRow));
      return true;
    }
  }
  return OvTableViewController::eventFilter(watched, event);
}

std::unique_ptr<BaseMediaQuery> SettingsTableViewController::createMediaQuery() { return nullptr; }

}  // namespace settingsui
