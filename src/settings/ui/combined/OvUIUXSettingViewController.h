// The settings list the settings button opens: playlist export and import, the streaming
// services, network devices, the storage accessories present when it opens (with the Wi-Fi
// storage's pass phrase and network), the maker's products, the imported-file library (its
// management, DRM songs, rebuild), share text, the DAC-connect switches and the about rows. In
// the wide window it is the first column of a split view and its rows open their screens in
// the second. It also leads to the general, the playback and the library settings. Export,
// import and rebuild are confirmed first and show a busy dialog while they run; their results
// arrive only while the list still exists.
#pragma once

#include <QPointer>
#include <functional>
#include <optional>
#include <string>

#include "library/playlist/PlaylistEditManager.h"
#include "settings/ui/rows/SettingsTableViewController.h"

class BaseMediaQueryFilter;

namespace settingsui {

inline constexpr const char* displayDRMsongsNotification = "displayDRMsongsNotification";
// The user-defaults key the DRM switch also writes.
inline constexpr const char* kDisplayDRMSongsDefaultsKey = "displayDRMSongs";

// What the list's playlist flows work on: the shared playlist editor (which brings the library up
// to date before an import), unless a test installs its own.
struct PlaylistFlowServices {
  PlaylistEditManager* editor = nullptr;
};
const PlaylistFlowServices& playlistFlowServices();
// Not owned; nullptr restores the shared ones.
void installPlaylistFlowServices(const PlaylistFlowServices* services);

class OvUIUXSettingViewController : public SettingsTableViewController {
  Q_OBJECT
 public:
  enum Row : int64_t {
    kRowCaption = -1,
    kRowPlaylistExport = 1,
    kRowPlaylistImport = 2,
    kRowStreaming = 3,
    kRowNetworkDeviceOn = 4,
    kRowNetworkDeviceUpdate = 5,
    kRowExternalStorage = 6,
    kRowWirelessStorage = 7,
    kRowWirelessPassword = 8,
    kRowWirelessNetwork = 9,
    kRowStorageStatus = 10,
    kRowExternalDevice = 11,
    kRowLibraryManagement = 12,
    kRowDisplayDRMSongs = 13,
    kRowUpdateLibrary = 14,
    kRowConnectDeviceStartUp = 15,
    kRowConnectDeviceConfirm = 16,
    kRowAbout = 17,
    kRowVersion = 18,
    kRowLicense = 19,
    kRowPrivacyPolicy = 20,
    kRowShareText = 22,
    kRowContactUs = 23,
    // The storage group's caption: a tap does nothing.
    kRowStorageCaption = 24,
    // The general settings (the alarm, the off timer, the earphone test), which no other screen
    // of the desktop's window leads to.
    kRowGeneral = 25,
    // The library settings: the stores' purchase lists and the download location, which only
    // the home screen's store entries lead to otherwise.
    kRowLibrary = 27,
  };
  // Failed files named one by one in the import's result; the rest are counted.
  static constexpr size_t kListedImportFailures = 5;

  // The storage section is built from the accessories present now.
  explicit OvUIUXSettingViewController(QWidget* parent = nullptr);
  // The table for the accessories named (a volume's and an opened Wi-Fi storage's names); the
  // about and contact rows only when the maker's addresses are set.
  static SettingsTable initList(const std::optional<std::string>& externalName,
                                const std::optional<std::string>& wirelessName);

  // The three confirm-and-run flows.
  void playlistExport();
  void playlistImport();
  void updateLibrary();
  // The texts of the import's result dialog: the count, the skip notice, and the files that could
  // not be read with why. A count alone would pass over those files without a word, as if every
  // playlist had come in.
  static QString importResultMessage(const PlaylistFilesImportResult& result);
  // The busy dialog of a running export or import.
  QWidget* transferProgressDialog() const { return transferProgress_; }

  // A screen a row opens.
  struct OpenRequest {
    int64_t viewType = 0;
    QString title;
    int64_t deviceType = 0;
    std::shared_ptr<BaseMediaQueryFilter> filter;  // none: no filter
    bool emptyFilterWhenPushed = false;            // the library management's empty filter
    ui::IndexPath path;
    bool plain = false;  // titled by its row, for this list's source, without a filter
  };

 protected:
  bool switchOnOfSettingRow(int64_t settingRow) const override;
  bool applySwitchOfSettingRow(int64_t settingRow, bool on) override;
  bool isSettingRowEnabled(int64_t settingRow) const override;
  void didSelectSettingRow(int64_t settingRow, ui::IndexPath path) override;
  // Opens a row's screen: beside the list in a split view, else pushed.
  virtual void openRowScreen(const OpenRequest& request);
  // The pass-phrase dialog, showing the device's current pass phrase.
  void showPasswordDialog(const std::string& current);

 private:
  void closeTransferProgress();
  QPointer<QWidget> transferProgress_;
};

}  // namespace settingsui
