// The settings list: its storage section by the accessories present, each switch writing its
// preference to the file (and the network switch starting and stopping discovery on the fake
// UPnP stack), the update row inert while network devices are off, the rows that open screens
// pushing the right screen, the web rows, the version dialog and the library rebuild.
#include <QLabel>
#include <QPushButton>

#include "library/model/OVUtilityMediaItem.h"

#include "library/prefs/PreferenceManager.h"
#include "playback/ui/NetworkDeviceUpdateDialogView.h"
#include "settings/ui/about/TextDocumentScreens.h"
#include "settings/ui/combined/OvUIUXSettingViewController.h"
#include "settings/ui/general/OvSettingGeneralViewController.h"
#include "settings/ui/general/OvShareTextViewController.h"
#include "settings/ui/library/OvSettingLibraryViewController.h"
#include "settings/ui/general/VersionDialogView.h"
#include "settings/ui/SettingsListTestSupport.h"
#include "shell/ShellServices.h"
#include "shell/content/PlaceholderContentScreen.h"
#include "ui/dialogs/OKCancelDialogView.h"
#include "ui/dialogs/ProgressDialogView.h"
#include "ui/stores/Strings.h"

using namespace settingsui;
using Screen = OvUIUXSettingViewController;

namespace {

// Checks the settings list at two levels: the tables that initList builds, read as plain data, and
// a live list screen whose rows are tapped and whose effects are read back. Rows are named by
// their settingRow value and turned into index paths through indexPathFromSettingRow, so most
// checks hold wherever a row stands. The screen tests look for the effects in the stored defaults,
// the fake discovery, the pushed screen, the open dialogs and the opened addresses. Tests that
// install shell services point them at a local object and take them out again before it goes out
// of scope.
std::vector<int64_t> rowIds(const SettingSection& section) {
  std::vector<int64_t> ids;
  // A null row is listed as -99 rather than dropped, so it shows up as a mismatch in the
  // comparison instead of a crash.
  for (const auto& row : section.rows) ids.push_back(row ? row->settingRow : -99);
  return ids;
}

// Returns a reference into the table passed in, so the caller has to keep that table in a named
// variable for as long as the section is used.
const SettingSection& storageSection(const SettingsTable& table) {
  for (const auto& section : table.sections())
    if (section.headerKey == "IDS_LBL_SETTING_STORAGE_DESCRIPTION1") return section;
  // There is no section to refer to here, and gtest turns the uncaught exception into a failure of
  // the running test.
  throw std::runtime_error("no storage section");
}

// A row stands under its header: the general screen's alarm and share text share the first one,
// and the earphone test has its own, whether or not an earphone is attached.
TEST(SettingsListTable, EachRowStandsUnderItsOwnHeader) {
  using General = OvSettingGeneralViewController;
  // Both arguments empty stands for no external and no wireless storage present.
  const SettingsTable list = Screen::initList(std::nullopt, std::nullopt);
  const SettingsTable general = General::initList();
  struct Case {
    // A reference, so the cases read the two tables built above rather than copies of them.
    const SettingsTable& table;
    int64_t row;
    const char* headerKey;
  } cases[] = {
      {list, Screen::kRowGeneral, "IDS_LBL_SETTING_MORE_DESCRIPTION"},
      {list, Screen::kRowLibrary, "IDS_LBL_SETTING_MORE_DESCRIPTION"},
      {list, Screen::kRowShareText, "IDS_LBL_SETTING_GENERAL_DESCRIPTION1"},
      {general, General::kRowAlarm, "IDS_LBL_SETTING_GENERAL_DESCRIPTION1"},
      {general, General::kRowShareText, "IDS_LBL_SETTING_GENERAL_DESCRIPTION1"},
      {general, General::kRowEarphoneTest, "IDS_LBL_SETTING_EXTERNAL_DEVICE_DESCRIPTION1"},
      {general, General::kRowConnectDeviceStartUp, "IDS_LBL_SETTING_GENERAL_DESCRIPTION2"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.headerKey);
    const auto path = c.table.indexPathFromSettingRow(c.row);
    // Fatal on purpose: the path is dereferenced on the next line, and a row that is in no section
    // has none.
    ASSERT_TRUE(path) << "row " << c.row;
    EXPECT_EQ(c.table.sections()[size_t(path->section)].headerKey, c.headerKey) << "row " << c.row;
  }
  // The playback settings open from now playing's menu; the list leads to the two lists nothing
  // else in the window opens.
  for (const SettingSection& section : list.sections())
    if (section.headerKey == "IDS_LBL_SETTING_MORE_DESCRIPTION") {
      // The cases above have already found the general row under this header, so the loop cannot
      // pass by not meeting the section. The comparison is exact: an added, missing or reordered
      // row fails it.
      EXPECT_EQ(rowIds(section), (std::vector<int64_t>{Screen::kRowGeneral, Screen::kRowLibrary}));
    }
  std::vector<std::string> headers;
  for (const SettingSection& section : general.sections()) headers.push_back(section.headerKey);
  // Compares the whole sequence, so the order of the sections counts as well as their presence.
  EXPECT_EQ(headers, (std::vector<std::string>{"IDS_LBL_SETTING_GENERAL_DESCRIPTION1", "IDS_LBL_SETTING_EXTERNAL_DEVICE_DESCRIPTION1",
                                               "IDS_LBL_SETTING_GENERAL_DESCRIPTION2", "IDS_LBL_SETTING_GENERAL_DESCRIPTION3"}));
  const auto alarm = general.indexPathFromSettingRow(General::kRowAlarm);
  ASSERT_TRUE(alarm);
  EXPECT_EQ(alarm->row, 0);
  // The alarm comes first and is followed by more rows of its section, so its separator is inset
  // by 15; 0 belongs to the row that closes a section.
  EXPECT_EQ(general.sections()[size_t(alarm->section)].rows[0]->separatorLeft, 15);
  // Every header has its text, and each section's last row closes it.
  for (const SettingsTable* table : {&list, &general})
    for (const SettingSection& section : table->sections()) {
      // A key without a text comes back as itself, so a difference from the key means that the
      // text exists.
      EXPECT_NE(ui::Strings::ids(section.headerKey.c_str()), QString::fromStdString(section.headerKey));
      // Has to stop the test when it fails, because back() on an empty vector is undefined.
      ASSERT_FALSE(section.rows.empty()) << section.headerKey;
      EXPECT_EQ(section.rows.back()->separatorLeft, 0) << section.headerKey;
    }
}

// A row's separator depends on what follows it as well as on the row itself. With "CARD" alone the
// external storage row is followed by the status row and has 15; with "DISK" present too, the
// wireless row comes next and the same row has 30. The status row ends the section in each case
// and keeps 0.
TEST(SettingsListTable, StorageRowsFollowTheAccessoriesPresentWhenTheListIsMade) {
  struct Case {
    // An empty optional means that the accessory is absent, while an empty string means one that
    // is present without a name. The first and last cases expect the same rows for both.
    std::optional<std::string> external, wireless;
    std::vector<int64_t> rows;
    std::vector<double> separatorLeft;
  } cases[] = {
      {std::nullopt, std::nullopt, {Screen::kRowStorageCaption, Screen::kRowStorageStatus}, {15, 0}},
      {"CARD", std::nullopt, {Screen::kRowStorageCaption, Screen::kRowExternalStorage, Screen::kRowStorageStatus}, {15, 15, 0}},
      {std::nullopt, "DISK",
       {Screen::kRowStorageCaption, Screen::kRowWirelessStorage, Screen::kRowWirelessPassword, Screen::kRowWirelessNetwork,
        Screen::kRowStorageStatus},
       {15, 30, 45, 15, 0}},
      {"CARD", "DISK",
       {Screen::kRowStorageCaption, Screen::kRowExternalStorage, Screen::kRowWirelessStorage, Screen::kRowWirelessPassword,
        Screen::kRowWirelessNetwork, Screen::kRowStorageStatus},
       {15, 30, 30, 45, 15, 0}},
      {std::string(), std::string(), {Screen::kRowStorageCaption, Screen::kRowStorageStatus}, {15, 0}},  // unnamed: no row
  };
  for (const Case& c : cases) {
    // Kept in a local because the section on the next line refers into it.
    const SettingsTable table = Screen::initList(c.external, c.wireless);
    const SettingSection& storage = storageSection(table);
    EXPECT_EQ(rowIds(storage), c.rows);
    std::vector<double> lefts;
    for (const auto& row : storage.rows) lefts.push_back(row->separatorLeft);
    EXPECT_EQ(lefts, c.separatorLeft);
  }
  // Passing initList's result straight to storageSection would leave the reference dangling at the
  // end of the statement, so the table gets a name first.
  const SettingsTable bothTable = Screen::initList("CARD", "DISK");
  const SettingSection& both = storageSection(bothTable);
  // For storage rows titleKey carries the accessory's own name, not the key of a string.
  EXPECT_EQ(both.rows[1]->titleKey, "CARD");
  EXPECT_EQ(both.rows[2]->titleKey, "DISK");
  // Already translated: shown as they are.
  EXPECT_EQ(both.rows[3]->titleKey, ui::Strings::ids("IDS_LBL_SETTING_PASSWORD").toStdString());
  // Row 3 is the wireless password row: the caption, the external storage and the wireless storage
  // stand before it.
  EXPECT_EQ(both.rows[3]->titleMargin, 59);
}

// Members are built in the order they are declared, after the ScreenTest base. The fake discovery
// therefore stands before the screen is made, and root can already be called in the screen's
// initialiser. Keep that order when adding members.
class SettingsListScreen : public settingstest::ScreenTest {
 protected:
  // Dereferences without a check, so it is meant for rows known to be in the list. Rows that may
  // be absent, as the web rows are without an address, are looked up on the screen directly.
  ui::IndexPath pathOf(int64_t row) { return *screen->indexPathFromSettingRow(row); }
  settingstest::FakeDiscovery discovery;
  Screen* screen = root(new Screen);
};

TEST_F(SettingsListScreen, EachSwitchWritesItsPreferenceToTheFileAndANewListShowsIt) {
  struct Case {
    int64_t row;
    const char* key;
    // A pointer to the getter, so that one loop can ask the shared manager for a different
    // preference in each case.
    bool (PreferenceManager::*read)() const;
  } cases[] = {
      {Screen::kRowNetworkDeviceOn, PreferenceManager::kPrefKeyConnectNetworkDevice, &PreferenceManager::connectNetworkDevice},
      {Screen::kRowDisplayDRMSongs, PreferenceManager::kPrefKeyDisplayDRMSongsOn, &PreferenceManager::displayDRMSongsOn},
      {Screen::kRowConnectDeviceStartUp, PreferenceManager::kPrefKeyConnectDeviceStartUpOn,
       &PreferenceManager::connectDeviceStartUpOn},
      {Screen::kRowConnectDeviceConfirm, PreferenceManager::kPrefKeyConnectDeviceConfirmOn,
       &PreferenceManager::connectDeviceConfirmOn},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.key);
    // Never set: on.
    EXPECT_TRUE(screen->cellMap(pathOf(c.row)).value("switchOn").toBool());
    // Off comes first because a switch that was never set already shows on: the first pass has to
    // change something, and the second has to change it back.
    for (bool on : {false, true}) {
      screen->settingCellDidChangeSwitchOn(pathOf(c.row), on);
      EXPECT_EQ((PreferenceManager::sharedManager().*c.read)(), on);
      // A value missing from the file is turned into the opposite of what is expected. With on
      // false, a missing value gives true and fails, so a preference that was not written cannot
      // pass by its default.
      EXPECT_EQ(onDisk(c.key).isNull() ? !on : onDisk(c.key).toBool(), on);
      // A second screen built from nothing shows what was stored, not what the first screen still
      // remembers.
      Screen reopened;
      EXPECT_EQ(reopened.cellMap(pathOf(c.row)).value("switchOn").toBool(), on);
    }
  }
  // A row that is no switch changes nothing.
  const auto before = platform::UserDefaults::standard().dictionaryRepresentation().size();
  screen->settingCellDidChangeSwitchOn(pathOf(Screen::kRowVersion), false);
  // Compares the number of stored keys before and after, so a key written for the version row
  // would be noticed. The switches' own keys were stored before the first count was taken.
  EXPECT_EQ(platform::UserDefaults::standard().dictionaryRepresentation().size(), before);
}

