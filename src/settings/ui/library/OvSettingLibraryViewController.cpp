/*
 * Lays out the library settings as three sections and turns taps on their rows into screens,
 * dialogs and sign-ins. Store rows and the stores' sign-in notices meet in showImportListView,
 * which reads the sign-in state afresh and opens either the purchase list or the sign-in. Spotify
 * goes through openLoginPage, and the rebuild through updateLibrary. Work that finishes later, on
 * the main queue or in a dialog or login callback, holds the screen by QPointer and does nothing
 * once the screen is gone.
 */
#include "settings/ui/library/OvSettingLibraryViewController.h"


#include "library/build/DocumentDataManager.h"
#include "library/build/DocumentEditManager.h"
#include "library/model/BaseMediaQueryFilter.h"
#include "library/prefs/PreferenceManager.h"
#include "platform/MainQueue.h"
#include "platform/UserDefaults.h"
#include "playback/control/MusicPlayManager.h"
#include "screens/home/HomeServices.h"
#include "shell/container/ListContainerViewController.h"
#include "shell/container/TabContentsNavigationController.h"
#include "shell/vocabulary/ViewType.h"
#include "stores/account/StoreAccounts.h"
#include "stores/net/StoreNotifications.h"
#include "streaming/services/OvSpotifyRemoteManager.h"
#include "ui/dialogs/OKCancelDialogView.h"
#include "ui/dialogs/ProgressDialogView.h"
#include "ui/kit/PresentationHost.h"
#include "ui/stores/Strings.h"
#include "ui/table/TableView.h"

