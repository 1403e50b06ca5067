/*
 * Builds a table of periods with a sign-out row below and acts on the tapped row, for three
 * stores. The base class owns the rows and the whole flow; the store classes say where the year is
 * kept, how the client's lists are emptied, how the session ends and which notification closes the
 * screen. The chosen year reaches the purchase list through the shared play manager setting, so it
 * has to be stored before this screen leaves. Rows are known only by position, so building them
 * and reading a tap must follow the same order.
 */
#include "stores/ui/import/ImportFilterViewController.h"

#include "library/model/BaseMediaQuery.h"

#include <QPointer>
#include <QVariantMap>

#include "platform/NotificationCenter.h"
#include "playback/control/MusicPlayManager.h"
#include "settings/ui/rows/SettingCells.h"
#include "shell/frame/SplitViewController.h"
#include "stores/eorvalo/EOrvaloManager.h"
#include "stores/mora/MoraManager.h"
#include "stores/net/StoreNotifications.h"
#include "stores/ototoy/OtotoyManager.h"
#include "stores/ui/import/ImportCells.h"
#include "stores/ui/import/ImportPeriods.h"
#include "stores/ui/import/StoreScreenEnvironment.h"
#include "ui/kit/Appearance.h"
#include "ui/kit/NavStack.h"
#include "ui/stores/Strings.h"
#include "ui/table/TableView.h"

