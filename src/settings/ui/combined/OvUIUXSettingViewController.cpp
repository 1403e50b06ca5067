/*
 * Builds the combined settings list and turns a chosen row or a flipped switch into a screen, a
 * dialog, a link or a library job. The table is made at construction and again once a Wi-Fi
 * storage session opens, so the handlers go by row id, not by position. Screens pass through
 * openRowScreen, which chooses between the split view's detail side and a push. Export, import and
 * library update ask first, and their callbacks hold a QPointer because the list may be destroyed
 * before they run.
 */
#include "settings/ui/combined/OvUIUXSettingViewController.h"

#include <QPointer>

#include "library/model/BaseMediaQueryFilter.h"
#include "library/model/OVUtilityMediaItem.h"
#include "library/playlist/M3UPlaylist.h"
#include "library/playlist/PlaylistEditManager.h"
#include "library/prefs/PreferenceManager.h"
#include "platform/DispatchQueue.h"
#include "platform/MainQueue.h"
#include "platform/NotificationCenter.h"
#include "platform/UserDefaults.h"
#include "settings/ui/about/MakerLinks.h"
#include "settings/ui/general/VersionDialogView.h"
#include "settings/ui/network/NetworkDeviceSetting.h"
#include "settings/ui/storage/WirelessPassPhraseDialog.h"
#include "shell/ShellServices.h"
#include "shell/frame/SplitViewController.h"
#include "shell/vocabulary/ViewType.h"
#include "storage/manager/AppStorageFileManager.h"
#include "ui/dialogs/OKCancelDialogView.h"
#include "ui/dialogs/ProgressDialogView.h"
#include "ui/kit/ExternalUrl.h"
#include "ui/stores/Strings.h"