namespace settingsui {
namespace {

// The library lists reload with or without DRM songs on this notification.
constexpr const char* kDisplayDRMSongsChangedNotification = "displayDRMsongsNotification";
// The plain user-defaults key the DRM switch also writes.
constexpr const char* kDisplayDRMSongsKey = "displayDRMSongs";
// Goes to the album edit screen alone; the store and Spotify screens opened here get the page's
// own deviceType().
constexpr int64_t kDeviceTypeImportedFiles = 1;

// The rows named here have a single space as their title key in the table, so the image stands in
// for the text. Null means the row keeps its text title.
const char* titleImageOf(int64_t settingRow) {
  switch (settingRow) {
    case OvSettingLibraryViewController::SettingRowMora: return "mora";
    case OvSettingLibraryViewController::SettingRowEOrvalo: return "e_orvalo_music";
    case OvSettingLibraryViewController::SettingRowOtotoy: return "OTOTOY";
    case OvSettingLibraryViewController::SettingRowSpotify: return "spotify_logo";
    case OvSettingLibraryViewController::SettingRowAppleMusic: return "apple_music";
    default: return nullptr;
  }
}

}  // namespace

OvSettingLibraryViewController::OvSettingLibraryViewController(QWidget* parent) : SettingsTableViewController(parent) {
  auto row = [](const char* key, int64_t settingRow, int64_t type, double left) {
    return std::optional<SettingRowEntry>(SettingRowEntry{key, settingRow, 16, type, left, 0, ""});
  };
  setDataSource(SettingsTable({
      {"IDS_LBL_SETTING_LIBRARY_DESCRIPTION1",
       {row("IDS_LBL_SETTING_ROW_HDLIBRARY_MANAGEMET", SettingRowLibraryManagement, SettingCellTypeArrow, 15),
        row("IDS_LBL_SETTING_ROW_UPDATE_HDLIBRARY", SettingRowUpdateLibrary, SettingCellTypeArrow, 0),
        row("IDS_LBL_SETTING_ROW_DISPLAY_DRM_SONGS", SettingRowDisplayDRMSongs, SettingCellTypeSwitch, 15)}},
      {"IDS_LBL_SETTING_LIBRARY_DESCRIPTION2",
       {row("IDS_LBL_PURCHASE_ROW_IMPORT", SettingRowImportLocation, SettingCellTypeArrow, 15),
        row(" ", SettingRowMora, SettingCellTypeArrowImage, 15),
        row(" ", SettingRowEOrvalo, SettingCellTypeArrowImage, 15),
        row(" ", SettingRowOtotoy, SettingCellTypeArrowImage, 15)}},
      {"IDS_LBL_SETTING_LIBRARY_DESCRIPTION3",
       {row(" ", SettingRowSpotify, SettingCellTypeArrowImage, 0),
        row(" ", SettingRowAppleMusic, SettingCellTypeArrowImage, 0)}},
  }));
  // Both indexes count from zero: section 2, row 0 is the Spotify row.
  setSelectedIndexPath(ui::IndexPath{2, 0});
  // A sign-in that succeeded opens the purchase list; the notices may come from any thread.
  auto& center = platform::NotificationCenter::defaultCenter();
  // EOrvalo is listed under two notification names, and either one leads to the same purchase
  // list.
  const std::pair<const char*, Store> closes[] = {{MoraSigninDidCloseNotification, Store::Mora},
                                                  {EOrvaloSigninDidCloseNotification, Store::EOrvalo},
                                                  {EOrvaloSigninNotification, Store::EOrvalo},
                                                  {OtotoySigninDidCloseNotification, Store::Ototoy}};
  // The init capture copies the store into the observer: the loop variable ends with its
  // iteration, and before C++20 a structured binding cannot be captured by its plain name.
  for (const auto& [name, store] : closes)
    storeObservers_.push_back(center.addObserver(name, nullptr, [this, store = store](const platform::Notification&) {
      // Made on the posting thread and tested on the main queue, so a screen destroyed between the
      // two is skipped instead of called.
      QPointer<OvSettingLibraryViewController> self(this);
      platform::MainQueue::async([self, store] {
        if (self) self->showImportListView(store);
      });
    }));
}

// A stored session or token is the whole test; its content is not looked at. Mora and Ototoy keep
// theirs in the play manager, EOrvalo in StoreAccounts. Nothing is cached, so a sign-in or
// sign-out counts from the next call.
bool OvSettingLibraryViewController::isSignedIn(Store store) {
  MusicPlayManager& manager = shell::listPlayManager();
  switch (store) {
    case Store::Mora: return manager.moraSessionInfo().has_value();
    case Store::EOrvalo: return StoreAccounts::eOrvaloToken().has_value();
    case Store::Ototoy: return manager.ototoySessionInfo().has_value();
  }
  // Reached only by a value outside the enum. Without a default case, the compiler can warn when a
  // new store is not handled above.
  return false;
}

// The answer changes with the sign-in state: Mora gives ViewTypeMoraSignin before signing in and
// ViewTypeImportList after. Callers should ask at the moment of opening and not keep the result.
int64_t OvSettingLibraryViewController::storeViewType(Store store) {
  const bool signedIn = isSignedIn(store);
  switch (store) {
    case Store::Mora: return signedIn ? ViewTypeImportList : ViewTypeMoraSignin;
    case Store::EOrvalo: return signedIn ? ViewTypeImportEOrvaloList : ViewTypeEOrvaloSignin;
    case Store::Ototoy: return signedIn ? ViewTypeImportOtotoyList : ViewTypeOtotoySignin;
  }
  return ViewTypeMoraSignin;
}

bool OvSettingLibraryViewController::switchOnOfSettingRow(int64_t settingRow) const {
  return settingRow == SettingRowDisplayDRMSongs && PreferenceManager::sharedManager().displayDRMSongsOn();
}

// Returns false for a row that is not handled here, without writing anything.
bool OvSettingLibraryViewController::applySwitchOfSettingRow(int64_t settingRow, bool on) {
  if (settingRow != SettingRowDisplayDRMSongs) return false;
  PreferenceManager::sharedManager().setDisplayDRMSongsOn(on);
  platform::UserDefaults::standard().setBool(on, kDisplayDRMSongsKey);
  platform::UserDefaults::standard().synchronizeInBackground();
  // Posted after both stores are written, so a list that reads either of them on hearing this gets
  // the new value.
  platform::NotificationCenter::defaultCenter().post(kDisplayDRMSongsChangedNotification, this);
  return true;
}

void OvSettingLibraryViewController::updateSettingCell(QVariantMap& cell, int64_t settingRow) const {
  if (const char* image = titleImageOf(settingRow)) cell["titleImage"] = QString::fromLatin1(image);
}

void OvSettingLibraryViewController::didSelectSettingRow(int64_t settingRow, ui::IndexPath path) {
  switch (settingRow) {
    case SettingRowLibraryManagement:
      // Editing is started before the edit screen is opened, so that screen is built with the
      // manager already in its editing state.
      DocumentEditManager::sharedManager().startEdittingWithDeviceStrage(0);
      openSettingScreen(ViewTypeEditHDAlbumList, path, "IDS_LBL_SETTING_ROW_HDLIBRARY_MANAGEMET",
                        kDeviceTypeImportedFiles, std::make_shared<BaseMediaQueryFilter>());
      break;
    case SettingRowUpdateLibrary: updateLibrary(); break;
    case SettingRowImportLocation: {
      screens::HomeServices::current().showImportSettingDialog();
      updateVisibleCell();
      break;
    }
    case SettingRowMora:
    case SettingRowEOrvalo:
    case SettingRowOtotoy: {
      // The case labels admit three rows only, so the last branch can only mean Ototoy.
      const Store store = settingRow == SettingRowMora      ? Store::Mora
                          : settingRow == SettingRowEOrvalo ? Store::EOrvalo
                                                            : Store::Ototoy;
      showImportListView(store);
      break;
    }
    case SettingRowSpotify: openLoginPage(); break;
    case SettingRowAppleMusic:
      setSelectedIndexPath(path);
      screens::HomeServices::current().loginAppleMusic(this);
      break;
    default: break;
  }
}

// Runs twice in a normal first visit. A tap on Mora while signed out finds row 4 and opens the
// sign-in; the success notice then calls this again, isSignedIn is now true, and the purchase list
// opens. The notice itself is not taken as proof, since the state is read again. It carries no
// index path either, which is why the path is looked up from the row.
void OvSettingLibraryViewController::showImportListView(Store store) {
  const int64_t row = store == Store::Mora ? SettingRowMora : store == Store::EOrvalo ? SettingRowEOrvalo : SettingRowOtotoy;
  const auto path = indexPathFromSettingRow(row);
  // A store whose row is not in the table opens nothing.
  if (!path) return;
  if (!isSignedIn(store)) {
    // This screen opens the purchase list once the sign-in says it succeeded, so it must outlive
    // the sign-in. Beside the settings list the sign-in takes this screen's column on top of it
    // (replacing it would leave nobody to open the list); elsewhere it opens over the settings,
    // as it closes itself when done and, pushed into them, would close them.
    setSelectedIndexPath(*path);
    if (isInSplitView())
      pushListContainerVCWithFilter(nullptr, ui::Strings::ids("IDS_LBL_PURCHASE_SECTION"), storeViewType(store),
                                    deviceType(), nullptr, false, false);
    else
      presentModally(storeViewType(store), "IDS_LBL_PURCHASE_SECTION");
    return;
  }
  openSettingScreen(storeViewType(store), *path, "IDS_LBL_PURCHASE_SECTION", deviceType(), nullptr);
}

bool OvSettingLibraryViewController::presentModally(int64_t viewType, const char* titleKey) {
  ui::PresentationHost* host = nullptr;
  // Climbs from the direct parent and stops at the nearest ancestor that can present.
  for (QObject* p = parent(); p && !host; p = p->parent()) host = qobject_cast<ui::PresentationHost*>(p);
  // Checked before the container is created, so the failing case leaves nothing to free.
  if (!host) return false;
  auto* container = new shell::ListContainerViewController(viewType);
  container->setHeaderTitle(ui::Strings::ids(titleKey));
  container->setDeviceType(deviceType());
  host->present(new shell::RotateNavigationController(container), true);
  return true;
}

void OvSettingLibraryViewController::openLoginPage() {
  auto manager = OvSpotifyRemoteManager::sharedManager();
  // With no manager installed the tap has no effect, and the selection stays where it was.
  if (!manager) return;
  if (const auto path = indexPathFromSettingRow(SettingRowSpotify)) setSelectedIndexPath(*path);
  if (manager->isLoggedIn()) {
    // Over the settings, so that signing out closes the sign-out screen alone.
    presentModally(ViewTypeSpotifySignin, "IDS_LBL_LIBRARY_SECTION");
    return;
  }
  QPointer<OvSettingLibraryViewController> self(this);
  // The login ends at a time of its own, so the callback tests the pointer first. The reload then
  // redraws the rows with the new sign-in state.
  screens::HomeServices::current().loginSpotify(this, [self] {
    if (self) self->reloadData();
  });
}

void OvSettingLibraryViewController::updateLibrary() {
  QPointer<OvSettingLibraryViewController> self(this);
  OKCancelDialogView::showWithTitle(
      ui::Strings::ids("IDS_LBL_DIALOG_UPDATEHDLIBRARY_TITLE"), QString(), ui::Strings::ids("IDS_BTN_UPDATE"),
      ui::Strings::ids("IDS_BTN_CANCEL"), [self](DialogBaseView& dialog, int64_t index) {
        // Nothing has been touched up to here, so cancelling, or losing the screen while the
        // question is open, leaves the library as it was.
        if (!self || index == dialog.cancelButtonIndex()) return;
        // The busy dialog is handed over before the reload starts, so the screen already holds it
        // however quickly the background build ends. The library is chosen at this point too, so
        // one set while the question was open is the one rebuilt.
        self->setProgressDialog(ProgressDialogView::show());
        (self->library_ ? *self->library_ : DocumentDataManager::sharedManager()).reloadInBackground();
      });
}

}  // namespace settingsui