namespace storesui {

ImportFilterBase::ImportFilterBase(QWidget* parent) : shell::OvTableViewController(parent) { setHideSearchCell(true); }

ImportFilterBase::~ImportFilterBase() { dataSource_.clear(); }

int ImportFilterBase::nowYear() const { return storeToday().year; }

// A tap is turned back into a year by its row number alone, through filterYearOfRow, so these rows
// must keep the order filterYearRows gives them and add nothing in between.
void ImportFilterBase::updateFilterList() {
  QStringList periods;
  for (int64_t year : filterYearRows(nowYear(), lowestYear())) periods << importPeriodTitle(year);
  dataSource_ = {periods, QStringList{ui::Strings::ids("IDS_BTN_SIGNOUT")}};
}

void ImportFilterBase::viewDidLoad() {
  // No spinner step is passed, since this screen has no download buttons. Renderers and rows are
  // in place before the base class loads, so that whatever it asks of the table can be answered.
  registerImportCellRenderers(*tableView(), nullptr);
  tableView()->registerRenderer(QStringLiteral("header"),
                                std::make_shared<settingsui::SettingSectionRenderer>(kSectionHeaderHeight));
  updateFilterList();
  OvTableViewController::viewDidLoad();
}

void ImportFilterBase::willAppear(bool animated) {
  // Built again at each appearance, so a screen kept over New Year offers the new year too.
  updateFilterList();
  OvTableViewController::willAppear(animated);
}

int ImportFilterBase::numberOfRows(int section) const {
  return section >= 0 && size_t(section) < dataSource_.size() ? int(dataSource_[size_t(section)].size()) : 0;
}

QString ImportFilterBase::cellKind(ui::IndexPath) const { return kImportSettingCellKind; }

QVariant ImportFilterBase::cellData(ui::IndexPath path) const {
  QVariantMap cell;
  // An unknown section gives an empty map; a bad row in a known section still gets its styling,
  // with an empty title.
  if (path.section < 0 || size_t(path.section) >= dataSource_.size()) return cell;
  const QStringList& rows = dataSource_[size_t(path.section)];
  cell["title"] = path.row >= 0 && path.row < rows.size() ? rows[path.row] : QString();
  cell["fontSize"] = 15;
  cell["titleLeftMargin"] = 15;
  cell["checkHidden"] = true;
  if (titleUsesLabelColor()) cell["titleColor"] = ui::Appearance::text();
  return cell;
}

QString ImportFilterBase::headerTitle(int section) const {
  return ui::Strings::ids(section == 0 ? "IDS_LBL_IMPORT_FILTER_EDIT" : "IDS_LBL_IMPORT_FILTER_OTHER");
}

void ImportFilterBase::didSelectRow(ui::IndexPath path) {
  if (tableView()) tableView()->view()->clearSelection();
  if (path.section == 0 && path.row >= 0 && path.row < numberOfRows(0))
    chooseYear(filterYearOfRow(path.row, nowYear()));
  else if (path.section == 1 && path.row == 0)
    signOut();
}

void ImportFilterBase::chooseYear(int64_t year) {
  // Choosing the current period again keeps the lists and just goes back. A different one is
  // stored before the pop, because the list compares the stored year with its own copy when it
  // appears.
  if (year != storedYear()) {
    setStoredYear(year);
    clearLists();
  }
  ui::NavStack* stack = navStack();
  if (stack && stack->count() > 1) stack->pop(true);
  reloadData();
}

void ImportFilterBase::signOut() {
  signOutOfStore();
  setStoredYear(0);
  clearLists();
  reloadData();
  // The notice is answered later, when this screen may be gone; the QPointer is null then. The
  // notification name is copied now, so the closure needs no virtual call for it.
  QPointer<ImportFilterBase> self(this);
  const std::string notification = closeNotification();
  showStoreNotice(ui::Strings::ids("IDS_BTN_DID_SIGNOUT_MESSAGE"), [self, notification] {
    if (!self) return;
    // Settings folded to one column in a narrow window keep the list in their one stack.
    if (shell::SplitViewController::showingTwoColumnsAround(self) != nullptr) {
      // With two columns this screen leaves its stack alone and only posts the store's close
      // notification.
      platform::NotificationCenter::defaultCenter().post(notification, nullptr);
      return;
    }
    // Back to the screen that opened the purchase list, third from the top.
    ui::NavStack* stack = self->navStack();
    if (!stack) return;
    const std::vector<ui::Screen*> screens = stack->screens();
    if (screens.size() < 3) {
      stack->popToRoot(true);
      return;
    }
    // Drops the top two screens. Of four screens A, B, C, D this keeps A and B; of three, just the
    // root. With two, nothing would be left, and with fewer the range would end before its start,
    // hence the popToRoot above.
    std::vector<ui::Screen*> kept(screens.begin(), screens.end() - 2);
    stack->setStack(kept, true);
  });
}

// ---- mora ---------------------------------------------------------------------------------------

int64_t ImportFilterViewController::storedYear() const { return shell::listPlayManager().importFilterYear(); }
void ImportFilterViewController::setStoredYear(int64_t year) { shell::listPlayManager().setImportFilterYear(year); }
void ImportFilterViewController::clearLists() { moraClient().clearPurchases(); }
void ImportFilterViewController::signOutOfStore() { moraClient().moraSignout(); }
const char* ImportFilterViewController::closeNotification() const { return MoraSigninDidCloseNotification; }

// ---- e-orvalo -----------------------------------------------------------------------------------

int64_t ImportEOrvaloFilterViewController::storedYear() const { return shell::listPlayManager().eOrvaloImportFilterYear(); }
void ImportEOrvaloFilterViewController::setStoredYear(int64_t year) {
  shell::listPlayManager().setEOrvaloImportFilterYear(year);
}
// Empties the purchases and the albums, each as a record table with its id list; emptying only one
// of a pair would leave ids without records or the reverse.
void ImportEOrvaloFilterViewController::clearLists() {
  EOrvaloManager& client = eOrvaloClient();
  client.setPurchasedData({});
  client.setPurchaseIDList({});
  client.setPurchasedAlbumData({});
  client.setPurchaseAlbumIDList({});
}
void ImportEOrvaloFilterViewController::signOutOfStore() { eOrvaloClient().eOrvaloSignout(); }
const char* ImportEOrvaloFilterViewController::closeNotification() const { return EOrvaloSigninDidCloseNotification; }

// ---- OTOTOY -------------------------------------------------------------------------------------

int64_t ImportOtotoyFilterViewController::storedYear() const { return shell::listPlayManager().ototoyImportFilterYear(); }
void ImportOtotoyFilterViewController::setStoredYear(int64_t year) {
  shell::listPlayManager().setOtotoyImportFilterYear(year);
}
void ImportOtotoyFilterViewController::clearLists() { ototoyClient().clearPurchases(); }
void ImportOtotoyFilterViewController::signOutOfStore() {
  // The store's log-out waits for an answer: the session goes at once, the request off the
  // main thread.
  ototoyClient().ototoySignoutInBackground();
}
const char* ImportOtotoyFilterViewController::closeNotification() const { return OtotoySigninDidCloseNotification; }

std::unique_ptr<BaseMediaQuery> ImportFilterBase::createMediaQuery() { return nullptr; }

}  // namespace storesui
