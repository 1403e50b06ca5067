/*
 * Lists the shared manager's quick functions below a fixed create row, from a snapshot in items_
 * that is read again before each appearance, after a move and after a delete. Table row n stands
 * for items_[n - 1], a shift that itemAt and moveRow both apply. The manager's pointers carry
 * state between screens: the editing item is set before a recording or the settings open, and the
 * creating item marks a function still being recorded. didAppear clears both and then opens the
 * settings of the item the manager names for opening, if there is one.
 */
#include "extras/ui/quick/OvQuickFunctionListViewController.h"

#include "library/model/BaseMediaQuery.h"

#include <QDynamicPropertyChangeEvent>
#include <QPointer>

#include "extras/ui/quick/QuickListCells.h"
#include "extras/ui/quick/QuickScreenSupport.h"
#include "screens/dialogs/CreatePlaylistDialogView.h"
#include "shell/vocabulary/ViewType.h"
#include "ui/dialogs/OKCancelDialogView.h"
#include "ui/stores/Strings.h"
#include "ui/table/TableView.h"

namespace quickui {

namespace {
constexpr int64_t kQuickSettingDeviceType = 3;
}  // namespace

OvQuickFunctionListViewController::OvQuickFunctionListViewController(QWidget* parent)
    : shell::OvTableViewController(parent) {
  setHideSearchCell(true);
}

// The two kinds registered here are the ones cellKind returns, so a kind added there needs its
// renderer here as well.
void OvQuickFunctionListViewController::viewDidLoad() {
  OvTableViewController::viewDidLoad();
  tableView()->registerRenderer(QString::fromLatin1(kCreateQuickCellKind), std::make_shared<OvCreateQuickTableViewCell>());
  tableView()->registerRenderer(QString::fromLatin1(kQuickListCellKind), std::make_shared<OvQuickListTableViewCell>());
}

// Qt sends this event after the property has changed, so property() already gives the new value; a
// removed property reads as false and ends the edit mode. A change that comes while there is no
// table only goes on to the base class.
bool OvQuickFunctionListViewController::event(QEvent* event) {
  if (event->type() == QEvent::DynamicPropertyChange &&
      static_cast<QDynamicPropertyChangeEvent*>(event)->propertyName() == "editing" && tableView())
    tableView()->setEditing(property("editing").toBool());
  return OvTableViewController::event(event);
}

// Copies the pointers, not the functions: a changed name shows through the old snapshot, but an
// added, moved or deleted function shows only after this call and a reload.
void OvQuickFunctionListViewController::updateDataSource() { items_ = OvQuickFunctionManager::sharedManager().items(); }

void OvQuickFunctionListViewController::willAppear(bool animated) {
  updateDataSource();
  OvTableViewController::willAppear(animated);
}

void OvQuickFunctionListViewController::didAppear(bool animated) {
  OvTableViewController::didAppear(animated);
  // The clearing must come before the settings are opened below, because showQuickSetting sets the
  // editing item anew and the settings screen would otherwise find none.
  OvQuickFunctionManager& manager = OvQuickFunctionManager::sharedManager();
  // A recording closed without its completion button leaves nothing under way.
  manager.setEditingItem(nullptr);
  manager.setCreatingItem(nullptr);
  // A function just created opens in its settings.
  if (auto created = manager.opneItem()) {
    // Taken out before the push, so that coming back from the settings does not open them again.
    manager.setOpneItem(nullptr);
    showQuickSetting(created);
  }
}

// With three functions, rows 1 to 3 give items_[0] to items_[2], while row 0, row 4 and a section
// other than 0 give null. Testing for row < 1 first keeps a negative row away from the unsigned
// cast.
OvQuickFunctionManager::ItemPtr OvQuickFunctionListViewController::itemAt(ui::IndexPath path) const {
  if (path.section != 0 || path.row < 1 || size_t(path.row) > items_.size()) return nullptr;
  return items_[size_t(path.row - 1)];
}

QString OvQuickFunctionListViewController::cellKind(ui::IndexPath path) const {
  return QString::fromLatin1(path.row == 0 ? kCreateQuickCellKind : kQuickListCellKind);
}

QVariant OvQuickFunctionListViewController::cellData(ui::IndexPath path) const {
  QVariantMap cell;
  if (path.row == 0) {
    cell["title"] = ui::Strings::ids("IDS_LBL_QUICK_SETTING_ADD");
    return cell;
  }
  const auto item = itemAt(path);
  if (!item) return cell;
  cell["name"] = QString::fromStdString(item->name);
  cell["path"] = QString::fromStdString(item->displayPath());
  cell["action"] = QString::fromStdString(item->actionName().value_or(""));
  cell["icon"] = quickListIconName(*item);
  return cell;
}

void OvQuickFunctionListViewController::didSelectRow(ui::IndexPath path) {
  tableView()->view()->clearSelection();
  if (path.row == 0) {
    createQuickFunction();
    return;
  }
  if (auto item = itemAt(path)) showQuickSetting(item);
}

// The create row gets no actions. The place in this list is the index commitEditAction tests, so
// delete must stay at 0.
std::vector<ui::EditAction> OvQuickFunctionListViewController::editActions(ui::IndexPath path) const {
  if (!itemAt(path)) return {};
  return {{ui::Strings::ids("IDS_BTN_DELETE"), true}};
}

void OvQuickFunctionListViewController::commitEditAction(ui::IndexPath path, int actionIndex) {
  if (auto item = itemAt(path); item && actionIndex == 0) deleteItem(item);
}

void OvQuickFunctionListViewController::moveRow(ui::IndexPath from, ui::IndexPath to) {
  // The create row stays first.
  if (from.row < 1 || to.row < 1) return;
  // Both rows lose one for the create row: moving row 3 to row 1 moves the manager's item 2 to
  // index 0. The snapshot is then read back, so the rows show the order the manager really holds.
  OvQuickFunctionManager::sharedManager().moveRowAtIndex(size_t(from.row - 1), size_t(to.row - 1));
  updateDataSource();
  tableView()->reloadData();
}

void OvQuickFunctionListViewController::createQuickFunction() {
  // The dialog may answer after this screen is gone, so the callback holds a guarded pointer.
  QPointer<OvQuickFunctionListViewController> self(this);
  CreatePlaylistDialogView::showWithTitle(
      ui::Strings::ids("IDS_LBL_QUICK_SETTING_ADD"), ui::Strings::ids("IDS_LBL_QUICK_SETTING_DIALOG_LABEL"), QString(),
      [self](DialogBaseView& dialog, int64_t index) {
        if (!self || index == dialog.cancelButtonIndex()) return;
        const QString name = static_cast<CreatePlaylistDialogView&>(dialog).playlistName();
        if (self->createQuickFunctionNamed(name)) self->editQuickFunctionLocation();
      });
}

bool OvQuickFunctionListViewController::createQuickFunctionNamed(const QString& name) {
  OvQuickFunctionManager& manager = OvQuickFunctionManager::sharedManager();
  const std::string text = name.toStdString();
  if (manager.existSameNameQuickFunction(text, nullptr)) {
    showQuickMessage("IDS_LBL_QUICK_SETTING_ALREADY_CREATED");
    return false;
  }
  // The new function is in no list yet; only the manager's creating and editing pointers hold it,
  // and didAppear drops both if the recording is abandoned.
  auto item = std::make_shared<OvQuickFunctionItem>(text);
  manager.setCreatingItem(item);
  manager.setEditingItem(item);
  return true;
}

void OvQuickFunctionListViewController::editQuickFunctionLocation() { presentQuickLocationEdit(*this); }

void OvQuickFunctionListViewController::showQuickSetting(const OvQuickFunctionManager::ItemPtr& item) {
  if (!item) return;
  // Must precede the push: the settings screen builds its rows from the editing item as early as
  // its constructor.
  OvQuickFunctionManager::sharedManager().setEditingItem(item);
  pushListContainerVCWithFilter(nullptr, ui::Strings::ids("IDS_LBL_TITLE_QUICK_SETTING"), ViewTypeSettingsQuickFunction,
                                kQuickSettingDeviceType, nullptr, false, false);
}

void OvQuickFunctionListViewController::deleteItem(const OvQuickFunctionManager::ItemPtr& item) {
  if (!item) return;
  // The callback also holds the item itself, which keeps the function alive until the answer even
  // if items_ is read again meanwhile.
  QPointer<OvQuickFunctionListViewController> self(this);
  OKCancelDialogView::showWithTitle(QString::fromStdString(item->name), ui::Strings::ids("IDS_LBL_QUICK_SETTING_DELETE"),
                                    ui::Strings::ids("IDS_BTN_DELETE"), ui::Strings::ids("IDS_BTN_CANCEL"),
                                    [self, item](DialogBaseView& dialog, int64_t index) {
                                      if (index == dialog.cancelButtonIndex()) return;
                                      // A row the database kept comes back at the next start: say so
                                      // rather than let the delete look done.
                                      if (!OvQuickFunctionManager::sharedManager().deleteItem(item))
                                        showQuickMessage("IDS_LBL_QUICK_SETTING_DELETE_FAILED");
                                      // The delete goes through the manager and does not need this
                                      // screen; only the refresh does, so the check comes after
                                      // it.
                                      if (!self) return;
                                      self->updateDataSource();
                                      self->tableView()->reloadData();
                                    });
}

std::unique_ptr<BaseMediaQuery> OvQuickFunctionListViewController::createMediaQuery() { return nullptr; }

}  // namespace quickui