TEST_F(SettingsListScreen, TheNetworkSwitchStopsAndRestartsDiscoveryAndGreysTheUpdateRow) {
  // Discovery has to be running before the switch is touched, otherwise finding it stopped later
  // would prove nothing.
  ASSERT_TRUE(discovery.searching());
  const auto update = pathOf(Screen::kRowNetworkDeviceUpdate);
  EXPECT_TRUE(screen->isRowEnabled(update));

  screen->settingCellDidChangeSwitchOn(pathOf(Screen::kRowNetworkDeviceOn), false);
  EXPECT_FALSE(discovery.manager->enabled());
  EXPECT_FALSE(discovery.searching());
  EXPECT_FALSE(screen->isRowEnabled(update));
  // Inert while off.
  screen->didSelectRow(update);
  // The test calls didSelectRow itself, whatever isRowEnabled answers, so the selection code has
  // to refuse the tap on its own.
  EXPECT_TRUE(shown<playbackui::NetworkDeviceUpdateDialogView>().empty());

  // Taken while discovery is off, so that the comparison after switching on shows a new control
  // point being created and not an old one being used again.
  const int controlPoints = discovery.stack->created();
  screen->settingCellDidChangeSwitchOn(pathOf(Screen::kRowNetworkDeviceOn), true);
  EXPECT_TRUE(discovery.manager->enabled());
  EXPECT_GT(discovery.stack->created(), controlPoints);
  EXPECT_TRUE(discovery.searching());
  EXPECT_TRUE(screen->isRowEnabled(update));
  screen->didSelectRow(update);
  // The same call that did nothing while the switch was off now opens the dialog, which shows that
  // the switch made the difference.
  EXPECT_EQ(shown<playbackui::NetworkDeviceUpdateDialogView>().size(), 1u);
}

