/*
 * Lists the rows for a connected earphone and runs its firmware check and update. Without an
 * earphone the table has no sections and a message stands in for it; connect and disconnect
 * notifications rebuild the rows while the screen shows. A check goes from checkFirmware() through
 * a fetch to showCheckOutcome(), which tells the result or asks to update. The update then runs in
 * a FirmwareUpdater that reports by events. Callbacks that may come after the screen has gone test
 * the shared alive_ flag before they use it.
 */
#include "settings/ui/external/OvSettingExternalDeviceViewController.h"

#include <QLabel>

#include "earphones/library/OvEarphoneLibrary.h"
#include "engine/output/OvAudioDeviceManager.h"
#include "library/model/BaseMediaQueryFilter.h"
#include "settings/dac/DACInfo.h"
#include "settings/firmware/FirmwareSettings.h"
#include "settings/firmware/FirmwareVersionFetch.h"
#include "settings/ui/external/DACUpdateCheckProgressDialogView.h"
#include "shell/vocabulary/ViewType.h"
#include "ui/dialogs/OKCancelDialogView.h"
#include "ui/stores/Strings.h"

namespace settingsui {
namespace {

// Created on first use, so hooks can be added before any screen exists. A hook's place in this
// list is part of its row number.
std::vector<ExternalDeviceRowHook>& rowHooks() {
  static std::vector<ExternalDeviceRowHook> hooks;
  return hooks;
}

void showOkDialog(const char* titleKey, const QString& message) {
  OKCancelDialogView::showWithTitle(ui::Strings::ids(titleKey), message, ui::Strings::ids("IDS_BTN_OK"), QString(), {});
}

// The comparison is exact. An accessory with another name counts as no known earphone: its
// settings row is disabled and gets no title.
bool isEarphoneModel(const std::string& name) {
  return name == DACInfo::kModelVXT47 || name == DACInfo::kModelVXC58 || name == DACInfo::kModelVXK84;
}

}  // namespace

// The progress dialog of one update; the update keeps it after the screen has gone.
struct OvSettingExternalDeviceViewController::UpdateDialog {
  // Goes null by itself when the dialog is deleted, so late update events can test it.
  QPointer<DACUpdateCheckProgressDialogView> dialog;
};

// Appending keeps the places of earlier hooks, so the numbers of rows already built still fit.
void OvSettingExternalDeviceViewController::addRowHook(ExternalDeviceRowHook hook) {
  rowHooks().push_back(std::move(hook));
}

// Rows built earlier keep their numbers after this; didSelectSettingRow finds no hook for them and
// does nothing.
void OvSettingExternalDeviceViewController::clearRowHooks() { rowHooks().clear(); }

OvSettingExternalDeviceViewController::OvSettingExternalDeviceViewController(QWidget* parent)
    : SettingsTableViewController(parent) {
  setDataSource(buildRows());
}

// Waiting callbacks hold their own copy of the alive_ pointer and find false in it from here on.
// The check's dialog closes with the screen, while an update's dialog stays, since the update goes
// on.
OvSettingExternalDeviceViewController::~OvSettingExternalDeviceViewController() {
  *alive_ = false;
  if (checkDialog_) checkDialog_->dismissWithAnimated(false);
}

// Gives a name only when there is a library, it is connected, and the accessory is one of the
// known models. Callers ask again each time they need the name, since the accessory can change
// between drawing a row and clicking it.
std::optional<std::string> OvSettingExternalDeviceViewController::currentDeviceName() {
  const auto library = OvEarphoneLibrary::sharedLibrary();
  if (!library || !library->isConnected()) return std::nullopt;
  const auto name = library->currentConnectedAccessory();
  if (!name || !isEarphoneModel(*name)) return std::nullopt;
  return name;
}

SettingsTable OvSettingExternalDeviceViewController::buildRows() const {
  std::vector<SettingSection> sections;
  if (OvEarphoneLibrary::sharedLibrary()->isConnected()) {
    // The titles are the model's name, filled in when the rows are drawn.
    sections.push_back({"IDS_LBL_SETTING_EXTERNAL_DEVICE_DESCRIPTION1",
                        {SettingRowEntry{"", kRowEarphoneSettings, 16, SettingCellTypeArrow, 0, 0}}});
    sections.push_back({"IDS_LBL_SETTING_EXTERNAL_DEVICE_DESCRIPTION2",
                        {SettingRowEntry{"", kRowFirmwareCheck, 16, SettingCellTypeArrow, 0, 0}}});
    // Hooked sections follow the earphone's: without an earphone the screen has no sections.
    const auto& hooks = rowHooks();
    // The number comes from the place in the full list, not among the shown hooks. With three
    // hooks and the second hidden, the rows get kRowFirstHook + 0 and + 2, so a click still finds
    // the right hook.
    for (size_t i = 0; i < hooks.size(); ++i)
      if (hooks[i].isShown && hooks[i].isShown())
        sections.push_back({hooks[i].sectionKey,
                            {SettingRowEntry{hooks[i].titleKey, kRowFirstHook + int64_t(i), 16, SettingCellTypeArrow, 0, 0}}});
  }
  return SettingsTable(std::move(sections));
}

// The new rows must be in place before reloadData(), which draws from the data source.
void OvSettingExternalDeviceViewController::reloadRows() {
  setDataSource(buildRows());
  if (emptyLabel()) emptyLabel()->setText(emptyString());
  reloadData();
}

bool OvSettingExternalDeviceViewController::isEmptyDataSource() const { return dataSource().numberOfSections() == 0; }

QString OvSettingExternalDeviceViewController::emptyString() const {
  return ui::Strings::ids("IDS_LBL_SETTING_EXTERNAL_DEVICE_ALERT");
}

// Hooked rows keep the titles of their keys. With a connected accessory of unknown model there is
// no name, and the title stays empty.
void OvSettingExternalDeviceViewController::updateSettingCell(QVariantMap& cell, int64_t settingRow) const {
  if (settingRow != kRowEarphoneSettings && settingRow != kRowFirmwareCheck) return;
  if (const auto name = currentDeviceName()) cell["title"] = QString::fromStdString(*name);
}

// The earphone row needs a known model to open. The firmware row stays enabled without one,
// because checkFirmware() explains in a dialog why it cannot go on.
bool OvSettingExternalDeviceViewController::isSettingRowEnabled(int64_t settingRow) const {
  if (settingRow == kRowEarphoneSettings) return currentDeviceName().has_value();
  return settingRow >= 0;
}

// In a split view the screen replaces the detail side; otherwise it is pushed onto the list.
void OvSettingExternalDeviceViewController::openRowScreen(int64_t viewType, ui::IndexPath path, const QString& title,
                                                          std::shared_ptr<BaseMediaQueryFilter> filter) {
  setSelectedIndexPath(path);
  if (isInSplitView())
    switchDetailVCWithFilter(std::move(filter), title, viewType, deviceType(), nullptr, false, false);
  else
    pushListContainerVCWithFilter(std::move(filter), title, viewType, deviceType(), nullptr, false, false);
}

void OvSettingExternalDeviceViewController::didSelectSettingRow(int64_t settingRow, ui::IndexPath path) {
  if (settingRow == kRowEarphoneSettings) {
    const auto name = currentDeviceName();
    // The earphone may have gone since the row was drawn.
    if (!name) return;
    auto filter = std::make_shared<BaseMediaQueryFilter>();
    // The model name travels to the next screen as the filter's parameter item.
    filter->addQueryItem(QueryItem::queryItemWithType(QueryItemTypeParameter, platform::Value(*name)));
    openRowScreen(ViewTypeCheckType, path, QString::fromStdString(*name), std::move(filter));
    return;
  }
  if (settingRow == kRowFirmwareCheck) {
    checkFirmware();
    return;
  }
  // Turns the row number back into the hook's place, the reverse of buildRows(): kRowFirstHook + 2
  // gives 2. Numbers below kRowFirstHook or past the list's end are ignored.
  const int64_t hook = settingRow - kRowFirstHook;
  if (hook >= 0 && size_t(hook) < rowHooks().size() && rowHooks()[size_t(hook)].open)
    rowHooks()[size_t(hook)].open(*this, path);
}

void OvSettingExternalDeviceViewController::willAppear(bool animated) {
  // An earphone may have come or gone while the screen was hidden and not observing, so the rows
  // are built afresh before the base class appears.
  setDataSource(buildRows());
  SettingsTableViewController::willAppear(animated);
  if (emptyLabel()) emptyLabel()->setText(emptyString());
  auto& center = platform::NotificationCenter::defaultCenter();
  // The handlers use this screen directly, without the alive_ flag; the observers are held just
  // until willDisappear clears them.
  earphoneObservers_.push_back(center.addObserver(OvEarphoneLibraryDidConnectNotification, nullptr,
                                                  [this](const platform::Notification&) { earphoneDidConnect(); }));
  earphoneObservers_.push_back(center.addObserver(OvEarphoneLibraryDidDisconnectNotification, nullptr,
                                                  [this](const platform::Notification&) { earphoneDidDisconnect(); }));
  reloadData();
}

void OvSettingExternalDeviceViewController::willDisappear(bool animated) {
  earphoneObservers_.clear();
  SettingsTableViewController::willDisappear(animated);
}

void OvSettingExternalDeviceViewController::earphoneDidConnect() {
  // The session is opened before the rows are rebuilt, so they are drawn from the library's state
  // after that call.
  OvEarphoneLibrary::sharedLibrary()->openSession();
  reloadRows();
}

void OvSettingExternalDeviceViewController::earphoneDidDisconnect() {
  const auto library = OvEarphoneLibrary::sharedLibrary();
  // A disconnect can arrive with no session open, and then there is nothing to close.
  if (library->isOpened()) library->closeSession();
  reloadRows();
}

// ---- The firmware check -------------------------------------------------------------------

void OvSettingExternalDeviceViewController::checkFirmware() {
  OvAudioDeviceManager& devices = devices_ ? *devices_ : OvAudioDeviceManager::sharedManager();
  // Revision, type and model are read once here and copied into the callback, so the answer is
  // judged against the device the check began with, even if another is attached meanwhile.
  const std::string revision = devices.deviceFirmwareRevision();
  const int64_t type = devices.deviceType();
  const auto info = DACInfo::DACInfoWithModelName(devices.deviceName());
  // info is dereferenced further down, so this test has to turn away a device without one.
  if (!canCheckFirmware(type, devices.isBrevantDAC(), info != nullptr)) {
    showOkDialog("IDS_LBL_DIALOG_DACUPDATE_NOCONNECT_TITLE", ui::Strings::ids("IDS_LBL_DIALOG_DACUPDATE_NOCONNECT_MESSAGE"));
    return;
  }
  if (!FirmwareSettings::firmwareBaseUrl()) {
    // With no server set there is nothing to ask: saying so beats a network error that never
    // happened and would send the user to check a connection that works.
    showOkDialog("IDS_LBL_DIALOG_DACUPDATE_NOCONNECT_TITLE",
                 ui::Strings::ids("IDS_LBL_DIALOG_DACUPDATE_NOT_CONFIGURED"));
    return;
  }
  const std::string modelName = info->modelName().value_or("");
  const auto url = FirmwareSettings::versionFileUrl(info->versionURL().value_or(""));
  if (!url) {
    // A model without a version file has nothing to ask the server.
    showCheckOutcome(std::nullopt, modelName, revision, type);
    return;
  }
  checkDialog_ = DACUpdateCheckProgressDialogView::show();
  FirmwareVersionFetch::fetch(
      *url, [this, alive = alive_, dialog = checkDialog_, modelName, revision, type](
                const std::optional<FirmwareVersionFile>& file) {
        // The order matters: the dialog is a captured pointer and can be closed without the
        // screen, but showCheckOutcome() needs the screen, so the flag is tested between the two.
        if (dialog) dialog->dismissWithAnimated(true);
        if (!*alive) return;
        showCheckOutcome(file, modelName, revision, type);
      }, updaterOptions_.worker);
}

void OvSettingExternalDeviceViewController::showCheckOutcome(const std::optional<FirmwareVersionFile>& file,
                                                             const std::string& modelName, const std::string& revision,
                                                             int64_t deviceType) {
  // A missing file is passed on as well: the decision covers both a failed fetch and a model
  // without a version file, and the version text is then empty.
  const FirmwareCheckDecision decision = decideFirmwareCheck(file, modelName, revision, deviceType);
  const QString version = file ? QString::fromStdString(file->displayVersion) : QString();
  switch (decision.outcome) {
    case FirmwareCheckOutcome::NetworkError:
      showOkDialog("IDS_LBL_DIALOG_DACUPDATE_NOCONNECT_TITLE", ui::Strings::ids("IDS_LBL_DIALOG_DACUPDATE_NETWORKERROR"));
      return;
    case FirmwareCheckOutcome::LatestVersion:
      showOkDialog("IDS_LBL_DIALOG_DACUPDATE_LATEST_TITLE",
                   ui::Strings::formatIds("IDS_LBL_DIALOG_DACUPDATE_LATEST_MESSAGE", {version}));
      return;
    case FirmwareCheckOutcome::NewFirmwareNotice:
      showOkDialog("IDS_LBL_DIALOG_DACUPDATE_NEWFIRMWARE_TITLE",
                   ui::Strings::formatIds("IDS_LBL_DIALOG_DACUPDATE_NEWFIRMWARE_MESSAGE", {version}));
      return;
    // The one outcome that goes on below the switch; the others have shown their dialog and
    // returned.
    case FirmwareCheckOutcome::UpdateConfirmation: break;
  }
  // Needs a file, so UpdateConfirmation must not be decided without one. The copy is for the
  // button's callback, which runs after the fetch's own file reference may have ended.
  const FirmwareVersionFile parts = *file;
  OKCancelDialogView::showWithTitle(
      ui::Strings::ids("IDS_LBL_DIALOG_DACUPDATE_NEWFIRMWARE_TITLE"),
      ui::Strings::formatIds("IDS_LBL_DIALOG_EARPHONUPDATE_NEWFIRMWARE_UPDATE_TITLE",
                             {version, ui::Strings::ids("CFBundleDisplayName")}),
      ui::Strings::ids("IDS_BTN_OK"), ui::Strings::ids("IDS_BTN_CANCEL"),
      [this, alive = alive_, parts, decision](DialogBaseView&, int64_t index) {
        // Button 1 alone starts the update. The question can still be open when the screen has
        // gone, hence the flag.
        if (index != 1 || !*alive) return;
        // A single image needs just the firmware part; the other kind hands over four parts and
        // the decided version.
        if (decision.kind == FirmwareUpdateKind::SingleImage)
          downloadFirmwareURL(parts.firmware);
        else
          downloadURL(parts.firmware, parts.param, parts.data, parts.persist, decision.version);
      });
}

// ---- The update ---------------------------------------------------------------------------

DACUpdateCheckProgressDialogView* OvSettingExternalDeviceViewController::progressDialog() const {
  // A running update's dialog comes first. When there is none, or it has been closed and cleared,
  // the check's dialog is given.
  if (updateDialog_ && updateDialog_->dialog) return updateDialog_->dialog;
  return checkDialog_;
}

void OvSettingExternalDeviceViewController::showErrorDialog() {
  showOkDialog("IDS_LBL_DIALOG_DACUPDATE_FIRMWARE_UPDATE_FAILED", QString());
}

std::shared_ptr<FirmwareUpdater> OvSettingExternalDeviceViewController::makeUpdater() {
  // Each update gets its own state, so a late event of an earlier update cannot change a newer
  // one's dialog.
  auto state = std::make_shared<UpdateDialog>();
  updateDialog_ = state;
  // The handler holds only the dialog: the update outlives this screen.
  updater_ = FirmwareUpdater::create(updaterOptions_, [state](const FirmwareUpdateEvent& event) {
    switch (event.kind) {
      case FirmwareUpdateEvent::ShowDialog:
        state->dialog = DACUpdateCheckProgressDialogView::showWithProgress(ui::Strings::ids(event.titleKey.c_str()),
                                                                           QString::fromStdString(event.progress));
        break;
      case FirmwareUpdateEvent::SetTitle:
        if (state->dialog) state->dialog->setTitle(ui::Strings::ids(event.titleKey.c_str()));
        break;
      case FirmwareUpdateEvent::SetProgress:
        if (state->dialog) state->dialog->setProgress(QString::fromStdString(event.progress));
        break;
      case FirmwareUpdateEvent::Finish:
        // The progress dialog is dismissed and forgotten before the outcome is shown, so the two
        // do not compete and later events find no dialog to change.
        if (state->dialog) state->dialog->dismissWithAnimated(true);
        state->dialog.clear();
        // The handler has no screen to call on, so showErrorDialog() must stay static. The failure
        // key gets that dialog; any other key is itself the title of the closing message.
        if (event.titleKey == FirmwareUpdater::kUpdateFailedKey)
          showErrorDialog();
        else
          showOkDialog(event.titleKey.c_str(), QString());
        break;
    }
  });
  return updater_;
}

void OvSettingExternalDeviceViewController::downloadFirmwareURL(const FirmwarePartFile& firmware) {
  // A fresh updater is made for each run, and updater_ then refers to the latest one.
  makeUpdater()->downloadFirmwareURL(firmware);
}

void OvSettingExternalDeviceViewController::downloadURL(const FirmwarePartFile& firmware, const FirmwarePartFile& param,
                                                        const FirmwarePartFile& data, const FirmwarePartFile& persist,
                                                        uint32_t version) {
  makeUpdater()->downloadURL(firmware, param, data, persist, version);
}

}  // namespace settingsui
