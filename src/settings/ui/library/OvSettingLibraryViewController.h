// The library settings: the imported-file library's management and its rebuild (confirmed,
// with a busy dialog until the library reports the build done, then one completion dialog),
// whether DRM-protected songs show, where store downloads go, the three stores' purchase lists
// and the two streaming services: each row says whether the user is signed in and leads to the
// service's sign-out screen when so, else to its sign-in. Stores and streaming services are
// reached through what their subsystems install; until then they count as signed out and their
// sign-in opens the shell's stand-in screen. Screens open beside the list in a split view, else
// pushed; the sign-outs, and the stores' sign-ins outside a split view, open over the settings:
// they close themselves when done, and pushed into the settings they would close the settings.
// In a split view a store's sign-in goes on top of this screen in its column: this screen hears
// the sign-in succeed and opens the purchase list there.
#pragma once

#include "platform/NotificationCenter.h"

class DocumentDataManager;
#include "settings/ui/rows/SettingsTableViewController.h"

namespace settingsui {

class OvSettingLibraryViewController : public SettingsTableViewController {
  Q_OBJECT
 public:
  enum SettingRow : int64_t {
    SettingRowLibraryManagement = 0,
    SettingRowUpdateLibrary = 1,
    SettingRowDisplayDRMSongs = 2,
    SettingRowImportLocation = 3,
    SettingRowMora = 4,
    SettingRowEOrvalo = 5,
    SettingRowOtotoy = 6,
    SettingRowSpotify = 7,
    SettingRowAppleMusic = 8,
  };
  // The stores of rows 4 to 6.
  enum class Store { Mora, EOrvalo, Ototoy };

  explicit OvSettingLibraryViewController(QWidget* parent = nullptr);

  // The confirmation, then the rebuild with its busy dialog.
  void updateLibrary();
  // The library the rebuild runs on (null: the imported-file library).
  void setDocumentDataManager(DocumentDataManager* library) { library_ = library; }
  // Opens a store's purchase list when signed in, else its sign-in.
  void showImportListView(Store store);
  // The streaming account screen when signed in, else the service's sign-in.
  void openLoginPage();
  // The screen a store row opens now (purchase list or sign-in).
  static int64_t storeViewType(Store store);
  static bool isSignedIn(Store store);

 protected:
  bool switchOnOfSettingRow(int64_t settingRow) const override;
  bool applySwitchOfSettingRow(int64_t settingRow, bool on) override;
  void updateSettingCell(QVariantMap& cell, int64_t settingRow) const override;
  void didSelectSettingRow(int64_t settingRow, ui::IndexPath path) override;

 private:
  // A screen in a navigation stack of its own over the window (the settings stay under it).
  bool presentModally(int64_t viewType, const char* titleKey);

  DocumentDataManager* library_ = nullptr;
  std::vector<platform::ObserverToken> storeObservers_;
};

}  // namespace settingsui