TEST_F(SettingsListScreen, RowsOpenTheirScreensTitledAsThePartSays) {
  struct Case {
    int64_t row;
    int64_t viewType;
    const char* titleKey;
    // Where this is nullptr the loop only asks that some content exists; three of those rows have
    // their content's class checked after the loop.
    const char* contentClass;  // the registered screen, or the stand-in's class name
  } cases[] = {
      {Screen::kRowStreaming, ViewTypeStreamingView, "IDS_LBL_SETTING_ROW_STREAMING", nullptr},
      {Screen::kRowStorageStatus, ViewTypeStorageStatus, "IDS_LBL_SETTING_ROW_STORAGE_STATUS", nullptr},
      {Screen::kRowExternalDevice, ViewTypeSettingsExternalDevice, "IDS_LBL_EXTERNAL_DEVICE_SECTION", nullptr},
      {Screen::kRowLicense, ViewTypeLisence, "IDS_LBL_SETTING_ROW_LICENSE", "OvLicenseViewController"},
      {Screen::kRowPrivacyPolicy, ViewTypePrivacyPolicy, "IDS_LBL_SETTING_ROW_PRIVACY_POLICY",
       "OvPrivacyPolicyViewController"},
      {Screen::kRowShareText, ViewTypeShareText, "IDS_LBL_SETTING_ROW_SHARETEXT", nullptr},
      // The alarm, the off timer and the earphone test live there; nothing else leads to them.
      {Screen::kRowGeneral, ViewTypeSettingsGeneral, "IDS_LBL_GENERAL_SECTION", nullptr},
      // The stores' purchase lists and the download location, else reached from the home screen alone.
      {Screen::kRowLibrary, ViewTypeSettingsLibrary, "IDS_LBL_LIBRARY_SECTION", nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.titleKey);
    screen->didSelectRow(pathOf(c.row));
    auto* opened = top();
    // Fatal because the checks below dereference the screen; a row that pushes nothing leaves
    // top() null.
    ASSERT_NE(opened, nullptr);
    EXPECT_EQ(opened->viewType(), c.viewType);
    EXPECT_EQ(opened->titleText(), ui::Strings::ids(c.titleKey));
    ASSERT_NE(opened->contentVC(), nullptr);
    if (c.contentClass) {
      EXPECT_EQ(opened->contentVC()->objectName(), c.contentClass);
    }
    // Back to the list after each case, so that the next top() can only be the screen pushed by
    // the next row.
    popToRoot();
  }
  // The comma operator runs the selection first and then reads the content of the screen it
  // pushed. The cast proves the content's real class, which the title and the view type in the
  // table above do not.
  EXPECT_NE(dynamic_cast<OvShareTextViewController*>(
                (screen->didSelectRow(pathOf(Screen::kRowShareText)), top()->contentVC())),
            nullptr);
  popToRoot();
  EXPECT_NE(dynamic_cast<OvSettingGeneralViewController*>(
                (screen->didSelectRow(pathOf(Screen::kRowGeneral)), top()->contentVC())),
            nullptr);
  popToRoot();
  EXPECT_NE(dynamic_cast<OvSettingLibraryViewController*>(
                (screen->didSelectRow(pathOf(Screen::kRowLibrary)), top()->contentVC())),
            nullptr);
  popToRoot();

  // The library management: the imported files' editable albums, pushed with an empty filter.
  struct Editing : shell::ShellServices {
    // Replaces the real work with a count, so the test can tell that editing was started exactly
    // once.
    void startDocumentEditing() override { ++starts; }
    int starts = 0;
  } services;
  shell::ShellServices::install(&services);
  screen->didSelectRow(pathOf(Screen::kRowLibraryManagement));
  auto* management = top();
  // Taken out before the first fatal check, so that a failure which leaves the test early cannot
  // leave the services pointing at a destroyed local.
  shell::ShellServices::install(nullptr);
  ASSERT_NE(management, nullptr);
  EXPECT_EQ(services.starts, 1);
  EXPECT_EQ(management->viewType(), ViewTypeEditHDAlbumList);
  EXPECT_EQ(management->deviceType(), DeviceTypeDocument);
  EXPECT_NE(management->filter(), nullptr);
}