namespace settingsui {
namespace {

// Borrowed, not owned: an installed object must stay alive until another one, or null, is
// installed. Null selects the shared manager.
const PlaylistFlowServices* gInstalledServices = nullptr;

QString ids(const char* key) { return ui::Strings::ids(key); }

// Asks first; runs `proceed` on any button but cancel.
void confirm(const char* titleKey, const char* messageKey, const char* okKey, std::function<void()> proceed) {
  // A null messageKey gives a dialog with a title and no message, as updateLibrary uses it.
  OKCancelDialogView::showWithTitle(ids(titleKey), messageKey ? ids(messageKey) : QString(), ids(okKey),
                                    ids("IDS_BTN_CANCEL"),
                                    [proceed = std::move(proceed)](DialogBaseView& dialog, int64_t index) {
                                      if (index != dialog.cancelButtonIndex()) proceed();
                                    });
}

// Only informs: the cancel title is empty and the callback does nothing, since no step depends on
// the answer.
void showResult(const char* titleKey, const QString& message) {
  OKCancelDialogView::showWithTitle(ids(titleKey), message, ids("IDS_BTN_OK"), QString(),
                                    [](DialogBaseView&, int64_t) {});
}

// Codes are compared only within the playlist domain, because the same number may mean something
// else in another one. Other domains and unlisted codes get the general I/O text.
QString failureReason(const platform::Error& error) {
  if (error.domain == M3UPlaylist::kErrorDomain) {
    switch (error.code) {
      case M3UPlaylist::kErrorNotText: return ids("IDS_LBL_IMPORT_ERROR_NOT_TEXT");
      case M3UPlaylist::kErrorTooLarge: return ids("IDS_LBL_IMPORT_ERROR_TOO_LARGE");
      case M3UPlaylist::kErrorNameNotUtf8: return ids("IDS_LBL_IMPORT_ERROR_NAME");
      case M3UPlaylist::kErrorNoName: return ids("IDS_LBL_IMPORT_ERROR_NO_NAME");
      default: break;
    }
  }
  return ids("IDS_LBL_IMPORT_ERROR_IO");
}

}  // namespace

// An installed set takes precedence on each call. The static is built on the first call that finds
// none installed, so the shared manager is not requested here before then.
const PlaylistFlowServices& playlistFlowServices() {
  if (gInstalledServices) return *gInstalledServices;
  static const PlaylistFlowServices shared{&PlaylistEditManager::sharedManager()};
  return shared;
}

void installPlaylistFlowServices(const PlaylistFlowServices* services) { gInstalledServices = services; }

OvUIUXSettingViewController::OvUIUXSettingViewController(QWidget* parent) : SettingsTableViewController(parent) {
  std::optional<std::string> external;
  auto manager = AppStorageFileManager::installed();
  // The external name is asked for only while a storage is connected; otherwise it stays unset and
  // initList adds no row for it.
  if (manager && manager->isConnectedExternalStorage()) external = manager->externalStorageDeviceName();
  setDataSource(initList(external, std::nullopt));
  // The storage group's caption is highlighted until a row is chosen.
  setSelectedIndexPath(ui::IndexPath{3, 0});
  if (!manager || !manager->isDiscoveredWirelessStorage()) return;
  // The Wi-Fi storage's rows come once its session is open: the device answers over the
  // network, maybe slowly, and the list shows at once.
  QPointer<OvUIUXSettingViewController> self(this);
  // The external name is the one read at construction and is passed on, so that the rebuilt table
  // keeps its row. If the session does not open, the first table stays as it is.
  StorageFileManager::openWirelessStorageInBackground(manager, [self, manager, external](int result) {
    if (!self || result != StorageOpenResultOpened) return;
    // The whole table is replaced, as the Wi-Fi rows go in before the status row. With both
    // storages the group grows from three rows (caption, external, status) to six.
    self->setDataSource(self->initList(external, manager->wirelessStorageDeviceName()));
    self->reloadData();
  });
}

// An absent or empty name leaves that storage's rows out. The caption and the status row are there
// in either case.
SettingsTable OvUIUXSettingViewController::initList(const std::optional<std::string>& externalName,
                                                    const std::optional<std::string>& wirelessName) {
  using Row = std::optional<SettingRowEntry>;
  // The arguments come in another order than the entry's fields: left is given before margin here,
  // while the entry takes margin, type, left. Since all but the type are doubles, a swap would
  // compile unnoticed.
  const auto row = [](std::string key, int64_t id, int64_t type, double left, double margin = 16,
                      double right = 0) { return Row(SettingRowEntry{std::move(key), id, margin, type, left, right}); };
  constexpr auto kArrow = SettingCellTypeArrow;
  constexpr auto kSwitch = SettingCellTypeSwitch;

  SettingSection storage{"IDS_LBL_SETTING_STORAGE_DESCRIPTION1",
                         {row("IDS_LBL_SETTING_ROW_EXTERNALSTORAGE_MANAGEMENT", kRowStorageCaption, SettingCellTypePlain, 15)}};
  if (externalName && !externalName->empty())
    storage.rows.push_back(row(*externalName, kRowExternalStorage, kArrow, 30, 45, 15));
  if (wirelessName && !wirelessName->empty()) {
    // The password and network rows below carry larger left and margin values than their storage
    // (45 and 59 against 30 and 45), which sets them one level deeper.
    storage.rows.push_back(row(*wirelessName, kRowWirelessStorage, kArrow, 30, 45, 15));
    // Keys already translated: the table shows them as they are.
    storage.rows.push_back(row(ids("IDS_LBL_SETTING_PASSWORD").toStdString(), kRowWirelessPassword, kArrow, 45, 59, 15));
    storage.rows.push_back(row(ids("IDS_LBL_SETTING_NETWORK").toStdString(), kRowWirelessNetwork, kArrow, 45, 59, 15));
  }
  // The last accessory row (or the caption) closes its group.
  storage.rows.back()->separatorLeft = 15;
  // Added after the separator change above, because back() there must still be the last accessory
  // row. With an external storage alone, that row's left value goes from 30 to 15 while this one
  // keeps 0.
  storage.rows.push_back(row("IDS_LBL_SETTING_ROW_STORAGE_STATUS", kRowStorageStatus, kArrow, 0));

  // A row without an address to open is left out; the section's last row closes it.
  SettingSection about{"IDS_LBL_SETTING_GENERAL_DESCRIPTION3", {}};
  if (!makerWebsiteUrl().isEmpty()) about.rows.push_back(row("IDS_LBL_SETTING_ROW_ABOUTBREVANT", kRowAbout, kArrow, 15));
  about.rows.push_back(row("IDS_LBL_SETTING_ROW_VERSION", kRowVersion, kArrow, 15));
  about.rows.push_back(row("IDS_LBL_SETTING_ROW_LICENSE", kRowLicense, kArrow, 15));
  about.rows.push_back(row("IDS_LBL_SETTING_ROW_PRIVACY_POLICY", kRowPrivacyPolicy, kArrow, 15));
  if (!makerContactUrl().isEmpty()) about.rows.push_back(row("IDS_LBL_SETTING_ROW_CONTACTUS", kRowContactUs, kArrow, 15));
  // The version, license and privacy rows are unconditional, so back() has a row to return.
  // Without a contact page the privacy policy row becomes the last, and its 15 turns into 0.
  about.rows.back()->separatorLeft = 0;

  // The order of the sections matters: the constructor selects section 3, row 0, which is the
  // storage caption only while three sections stand before it. The last row of a section has a
  // left value of 0, the rows above it 15.
  return SettingsTable({
      {"IDS_LBL_SETTING_PLAYLIST",
       {row("IDS_LBL_SETTING_ROW_PLAYLIST_EXPORT", kRowPlaylistExport, kArrow, 15),
        row("IDS_LBL_SETTING_ROW_PLAYLIST_IMPORT", kRowPlaylistImport, kArrow, 0)}},
      {"IDS_LBL_SETTING_STREAMING_DESCRIPTION", {row("IDS_LBL_SETTING_ROW_STREAMING", kRowStreaming, kArrow, 0)}},
      {"IDS_LBL_SETTING_NETWORK_DESCRIPTION",
       {row("IDS_LBL_SETTING_ROW_NETWORKDEVICE_ON", kRowNetworkDeviceOn, kSwitch, 15),
        row("IDS_LBL_SETTING_ROW_NETWORKDEVICE_UPDATE", kRowNetworkDeviceUpdate, kArrow, 0)}},
      storage,
      {"IDS_LBL_BREVANT_PRODUCT_CONNECTION_CHECK",
       {row("IDS_LBL_BREVANT_PRODUCT_SETTING", kRowExternalDevice, kArrow, 0)}},
      {"IDS_LBL_SETTING_LIBRARY_DESCRIPTION1",
       {row("IDS_LBL_SETTING_ROW_HDLIBRARY_MANAGEMET", kRowLibraryManagement, kArrow, 15),
        row("IDS_LBL_SETTING_ROW_DISPLAY_DRM_SONGS", kRowDisplayDRMSongs, kSwitch, 15),
        row("IDS_LBL_SETTING_ROW_UPDATE_LIBRARY", kRowUpdateLibrary, kArrow, 0)}},
      // The general and library settings lists: on the desktop no other screen of the window
      // leads to them, so the one settings list carries a row for each, under a header of its
      // own (under "Sharing" they would read as sharing settings). The playback settings open
      // from now playing's menu.
      {"IDS_LBL_SETTING_MORE_DESCRIPTION",
       {row("IDS_LBL_GENERAL_SECTION", kRowGeneral, kArrow, 15), row("IDS_LBL_LIBRARY_SECTION", kRowLibrary, kArrow, 0)}},
      {"IDS_LBL_SETTING_GENERAL_DESCRIPTION1", {row("IDS_LBL_SETTING_ROW_SHARETEXT", kRowShareText, kArrow, 0)}},
      {"IDS_LBL_SETTING_GENERAL_DESCRIPTION2",
       {row("IDS_LBL_SETTING_ROW_CONNECTDEVICE_STARTUP", kRowConnectDeviceStartUp, kSwitch, 15),
        row("IDS_LBL_SETTING_ROW_CONNECTDEVICE_CONFIRM", kRowConnectDeviceConfirm, kSwitch, 0)}},
      about,
  });
}

// Reads the preferences at each call and keeps no copy, so a switch shows the current setting.
// Rows without a switch answer false.
bool OvUIUXSettingViewController::switchOnOfSettingRow(int64_t settingRow) const {
  const PreferenceManager& prefs = PreferenceManager::sharedManager();
  switch (settingRow) {
    case kRowNetworkDeviceOn: return prefs.connectNetworkDevice();
    case kRowDisplayDRMSongs: return prefs.displayDRMSongsOn();
    case kRowConnectDeviceStartUp: return prefs.connectDeviceStartUpOn();
    case kRowConnectDeviceConfirm: return prefs.connectDeviceConfirmOn();
    default: return false;
  }
}

// Returns whether the row is one of the switches handled here, not whether the switch is on.
bool OvUIUXSettingViewController::applySwitchOfSettingRow(int64_t settingRow, bool on) {
  PreferenceManager& prefs = PreferenceManager::sharedManager();
  switch (settingRow) {
    case kRowNetworkDeviceOn:
      networkdevice::setOn(on);
      // The update row is enabled only while the network device is on (see isSettingRowEnabled),
      // so its highlight is dropped when that setting changes.
      turnOffSelectionHighlight(kRowNetworkDeviceUpdate);
      return true;
    case kRowDisplayDRMSongs:
      prefs.setDisplayDRMSongsOn(on);
      // The value goes to the preferences and to the user defaults before the notification is
      // posted, so an observer that reads either place finds the new one.
      platform::UserDefaults::standard().setBool(on, kDisplayDRMSongsDefaultsKey);
      platform::NotificationCenter::defaultCenter().post(displayDRMsongsNotification, this);
      return true;
    case kRowConnectDeviceStartUp: prefs.setConnectDeviceStartUpOn(on); return true;
    case kRowConnectDeviceConfirm: prefs.setConnectDeviceConfirmOn(on); return true;
    default: return false;
  }
}

// The external storage is asked for again here, since it may be disconnected after the table was
// built. The Wi-Fi rows count as enabled, and didSelectSettingRow does their checks.
bool OvUIUXSettingViewController::isSettingRowEnabled(int64_t settingRow) const {
  if (settingRow == kRowNetworkDeviceUpdate) return networkdevice::isOn();
  if (settingRow == kRowExternalStorage) {
    auto manager = AppStorageFileManager::installed();
    return manager && manager->isConnectedExternalStorage();
  }
  return true;
}

void OvUIUXSettingViewController::didSelectSettingRow(int64_t settingRow, ui::IndexPath path) {
  // A device type of -2 means none was given, and the list's own is used. A request is plain only
  // in that case and when the title key equals the row's own. The streaming row is plain; the
  // external device row is not, as its key is "IDS_LBL_BREVANT_PRODUCT_SETTING" but its screen is
  // titled by "IDS_LBL_EXTERNAL_DEVICE_SECTION".
  const auto open = [&](int64_t viewType, const char* titleKey, int64_t deviceType = -2) {
    OpenRequest request;
    request.viewType = viewType;
    request.title = ids(titleKey);
    request.deviceType = deviceType == -2 ? this->deviceType() : deviceType;
    request.path = path;
    const SettingRowEntry* entry = dataSource().entryAt({path.section, path.row});
    request.plain = deviceType == -2 && entry && entry->titleKey == titleKey;
    openRowScreen(request);
  };
  auto manager = AppStorageFileManager::installed();
  // Makes a new filter for each request, with an empty Url as the directory.
  const auto storageRoot = [] { return std::make_shared<StorageContentDirectoryFilter>(platform::Url()); };
  switch (settingRow) {
    case kRowPlaylistExport: playlistExport(); break;
    case kRowPlaylistImport: playlistImport(); break;
    case kRowUpdateLibrary: updateLibrary(); break;
    case kRowStreaming: open(ViewTypeStreamingView, "IDS_LBL_SETTING_ROW_STREAMING"); break;
    case kRowNetworkDeviceUpdate: networkdevice::showUpdateDialog(); break;
    case kRowExternalStorage:
      // Checked again at the choice, because the row may outlast the connection. When the storage
      // is gone, nothing opens.
      if (manager && manager->isConnectedExternalStorage()) {
        OpenRequest request{ViewTypeEditStorageFileList, ids("IDS_LBL_SETTING_ROW_EXTERNALSTORAGE_MANAGEMENT"),
                            DeviceTypeStorage, storageRoot(), false, path};
        openRowScreen(request);
      }
      break;
    case kRowWirelessStorage:
      if (manager && manager->isDiscoveredWirelessStorage()) {
        // The title joins the general storage caption and the device name. If the device no longer
        // gives a name, the part after the colon stays empty.
        const QString title = QStringLiteral("%1 : %2").arg(
            ids("IDS_LBL_SETTING_ROW_EXTERNALSTORAGE_MANAGEMENT"),
            QString::fromStdString(manager->wirelessStorageDeviceName().value_or(std::string())));
        openRowScreen(OpenRequest{ViewTypeEditStorageFileList, title, DeviceTypeWirelessStorage, storageRoot(), false, path});
      }
      break;
    case kRowWirelessPassword:
      if (manager) {
        QPointer<OvUIUXSettingViewController> self(this);
        // The session opens and the device tells its pass phrase over the network: off the main
        // thread, the dialog shows once both are there.
        platform::DispatchQueue::globalAsync([self, manager] {
          // Stays unset when the session does not open or the device gives no pass phrase, and
          // then no dialog appears.
          std::optional<std::string> current;
          if (manager->openWirelessStorageIfNeeds() == StorageOpenResultOpened) current = manager->wifiPassword();
          // The list is a widget, so the pointer to it is tested and used only back on the main
          // queue; the background block merely carries it.
          platform::MainQueue::async([self, current] {
            if (self && current) self->showPasswordDialog(*current);
          });
        });
      }
      break;
    case kRowWirelessNetwork:
      if (manager && manager->isDiscoveredWirelessStorage())
        openRowScreen(OpenRequest{ViewTypeWirelessStorageWifiSetting, ids("IDS_LBL_SETTING_NETWORK"),
                                  DeviceTypeWirelessStorage, nullptr, false, path});
      break;
    case kRowStorageStatus: open(ViewTypeStorageStatus, "IDS_LBL_SETTING_ROW_STORAGE_STATUS"); break;
    case kRowExternalDevice: open(ViewTypeSettingsExternalDevice, "IDS_LBL_EXTERNAL_DEVICE_SECTION"); break;
    case kRowLibraryManagement:
      // Document editing starts before the edit list is opened, in the split view and when pushed
      // alike.
      shell::ShellServices::current().startDocumentEditing();
      openRowScreen(OpenRequest{ViewTypeEditHDAlbumList, ids("IDS_LBL_SETTING_ROW_HDLIBRARY_MANAGEMET"),
                                DeviceTypeDocument, nullptr, true, path});
      break;
    case kRowAbout: ui::openLink(makerWebsiteUrl()); break;
    case kRowVersion: VersionDialogView::show(); break;
    case kRowLicense: open(ViewTypeLisence, "IDS_LBL_SETTING_ROW_LICENSE"); break;
    case kRowPrivacyPolicy: open(ViewTypePrivacyPolicy, "IDS_LBL_SETTING_ROW_PRIVACY_POLICY"); break;
    case kRowShareText: open(ViewTypeShareText, "IDS_LBL_SETTING_ROW_SHARETEXT"); break;
    case kRowContactUs: ui::openLink(makerContactUrl()); break;
    case kRowGeneral: open(ViewTypeSettingsGeneral, "IDS_LBL_GENERAL_SECTION"); break;
    case kRowLibrary: open(ViewTypeSettingsLibrary, "IDS_LBL_LIBRARY_SECTION"); break;
    default: break;
  }
}

// Takes one of three ways: a plain request goes to the base list's openSettingScreen, another one
// replaces the detail in a split view, and without a split view the screen is pushed.
void OvUIUXSettingViewController::openRowScreen(const OpenRequest& request) {
  if (request.plain) {
    // Titled by the row and for this list's source: the row stays highlighted beside the detail.
    openSettingScreen(request.viewType, request.path);
    return;
  }
  if (isInSplitView()) {
    // This way does not pass through openSettingScreen, so the row is selected here to stay
    // highlighted beside its detail.
    setSelectedIndexPath(request.path);
    switchDetailVCWithFilter(request.filter, request.title, request.viewType, request.deviceType, nullptr, false, false);
  } else {
    auto filter = request.filter;
    // Applies only to a push: a request may ask for an empty filter where it has none. In the
    // split view a null filter is handed on as null.
    if (!filter && request.emptyFilterWhenPushed) filter = BaseMediaQueryFilter::filter();
    pushListContainerVCWithFilter(filter, request.title, request.viewType, request.deviceType, nullptr, false, false);
  }
}

void OvUIUXSettingViewController::showPasswordDialog(const std::string& current) {
  showWirelessPassPhraseDialog(AppStorageFileManager::installed(), current);
}

// May be called with no dialog open, or twice: the pointer is cleared at the end, and a dialog
// destroyed in the meantime already reads as null.
void OvUIUXSettingViewController::closeTransferProgress() {
  if (!transferProgress_) return;
  if (auto* dialog = qobject_cast<DialogBaseView*>(transferProgress_.data())) dialog->dismissWithAnimated(true);
  transferProgress_.clear();
}

// The work starts in the confirm callback and ends in the editor's, and each tests the pointer
// again because the list can be destroyed during either wait.
void OvUIUXSettingViewController::playlistExport() {
  QPointer<OvUIUXSettingViewController> self(this);
  confirm("IDS_LBL_EXPORT_TITLE", "IDS_LBL_EXPORT_CONFIRMATION", "IDS_BTN_OK", [self] {
    if (!self) return;
    PlaylistEditManager* editor = playlistFlowServices().editor;
    // Tested before the progress dialog is shown, because without an editor no completion would
    // come to close it.
    if (!editor) return;
    self->transferProgress_ = ProgressDialogView::show();
    editor->exportAllPlaylist([self](size_t written) {
      if (!self) return;
      // The progress dialog is closed first, so the result does not appear together with it.
      self->closeTransferProgress();
      showResult("IDS_LBL_EXPORT_TITLE", ui::Strings::formatIds("IDS_LBL_EXPORT_COMPLETE", {QString::number(written)}));
    });
  });
}

// Joins up to three parts with blank lines: the imported count, a note if files were skipped
// (without their number), and the failures. With 3 imported, none skipped and a failure, the text
// is the line with the 3, a blank line, the failure count, then the file's name and reason.
QString OvUIUXSettingViewController::importResultMessage(const PlaylistFilesImportResult& result) {
  QString message = ui::Strings::formatIds("IDS_LBL_IMPORT_COMPLETE", {QString::number(result.imported)});
  if (result.skipped) message += QStringLiteral("\n\n%1").arg(ids("IDS_LBL_IMPORT_SKIP"));
  if (!result.failures.empty()) {
    message += QStringLiteral("\n\n") +
               ui::Strings::formatIds("IDS_LBL_IMPORT_FAILED", {QString::number(result.failures.size())});
    // The count above covers all failures, while the list stops at kListedImportFailures to keep
    // the dialog short. Only the file name is shown, not its folder.
    for (size_t i = 0; i < result.failures.size() && i < kListedImportFailures; ++i)
      message += QStringLiteral("\n%1: %2").arg(QString::fromStdString(result.failures[i].file.filename().string()),
                                                failureReason(result.failures[i].error));
    // The mark stands for failures left out, so a list of exactly kListedImportFailures entries
    // ends without it.
    if (result.failures.size() > kListedImportFailures) message += QStringLiteral("\n…");
  }
  return message;
}

// Follows the same course as playlistExport, and shares transferProgress_ with it.
void OvUIUXSettingViewController::playlistImport() {
  QPointer<OvUIUXSettingViewController> self(this);
  confirm("IDS_LBL_IMPORT_TITLE", "IDS_LBL_IMPORT_CONFIRMATION", "IDS_BTN_OK", [self] {
    if (!self) return;
    PlaylistEditManager* editor = playlistFlowServices().editor;
    if (!editor) return;
    self->transferProgress_ = ProgressDialogView::show();
    // The editor brings the library up to date first, so members added since the last build are found.
    editor->importAllPlaylist([self](const PlaylistFilesImportResult& result) {
      if (!self) return;
      self->closeTransferProgress();
      showResult("IDS_LBL_IMPORT_TITLE", importResultMessage(result));
      // Runs whatever the result says, even when no file could be imported.
      shell::ShellServices::current().reloadDocumentLibrary();
    });
  });
}

// Unlike export and import, this hands its dialog to the base list through setProgressDialog, so
// closeTransferProgress has no part in closing it.
void OvUIUXSettingViewController::updateLibrary() {
  QPointer<OvUIUXSettingViewController> self(this);
  confirm("IDS_LBL_DIALOG_UPDATEHDLIBRARY_TITLE", nullptr, "IDS_BTN_UPDATE", [self] {
    if (!self) return;
    // The list's library-updated handler closes it and tells the user.
    self->setProgressDialog(ProgressDialogView::show());
    // Started only after the dialog is handed over, so the handler finds one to close however soon
    // the update ends.
    shell::ShellServices::current().reloadDocumentLibrary();
  });
}

}  // namespace settingsui
