// The external device settings: while a maker's earphone is connected, a row that opens its
// button settings and a row that checks the firmware of the maker's device on the output (the
// version file from the firmware server against the device's revision, the answer in a dialog,
// and after the user's confirmation the update with its progress dialog). Without an earphone
// the list is empty and says so. Other screens may add rows of their own here (a transmitter's
// settings while one is attached) through the row hooks, after the earphone's two.
#pragma once

#include <QPointer>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "settings/firmware/FirmwareUpdater.h"
#include "settings/ui/rows/SettingsTableViewController.h"

class OvAudioDeviceManager;

namespace settingsui {

class DACUpdateCheckProgressDialogView;
class OvSettingExternalDeviceViewController;

// A row another part of the program adds to the list, in a section of its own after the
// earphone's, shown while `isShown` answers yes (the screen asks at every reload; call
// reloadRows() on a screen when the answer changes).
struct ExternalDeviceRowHook {
  std::string sectionKey;
  std::string titleKey;
  std::function<bool()> isShown;
  std::function<void(OvSettingExternalDeviceViewController& screen, ui::IndexPath path)> open;
};

class OvSettingExternalDeviceViewController : public SettingsTableViewController {
  Q_OBJECT
 public:
  enum Row : int64_t {
    kRowFirmwareCheck = 0,
    kRowEarphoneSettings = 1,
    kRowFirstHook = 100,  // hook n has row id kRowFirstHook + n
  };

  static void addRowHook(ExternalDeviceRowHook hook);
  static void clearRowHooks();

  explicit OvSettingExternalDeviceViewController(QWidget* parent = nullptr);
  ~OvSettingExternalDeviceViewController() override;

  // Where the check reads the output device (the shared manager when null) and how updates run
  // (tests give their clock and library).
  void setDeviceManager(OvAudioDeviceManager* devices) { devices_ = devices; }
  void setUpdaterOptions(FirmwareUpdater::Options options) { updaterOptions_ = std::move(options); }

  // "VX-T47", "VX-C58" or "VX-K84" when the connected earphone is that model.
  static std::optional<std::string> currentDeviceName();
  // The rows as the earphone and the hooks call for now, then the table reloaded.
  void reloadRows();
  // Opens a screen for a row: beside the list in a split view, else pushed.
  void openRowScreen(int64_t viewType, ui::IndexPath path, const QString& title,
                     std::shared_ptr<BaseMediaQueryFilter> filter);

  // The firmware check of the device on the output.
  void checkFirmware();
  // The single-image and the four-part update.
  void downloadFirmwareURL(const FirmwarePartFile& firmware);
  void downloadURL(const FirmwarePartFile& firmware, const FirmwarePartFile& param, const FirmwarePartFile& data,
                   const FirmwarePartFile& persist, uint32_t version);
  // Whether the last update's part did not complete in time.
  bool isFailed() const { return updater_ && updater_->isFailed(); }
  // The dialog of the check or update running now.
  DACUpdateCheckProgressDialogView* progressDialog() const;
  // The result dialog of an update that failed.
  static void showErrorDialog();
  // The dialog for a version file read (none: no usable answer) of a device; an update the user
  // confirms starts here.
  void showCheckOutcome(const std::optional<FirmwareVersionFile>& file, const std::string& modelName,
                        const std::string& revision, int64_t deviceType);

 protected:
  bool isEmptyDataSource() const override;
  QString emptyString() const override;
  void updateSettingCell(QVariantMap& cell, int64_t settingRow) const override;
  bool isSettingRowEnabled(int64_t settingRow) const override;
  void didSelectSettingRow(int64_t settingRow, ui::IndexPath path) override;
  void willAppear(bool animated) override;
  void willDisappear(bool animated) override;

 private:
  struct UpdateDialog;
  SettingsTable buildRows() const;
  void earphoneDidConnect();
  void earphoneDidDisconnect();
  std::shared_ptr<FirmwareUpdater> makeUpdater();

  OvAudioDeviceManager* devices_ = nullptr;
  FirmwareUpdater::Options updaterOptions_;
  std::shared_ptr<FirmwareUpdater> updater_;
  std::shared_ptr<UpdateDialog> updateDialog_;
  QPointer<DACUpdateCheckProgressDialogView> checkDialog_;
  std::vector<platform::ObserverToken> earphoneObservers_;
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

}  // namespace settingsui