// The storage group's caption starts highlighted and a tap on it does nothing; the export row
// asks with the export texts.
TEST_F(SettingsListScreen, TheCaptionIsHighlightedFirstAndDoesNothingAndExportAsksFirst) {
  // Section 3 holds the storage group and its row 0 is the caption. The highlight and the row
  // lookup are held against the same path, so moving the section without moving the initial
  // highlight fails one of the two.
  EXPECT_EQ(screen->selectedIndexPath(), (ui::IndexPath{3, 0}));
  EXPECT_EQ(pathOf(Screen::kRowStorageCaption), (ui::IndexPath{3, 0}));
  screen->didSelectRow(pathOf(Screen::kRowStorageCaption));
  EXPECT_TRUE(shown<OKCancelDialogView>().empty());
  EXPECT_EQ(top(), nullptr) << "nothing opened";

  screen->didSelectRow(pathOf(Screen::kRowPlaylistExport));
  const auto dialogs = shown<OKCancelDialogView>();
  ASSERT_EQ(dialogs.size(), 1u);
  EXPECT_EQ(dialogs[0]->oTitleLbl()->text(), ui::Strings::ids("IDS_LBL_EXPORT_TITLE"));
  EXPECT_EQ(dialogs[0]->oMessageLbl()->text(), ui::Strings::ids("IDS_LBL_EXPORT_CONFIRMATION"));
  // If the key had no text, both sides of the comparison above would be the key itself and would
  // agree. This line asks for a real text.
  EXPECT_FALSE(dialogs[0]->oMessageLbl()->text().startsWith(QStringLiteral("IDS_")));
}

TEST_F(SettingsListScreen, WebRowsGoToTheBrowserAndTheVersionRowShowsTheVersion) {
  // No address set: no row that would open nothing, and the section still ends closed.
  EXPECT_FALSE(screen->indexPathFromSettingRow(Screen::kRowAbout));
  // Asks the screen directly, because pathOf would dereference the empty result.
  EXPECT_FALSE(screen->indexPathFromSettingRow(Screen::kRowContactUs));
  const SettingsTable bare = Screen::initList(std::nullopt, std::nullopt);
  // Without the web rows the privacy policy becomes the last row, and so it also has to take over
  // the closing separator of 0.
  EXPECT_EQ(bare.sections().back().rows.back()->settingRow, Screen::kRowPrivacyPolicy);
  EXPECT_EQ(bare.sections().back().rows.back()->separatorLeft, 0);

  settingstest::ScopedEnv website("ORVALO_WEBSITE_URL", "https://maker.test/");
  settingstest::ScopedEnv contact("ORVALO_CONTACT_URL", "https://maker.test/contact/");
  // The fixture's screen was built before the addresses were set and has no web rows, so a new one
  // is made while both variables are in place.
  Screen* withLinks = root(new Screen);
  // Looks rows up in the new screen; pathOf would still ask the fixture's one.
  const auto at = [&](int64_t row) { return *withLinks->indexPathFromSettingRow(row); };
  withLinks->didSelectRow(at(Screen::kRowAbout));
  withLinks->didSelectRow(at(Screen::kRowContactUs));
  EXPECT_EQ(opened, (std::vector<QString>{"https://maker.test/", "https://maker.test/contact/"}));
  // The web rows hand their address to the opener and push no screen.
  EXPECT_EQ(top(), nullptr);
  popToRoot();

  withLinks->didSelectRow(at(Screen::kRowVersion));
  const auto dialogs = shown<VersionDialogView>();
  ASSERT_EQ(dialogs.size(), 1u);
  EXPECT_EQ(dialogs[0]->oVersionLbl()->text(), QString::fromLatin1(applicationShortVersion()));
  // The comparison above would also hold for two empty texts, so the version has to be more than
  // that.
  EXPECT_FALSE(dialogs[0]->oVersionLbl()->text().isEmpty());
  dialogs[0]->oOKBtn()->click();
  EXPECT_TRUE(shown<VersionDialogView>().empty());
}

// The flow has three stages, each with its own dialog: a question, a busy dialog while the rebuild
// runs, and a message when the library's notification arrives. Cancelling the question must start
// neither the rebuild nor the busy dialog.
TEST_F(SettingsListScreen, ARebuildIsConfirmedRunsBehindABusyDialogAndEndsWithOneCompletion) {
  struct Rebuild : shell::ShellServices {
    // Counts the request and does nothing more, so the busy dialog stays open until the test
    // itself posts the notification.
    void reloadDocumentLibrary() override { ++reloads; }
    int reloads = 0;
  } services;
  shell::ShellServices::install(&services);

  screen->didSelectRow(pathOf(Screen::kRowUpdateLibrary));
  auto asks = shown<OKCancelDialogView>();
  ASSERT_EQ(asks.size(), 1u);
  EXPECT_EQ(asks[0]->oTitleLbl()->text(), ui::Strings::ids("IDS_LBL_DIALOG_UPDATEHDLIBRARY_TITLE"));
  asks[0]->cancel();
  EXPECT_TRUE(shown<ProgressDialogView>().empty());
  EXPECT_EQ(services.reloads, 0);

  screen->didSelectRow(pathOf(Screen::kRowUpdateLibrary));
  asks = shown<OKCancelDialogView>();
  ASSERT_EQ(asks.size(), 1u);
  asks[0]->deleteAction();
  EXPECT_EQ(services.reloads, 1);
  EXPECT_EQ(shown<ProgressDialogView>().size(), 1u);

  // Plays the end of the build by hand: the busy dialog goes and one completion message takes its
  // place.
  platform::NotificationCenter::defaultCenter().post("DocumentDataDidUpdateNotification");
  EXPECT_TRUE(shown<ProgressDialogView>().empty());
  const auto done = shown<OKCancelDialogView>();
  ASSERT_EQ(done.size(), 1u);
  EXPECT_EQ(done[0]->oTitleLbl()->text(), ui::Strings::ids("IDS_LBL_DIALOG_UPDATEDHDLIBRARY_TITLE"));
  // A later build started elsewhere shows nothing here.
  done[0]->deleteAction();
  // The message was closed just before, so a dialog found now could only come from this second
  // notification. The screen answers the end of its own rebuild once.
  platform::NotificationCenter::defaultCenter().post("DocumentDataDidUpdateNotification");
  EXPECT_TRUE(shown<OKCancelDialogView>().empty());
  shell::ShellServices::install(nullptr);
}

}  // namespace
