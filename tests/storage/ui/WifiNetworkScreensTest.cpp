// The Wi-Fi storage's network settings against the fake device: opened from the settings list's
// network row, the network list from its scan (WEP left out, the joined network checked, signal
// images), joining open and protected networks (pass phrase of 8 or more, the joining dialog, a
// refusal told), the manual entry from the joined network with the security choice and the name
// the device is sent, and the cells' parts by type.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPushButton>

#include "library/db/QueryItem.h"
#include "library/model/BaseMediaQueryFilter.h"
#include "library/model/OVUtilityMediaItem.h"
#include "platform/RunLoop.h"
#include "shell/container/ListContainerViewController.h"
#include "shell/container/TabContentsNavigationController.h"
#include "settings/ui/SettingsScreens.h"
#include "settings/ui/combined/OvUIUXSettingViewController.h"
#include "storage/WirelessManagerFixture.h"
#include "storage/ui/StorageScreens.h"
#include "storage/ui/wifi/NetworkSettingDialogView.h"
#include "storage/ui/wifi/OvWirelessStorageWifiManualSecurityViewController.h"
#include "storage/ui/wifi/OvWirelessStorageWifiManualSettingViewController.h"
#include "storage/ui/wifi/OvWirelessStorageWifiSettingViewController.h"
#include "storage/ui/wifi/WifiManualSettingCell.h"
#include "storage/ui/wifi/WifiSettingCell.h"
#include "ui/dialogs/EditTextDialogView.h"
#include "ui/table/TableView.h"
#include "ui/dialogs/OKCancelDialogView.h"
#include "ui/kit/PresentationHost.h"
#include "ui/kit/Settle.h"
#include "ui/stores/ImageStore.h"
#include "ui/stores/Strings.h"
#include "ui/stores/TypeScale.h"

namespace {

using namespace std::chrono_literals;
using namespace storageui;
using State = FakeWifiDisk::DeviceState;

// One network as the fake device lists it. The mac and channel are the same for each entry, so the
// tests can tell networks apart only by name, security and strength.
fakejson::Value scanEntry(const char* ssid, const char* encrypt, int signal) {
  return fakejson::Value(fakejson::Object{{"ssid", ssid}, {"mac", "02:00:00:00:00:10"}, {"channel", 6},
                                          {"encrypt", encrypt}, {"tkip_aes", "aes"}, {"wifi_signal", signal},
                                          {"record", 0}});
}

// Shows the storage screens in a real host window over the fake device. The tests call a screen's
// methods directly, let the event loop settle, then compare the rows and dialogs with what the
// device was asked.
class WifiNetworkScreens : public WirelessManagerFixture {
 protected:
  void SetUp() override {
    WirelessManagerFixture::SetUp();
    registerStorageScreens();
    // The scan is set before any screen opens, so the first load finds it. It covers an open
    // network, a WEP one that must vanish, and strengths near the image edges: -55 is wifi_3, -56
    // already wifi_2, -86 wifi_0.
    fake.withState([](State& s) {
      s.scan = {scanEntry("cafe", "NONE", -55), scanEntry("old", "WEP", -40), scanEntry("home", "WPA/WPA2-PSK", -56),
                scanEntry("far", "WPA-PSK", -86)};
      s.pollsUntilJoined = 1;
    });
    host.resize(375, 667);
    // Dialogs take their window from this static setting, not from the screen that opens them, so
    // it is set before a test can open one and taken back in TearDown.
    DialogBaseView::setHostWindow(&host);
    host.show();
    host.beginAppearanceTransition(true, false);
    host.endAppearanceTransition();
  }
  void TearDown() override {
    // Presentations go first, one at a time with a settle after each, then the dialogs left in the
    // window. The host window is cleared before the fixture's own teardown, because the setting
    // would otherwise outlast the host.
    while (!host.presented().empty()) {
      host.dismiss(false);
      ui::settle();
    }
    // findChildren returns a list of its own, so deleting a dialog, which also removes it from its
    // parent's children, does not disturb the loop.
    for (auto* d : host.findChildren<DialogBaseView*>()) delete d;
    ui::settle();
    DialogBaseView::setHostWindow(nullptr);
    WirelessManagerFixture::TearDown();
  }
  // The device joined "home" before the screens open.
  void joinHome() {
    // The session has to be open before the join is asked for. A failed ASSERT returns from this
    // helper only; the calling test goes on and is marked as failed.
    ASSERT_TRUE(manager->openWirelessStorageIfNeeds() == StorageOpenResultOpened);
    ASSERT_TRUE(manager->setAccessPointWithSSID("home", "WPA/WPA2-PSK", "home-pass-1"));
  }
  // Opens a screen by its view type inside a container and a navigation stack, as the
  // application's own screens are nested. Device type and filter are set before the container is
  // presented. The result is null when the view type produced another class of screen, so callers
  // check it before use.
  template <typename Screen>
  Screen* present(int64_t viewType, std::shared_ptr<BaseMediaQueryFilter> filter = nullptr) {
    auto* container = new shell::ListContainerViewController(viewType);
    container->setDeviceType(DeviceTypeWirelessStorage);
    if (filter) container->setFilter(filter);
    host.present(new shell::RotateNavigationController(container), false);
    ui::settle();
    return dynamic_cast<Screen*>(container->contentVC());
  }
  template <typename Dialog>
  std::vector<Dialog*> openDialogs() {
    // The base name is spelled out because this template hides the base's one of the same name;
    // unqualified, the call would find only the version without a parameter.
    return WirelessManagerFixture::openDialogs<Dialog>(host);
  }
  // The last network the device was asked to join.
  std::string joinedMember(const char* key) const {
    // Reads one text member from the network record the fake device holds. "(none)" stands for a
    // member that is missing or is not text, which keeps it apart from an empty pass phrase that
    // was really sent. The text is copied out because the member belongs to the local value.
    const fakejson::Value ap(fake.state().remoteAp);
    const auto* member = ap.member(key);
    return member && member->string() ? *member->string() : std::string("(none)");
  }

  ui::PresentationHost host;
};

TEST_F(WifiNetworkScreens, TheListShowsTheScanWithoutWEPAndTheJoinedNetworkChecked) {
  // The join comes before the screen opens, so the list's first load already has a joined record
  // to merge with the scan.
  discover();
  joinHome();
  auto* list = present<OvWirelessStorageWifiSettingViewController>(ViewTypeWirelessStorageWifiSetting);
  ASSERT_TRUE(list);
  ASSERT_TRUE(settleUntil([&] { return !list->isLoading(); }));

  struct Row {
    int64_t cellType;
    QString title;
    bool lock, connected;
    QString signal;
  };
  // Four scanned networks become three rows between the heading and the manual entry. The scan
  // gives home -56, which would draw wifi_2; wifi_3 therefore shows that the joined record took
  // the place of the scanned one, its strength of 0 counting as strong.
  const std::vector<Row> expected = {
      {0, "", false, false, ""},
      {1, "cafe", false, false, "wifi_3"},
      {1, "home", true, true, "wifi_3"},  // the joined record, which carries no strength
      {1, "far", true, false, "wifi_0"},
      {2, ui::Strings::ids("IDS_LBL_SETTING_NETWORK_OTHER"), false, false, ""},
  };
  ASSERT_EQ(list->numberOfRows(0), int(expected.size()));
  for (size_t i = 0; i < expected.size(); ++i) {
    const QVariantMap cell = list->cellData({0, int(i)}).toMap();
    EXPECT_EQ(cell["cellType"].toLongLong(), expected[i].cellType) << i;
    EXPECT_EQ(cell["title"].toString(), expected[i].title) << i;
    EXPECT_EQ(cell["lock"].toBool(), expected[i].lock) << i;
    EXPECT_EQ(cell["connected"].toBool(), expected[i].connected) << i;
    EXPECT_EQ(cell["signalImage"].toString(), expected[i].signal) << i;
  }
  EXPECT_EQ(list->cellData({0, 0}).toMap()["description"].toString(), ui::Strings::ids("IDS_LBL_SELECT_NETWORK"));
  // The joined row carries the joined record: tapping it asks the device nothing.
  const size_t joins = fake.received(24);
  // The count before the tap already includes the join made by joinHome, so the test compares with
  // that count and not with zero.
  list->didSelectRow({0, 2});
  ui::settle();
  EXPECT_TRUE(openDialogs<DialogBaseView>().empty());
  EXPECT_EQ(fake.received(24), joins);
}

// The way a user gets here: Settings, the device's Network row, pushed in the settings' stack.
TEST_F(WifiNetworkScreens, TheSettingsNetworkRowOpensTheDevicesNetworkList) {
  using settingsui::OvUIUXSettingViewController;
  // The fixture's SetUp registers the storage screens; the settings screen needs its own
  // registration before its view type can be shown.
  settingsui::registerSettingsScreens();
  discover();
  auto* container = new shell::ListContainerViewController(ViewTypeSettings);
  // The stack is built here and not through present(), because the test needs hold of it later to
  // see which screen the row pushed.
  auto* stack = new shell::RotateNavigationController(container);
  host.present(stack, false);
  ui::settle();
  auto* settings = dynamic_cast<OvUIUXSettingViewController*>(container->contentVC());
  ASSERT_TRUE(settings);
  // The device's rows join the list once its session opened off the main thread.
  ASSERT_TRUE(settleUntil(
      [&] { return settings->indexPathFromSettingRow(OvUIUXSettingViewController::kRowWirelessNetwork).has_value(); }));
  settings->didSelectRow(*settings->indexPathFromSettingRow(OvUIUXSettingViewController::kRowWirelessNetwork));
  ui::settle();

  // The new screen is looked for on top of the same stack, so a list presented separately over the
  // settings would not pass.
  auto* opened = dynamic_cast<shell::ListContainerViewController*>(stack->topScreen());
  ASSERT_TRUE(opened);
  EXPECT_EQ(opened->viewType(), ViewTypeWirelessStorageWifiSetting);
  EXPECT_EQ(opened->deviceType(), DeviceTypeWirelessStorage);
  EXPECT_EQ(opened->titleText(), ui::Strings::ids("IDS_LBL_SETTING_NETWORK"));
  auto* list = dynamic_cast<OvWirelessStorageWifiSettingViewController*>(opened->contentVC());
  ASSERT_TRUE(list);
  // The device's own scan, WEP left out, between the heading and the manual entry.
  ASSERT_TRUE(settleUntil([&] { return !list->isLoading() && list->numberOfRows(0) == 5; }));
  // Rows 1 to 3 are the networks; row 0 is the heading and row 4 the manual entry.
  std::vector<QString> titles;
  for (int row = 1; row < 4; ++row) titles.push_back(list->cellData({0, row}).toMap()["title"].toString());
  EXPECT_EQ(titles, (std::vector<QString>{"cafe", "home", "far"}));
}

// One screen goes through three states: no storage gives 0 rows and a text, an answered empty scan
// gives 2 rows, a refused scan gives 0 again.
TEST_F(WifiNetworkScreens, EmptyListsTellWhyAndAnAnsweredEmptyScanShowsTheHeading) {
  // No Wi-Fi storage: no load at all, the recognition text.
  auto* list = present<OvWirelessStorageWifiSettingViewController>(ViewTypeWirelessStorageWifiSetting);
  ASSERT_TRUE(list);
  EXPECT_FALSE(list->isLoading());
  EXPECT_EQ(list->numberOfRows(0), 0);
  EXPECT_TRUE(list->emptyLabel()->isVisible());
  EXPECT_EQ(list->emptyLabel()->text(), ui::Strings::ids("IDS_LBL_STORAGE_RECOGNITION_FAIL"));

  discover();
  fake.withState([](State& s) { s.scan.clear(); });
  list->updateAccessPointList();
  ASSERT_TRUE(settleUntil([&] { return !list->isLoading(); }));
  // At least one row must exist before the next line reads the first cell, so this check stops the
  // test where the exact count below would let it go on.
  ASSERT_GE(list->numberOfRows(0), 1);
  EXPECT_EQ(list->cellData({0, 0}).toMap()["cellType"].toLongLong(), 0);
  EXPECT_EQ(list->numberOfRows(0), 2);  // the heading and the manual entry

  // A scan the device refuses: no rows.
  fake.withState([](State& s) { s.errors[28] = 1; });
  // The scan is still empty from the step before, which gave 2 rows. Dropping to 0 can therefore
  // come only from the refusal.
  list->updateAccessPointList();
  ASSERT_TRUE(settleUntil([&] { return !list->isLoading(); }));
  EXPECT_EQ(list->numberOfRows(0), 0);
}

// The steps share one list and build on each other: an open join, a cancelled and a confirmed
// protected join, then a join that fails. Rows keep their places throughout: heading, cafe, home,
// far, manual entry.
TEST_F(WifiNetworkScreens, JoiningFromTheList) {
  discover();
  auto* list = present<OvWirelessStorageWifiSettingViewController>(ViewTypeWirelessStorageWifiSetting);
  ASSERT_TRUE(settleUntil([&] { return !list->isLoading() && list->numberOfRows(0) == 5; }));

  // An open network joins at once, without a pass phrase, behind the joining dialog.
  list->didSelectRow({0, 1});
  // There is no settle between the tap and this check: running the event loop could deliver the
  // answer and close the dialog before it is counted.
  EXPECT_EQ(openDialogs<NetworkSettingDialogView>().size(), 1u);  // the join's answer comes through the main queue
  ASSERT_TRUE(settleUntil([&] { return openDialogs<NetworkSettingDialogView>().empty() && !list->isLoading(); }));
  EXPECT_EQ(joinedMember("ssid"), "cafe");
  // Empty here means that a pass phrase member was sent without content; a missing one would read
  // "(none)".
  EXPECT_EQ(joinedMember("password"), "");
  // The list loaded again: cafe is now the checked one.
  ASSERT_TRUE(settleUntil([&] { return list->cellData({0, 1}).toMap()["connected"].toBool(); }));

  // A protected one asks for the pass phrase: 7 characters cannot be confirmed, Cancel joins nothing.
  const size_t joins = fake.received(24);
  // Row 3 is far, which the scan lists with WPA-PSK and which is not joined, so the tap has to
  // ask.
  list->didSelectRow({0, 3});
  ui::settle();
  auto asks = openDialogs<EditPasswordTextDialogView>();
  ASSERT_EQ(asks.size(), 1u);
  EXPECT_EQ(asks[0]->oTitleLbl()->text(), ui::Strings::ids("IDS_LBL_INPUT_PASSWORD"));
  EXPECT_EQ(asks[0]->oTextField()->echoMode(), QLineEdit::Password);
  asks[0]->oTextField()->setText("seven77");
  EXPECT_FALSE(asks[0]->oSaveBtn()->isEnabled());
  asks[0]->cancel();
  ui::settle();
  EXPECT_EQ(fake.received(24), joins);

  // Eight characters join with that pass phrase.
  list->didSelectRow({0, 3});
  ui::settle();
  asks = openDialogs<EditPasswordTextDialogView>();
  ASSERT_EQ(asks.size(), 1u);
  asks[0]->oTextField()->setText("eight888");
  ASSERT_TRUE(asks[0]->oSaveBtn()->isEnabled());
  asks[0]->save();
  // No joining dialog is also the state before the join starts, so the wait needs the device's
  // count to rise as well.
  ASSERT_TRUE(settleUntil([&] { return openDialogs<NetworkSettingDialogView>().empty() && fake.received(24) > joins; }));
  EXPECT_EQ(joinedMember("ssid"), "far");
  EXPECT_EQ(joinedMember("password"), "eight888");

  // A device that never reports the join: the refusal is told and the rows stay.
  ASSERT_TRUE(settleUntil([&] { return !list->isLoading(); }));
  // With 1000 polls to go, the device does not report the join while the screen is still asking.
  // The reload after the previous join was waited for first, so the row count taken next is a
  // settled one.
  fake.withState([](State& s) { s.pollsUntilJoined = 1000; });
  const int rows = list->numberOfRows(0);
  list->didSelectRow({0, 1});
  ASSERT_TRUE(settleUntil([&] { return !openDialogs<OKCancelDialogView>().empty(); }));
  EXPECT_TRUE(openDialogs<NetworkSettingDialogView>().empty());
  EXPECT_EQ(openDialogs<OKCancelDialogView>()[0]->oTitleLbl()->text(),
            ui::Strings::ids("IDS_LBL_ERROR_CONNECT_ACCESSPOINT"));
  EXPECT_EQ(list->numberOfRows(0), rows);
}

// Follows the entry from its first values through editing, the security choice and the join. The
// joined home network supplies all three starting values, so each later change can be told from
// its default.
TEST_F(WifiNetworkScreens, ManualEntryStartsFromTheJoinedNetworkAndSendsTheChosenSecurity) {
  discover();
  joinHome();
  auto* entry = present<OvWirelessStorageWifiManualSettingViewController>(ViewTypeWirelessStorageWifiManualSetting);
  ASSERT_TRUE(entry);
  // Loading being over does not yet mean that the table has made its cells; waiting for the cell
  // at row 1 as well keeps the reads below from meeting a null cell.
  ASSERT_TRUE(settleUntil([&] { return !entry->isLoading() && entry->cellAtRow(1); }));
  EXPECT_EQ(entry->ssid(), "home");
  EXPECT_EQ(entry->password(), "home-pass-1");
  EXPECT_EQ(entry->encryptType(), WifiEncryptTypeWPA2);
  std::vector<int64_t> kinds;
  for (const auto& row : entry->dataSource()) kinds.push_back(row.kind);
  // In order: the heading, the network name, the security and the pass phrase. The row numbers
  // used below rest on this order.
  EXPECT_EQ(kinds, (std::vector<int64_t>{0, 1, 2, 3}));
  EXPECT_EQ(entry->cellAtRow(1)->oInputTF()->text(), "home");
  EXPECT_EQ(entry->cellAtRow(2)->oTitleItemLbl()->text(), ui::Strings::ids("IDS_LBL_MANUAL_WIFI_SETTING_SECURITY_WPA2"));
  EXPECT_EQ(entry->cellAtRow(3)->oInputTF()->echoMode(), QLineEdit::Password);

  // What is typed counts once editing ends.
  entry->cellAtRow(1)->oInputTF()->setText("office");
  // QLineEdit does not emit editingFinished on setText, so the test emits it by hand; without it
  // the entry would keep home and its pass phrase.
  emit entry->cellAtRow(1)->oInputTF()->editingFinished();
  entry->cellAtRow(3)->oInputTF()->setText("office-pass");
  emit entry->cellAtRow(3)->oInputTF()->editingFinished();
  EXPECT_EQ(entry->ssid(), "office");
  EXPECT_EQ(entry->password(), "office-pass");

  // The security row opens the choice with the current type checked.
  entry->didSelectRow({0, 2});
  ui::settle();
  // The choice is pushed on the entry's own stack, so it is the last screen of the last
  // presentation and not a new presentation.
  auto* stack = qobject_cast<ui::NavStack*>(host.presented().back());
  ASSERT_TRUE(stack);
  auto* top = qobject_cast<shell::ListContainerViewController*>(stack->screens().back());
  ASSERT_TRUE(top);
  EXPECT_EQ(top->viewType(), ViewTypeWirelessStorageWifiSecuritySetting);
  auto* security = dynamic_cast<OvWirelessStorageWifiManualSecurityViewController*>(top->contentVC());
  ASSERT_TRUE(security);
  // Row 0 is WPA and row 1 is WPA2, the type taken over from home. There is no row for an open
  // network.
  EXPECT_EQ(security->currentSelected(), 1);
  // WPA chosen: posted, and the entry takes it when it shows again.
  security->didSelectRow({0, 0});
  EXPECT_EQ(security->currentSelected(), 0);
  EXPECT_TRUE(security->cellData({0, 0}).toMap()["on"].toBool());
  // The entry's type changes as soon as the choice is made, while the entry is still covered. Its
  // row is checked only after the pop, when the entry has shown again and holds the new value.
  EXPECT_EQ(entry->encryptType(), WifiEncryptTypeWPA);
  stack->pop(false);
  ui::settle();
  EXPECT_EQ(entry->dataSource()[2].value.toLongLong(), WifiEncryptTypeWPA);

  // Connect: the chosen type's device name; the entry closes.
  const size_t presented = host.presented().size();
  // Success shows in the number of presentations falling below the count taken just before; the
  // device's record is read only after that.
  entry->connectAccessPoint();
  ASSERT_TRUE(settleUntil([&] { return host.presented().size() < presented; }));
  EXPECT_EQ(joinedMember("ssid"), "office");
  EXPECT_EQ(joinedMember("encrypt"), "WPA-PSK");
  EXPECT_EQ(joinedMember("password"), "office-pass");
}

// The type is set by posting the notification the security screen would send, because that
// screen's list offers no way to choose an open network.
TEST_F(WifiNetworkScreens, AManualJoinSendsTheDeviceNameOfEachSecurity) {
  discover();
  struct Case {
    int64_t type;
    const char* sent;
    size_t rows;  // the pass phrase row only for a protected network
  } cases[] = {{WifiEncryptTypeNone, "NONE", 3}, {WifiEncryptTypeWPA, "WPA-PSK", 4}, {WifiEncryptTypeWPA2, "WPA/WPA2-PSK", 4}};
  for (const Case& c : cases) {
    auto* entry = present<OvWirelessStorageWifiManualSettingViewController>(ViewTypeWirelessStorageWifiManualSetting);
    ASSERT_TRUE(settleUntil([&] { return !entry->isLoading(); }));
    // The entry must exist and have finished loading by now: a notification reaches only those
    // already observing, and a load still running could set the type again.
    platform::NotificationCenter::defaultCenter().post(
        OvWirelessStorageWifiManualDidChangeSecurityNotification, nullptr,
        {{OvWirelessStorageWifiManualDidChangeSecurityNotificationEncryptTypeKey, platform::Value(c.type)}});
    // The entry is not covered and shown again here, so its rows are rebuilt by hand for the new
    // type and the table is then reloaded from them.
    entry->initList();
    entry->reloadData();
    ASSERT_TRUE(settleUntil([&] { return entry->cellAtRow(1); }));
    entry->cellAtRow(1)->oInputTF()->setText("studio");
    emit entry->cellAtRow(1)->oInputTF()->editingFinished();
    // An open network leaves heading, name and security, 3 rows; a protected one adds the pass
    // phrase as the fourth.
    EXPECT_EQ(entry->dataSource().size(), c.rows) << c.type;
    entry->connectAccessPoint();
    // The entry has to be gone before the next round presents its own, and before the device's
    // record is compared.
    ASSERT_TRUE(settleUntil([&] { return host.presented().empty(); })) << c.type;
    EXPECT_EQ(joinedMember("encrypt"), c.sent) << c.type;
  }

  // A refused join keeps the entry open and tells so.
  fake.withState([](State& s) { s.pollsUntilJoined = 1000; });
  auto* entry = present<OvWirelessStorageWifiManualSettingViewController>(ViewTypeWirelessStorageWifiManualSetting);
  ASSERT_TRUE(settleUntil([&] { return !entry->isLoading(); }));
  entry->connectAccessPoint();
  ASSERT_TRUE(settleUntil([&] { return !openDialogs<OKCancelDialogView>().empty(); }));
  EXPECT_EQ(openDialogs<OKCancelDialogView>()[0]->oTitleLbl()->text(),
            ui::Strings::ids("IDS_LBL_ERROR_CONNECT_ACCESSPOINT"));
  // The dialog is not counted among the presentations, so the one left is the entry itself, still
  // open behind the refusal.
  EXPECT_EQ(host.presented().size(), 1u);
}

// An entry not taken from a joined network reads, ticks and sends one security: it read "None"
// (and hid the pass phrase) while its list, which has no None, ticked WPA/WPA2-PSK.
TEST_F(WifiNetworkScreens, AManualEntryWithoutAJoinedNetworkShowsTheSecurityItsListTicks) {
  // The device is discovered but joinHome is not called, so no joined network can supply the
  // security and the entry has to fall back on its own default.
  discover();
  auto* entry = present<OvWirelessStorageWifiManualSettingViewController>(ViewTypeWirelessStorageWifiManualSetting);
  ASSERT_TRUE(entry);
  ASSERT_TRUE(settleUntil([&] { return !entry->isLoading() && entry->cellAtRow(2); }));
  EXPECT_EQ(entry->cellAtRow(2)->oTitleItemLbl()->text(), ui::Strings::ids("IDS_LBL_MANUAL_WIFI_SETTING_SECURITY_WPA2"));
  std::vector<int64_t> kinds;
  for (const auto& row : entry->dataSource()) kinds.push_back(row.kind);
  EXPECT_EQ(kinds, (std::vector<int64_t>{0, 1, 2, 3})) << "the pass phrase row is there";
  entry->didSelectRow({0, 2});
  ui::settle();
  auto* stack = qobject_cast<ui::NavStack*>(host.presented().back());
  ASSERT_TRUE(stack);
  auto* top = qobject_cast<shell::ListContainerViewController*>(stack->screens().back());
  ASSERT_TRUE(top);
  auto* security = dynamic_cast<OvWirelessStorageWifiManualSecurityViewController*>(top->contentVC());
  ASSERT_TRUE(security);
  // Row 1 is WPA/WPA2, the same security the entry's row reads above. The choice is left as it is,
  // so the join below sends the default and not a type picked here.
  EXPECT_EQ(security->currentSelected(), 1);
  EXPECT_TRUE(security->cellData({0, 1}).toMap()["on"].toBool());
  // The choice is popped without a tap, which brings the entry back before its name is typed and
  // the join started.
  stack->pop(false);
  ui::settle();
  entry->cellAtRow(1)->oInputTF()->setText("studio");
  emit entry->cellAtRow(1)->oInputTF()->editingFinished();
  entry->connectAccessPoint();
  ASSERT_TRUE(settleUntil([&] { return host.presented().empty(); }));
  EXPECT_EQ(joinedMember("encrypt"), "WPA/WPA2-PSK");
}

// Value 2 ticks row 0 and 3 ticks row 1. Value 5 ticks nothing although it shares its device name
// with 3: the row is found by the type itself.
TEST(WifiSecurityChoice, TheFilterValueChecksItsRow) {
  struct Case {
    std::optional<int64_t> value;
    std::optional<int> checked;
  } cases[] = {{2, 0}, {3, 1}, {0, std::nullopt}, {5, std::nullopt}, {std::nullopt, std::nullopt}};
  for (const Case& c : cases) {
    // The view is not loaded: the selection has to follow from setFilter alone.
    OvWirelessStorageWifiManualSecurityViewController screen;
    auto filter = BaseMediaQueryFilter::filter();
    // Without a value the filter stays empty, which is a case of its own; the -1 in the message
    // below is only for printing.
    if (c.value) filter->addQueryItem(QueryItem::queryItemWithType(QueryItemTypeParameter, platform::Value(*c.value)));
    screen.setFilter(filter);
    EXPECT_EQ(screen.currentSelected(), c.checked) << c.value.value_or(-1);
  }
}

// A security row's line starts under its title and runs to the row's right end.
TEST(WifiSecurityChoice, RowLinesRunFromTheTitleToTheRightEnd) {
  OvWirelessStorageWifiManualSecurityViewController screen;
  screen.loadViewIfNeeded();
  // The renderer is taken from the table under the kind the screen names for this cell, so the
  // test paints with what the list itself would use.
  const ui::CellRenderer& renderer = screen.tableView()->renderer(screen.cellKind({0, 0}));
  QImage row(390, 44, QImage::Format_RGB32);
  row.fill(Qt::white);
  {
    // The inner block ends the painter before the pixels are read.
    QPainter painter(&row);
    renderer.paint(painter, row.rect(), screen.cellData({0, 0}), ui::CellState{});
  }
  // The line lies in the last pixel row, y 43 of 44. Below 245 counts as drawn because the line
  // may be pale; untouched ground is 255.
  const int y = row.height() - 1;
  const auto drawn = [&](int x) { return row.pixelColor(x, y).value() < 245; };
  EXPECT_FALSE(drawn(14)) << "inset 15 on the left";
  EXPECT_TRUE(drawn(15));
  EXPECT_TRUE(drawn(row.width() - 1)) << "no inset on the right";
}

// The signal is its named picture: as many dark bars as the name's number, none missing.
TEST(WifiCells, TheSignalIsDrawnAsItsNamedImage) {
  WifiSettingCellRenderer renderer(44);
  for (int lit = 0; lit <= 3; ++lit) {
    const QString name = QStringLiteral("wifi_%1").arg(lit);
    // A missing picture would draw no bars and so look right for wifi_0; checking the name first
    // rules that out.
    ASSERT_TRUE(ui::ImageStore::exists(name)) << name.toStdString();
    WifiSettingCellData cell;
    cell.cellType = 1;
    cell.title = QStringLiteral("home");
    cell.signalImage = name;
    QImage row(390, 44, QImage::Format_RGB32);
    row.fill(Qt::white);
    {
      QPainter painter(&row);
      renderer.paint(painter, row.rect(), cell.toMap(), ui::CellState{});
    }
    // The three bars stand at the row's right end (inset 15), 18 wide, over the lower middle.
    const int left = 390 - 15 - 18;
    // The picture starts at x 357, so the samples fall in columns 359, 366 and 372, one in the
    // middle of each bar. For wifi_2 two of them must be dark and the third lighter.
    int dark = 0;
    for (double x : {2.25, 9.0, 15.75})
      if (row.pixelColor(left + int(x), 28).value() < 100) ++dark;
    EXPECT_EQ(dark, lit) << name.toStdString();
  }
  // Only the signal pictures are looked at, so a name some other test failed to find does not
  // count here.
  EXPECT_TRUE(ui::ImageStore::missingNames().filter(QStringLiteral("wifi_")).isEmpty());
}

// A security row's title is set in the 15-point size of the type scale.
TEST(WifiSecurityChoice, TitlesAreSetAtFifteenPoints) {
  OvWirelessStorageWifiManualSecurityViewController screen;
  screen.loadViewIfNeeded();
  const ui::CellRenderer& renderer = screen.tableView()->renderer(screen.cellKind({0, 0}));
  QImage row(390, 44, QImage::Format_RGB32);
  row.fill(Qt::white);
  {
    QPainter painter(&row);
    renderer.paint(painter, row.rect(), screen.cellData({0, 0}), ui::CellState{});
  }
  // Starting from the far ends, an unpainted title gives -1 - 44 + 1 = -44, which cannot pass as a
  // height.
  int top = row.height(), bottom = -1;
  // The last pixel row is left out because the row's line is drawn there and would stretch the
  // measured height down to the edge.
  for (int y = 0; y < row.height() - 1; ++y)
    for (int x = 15; x < 300; ++x)
      if (row.pixelColor(x, y).value() < 128) {
        top = std::min(top, y);
        bottom = std::max(bottom, y);
      }
  const QString title = screen.cellData({0, 0}).toMap().value("title").toString();
  // The tight rectangle encloses the glyphs' ink, which is what was measured, and not the font's
  // line height. One pixel either way allows for soft glyph edges.
  const int expected = QFontMetrics(ui::TypeScale::font(15)).tightBoundingRect(title).height();
  EXPECT_NEAR(bottom - top + 1, expected, 1) << title.toStdString();
}

// A network row (1) follows both flags, the manual entry (2) ignores the lock, and the heading (0)
// ignores both. An unknown type such as 7 falls back to the heading's parts.
TEST(WifiCells, PartsShownByType) {
  using P = WifiSettingCellParts;
  struct Case {
    int64_t type;
    bool lock, connected;
    P parts;
  } cases[] = {
      {1, true, true, {false, true, true, true, true}},    {1, false, false, {false, true, false, true, false}},
      {2, true, true, {false, true, false, false, true}},  {2, true, false, {false, true, false, false, false}},
      {0, true, true, {true, false, false, false, false}}, {7, true, true, {true, false, false, false, false}},
  };
  for (const Case& c : cases) EXPECT_EQ(wifiSettingCellParts(c.type, c.lock, c.connected), c.parts) << c.type;

  struct ManualCase {
    int64_t type;
    bool description, title, item, field, arrow;
  } manual[] = {{0, true, false, false, false, false}, {1, false, true, false, true, false}, {2, false, true, true, false, true}};
  for (const ManualCase& c : manual) {
    WifiManualSettingCell cell;
    cell.resize(320, 44);
    // The cell must be shown: isVisible is false for each child of a hidden widget, whatever
    // setType chose.
    cell.show();
    cell.setType(c.type);
    EXPECT_EQ(cell.oTitleDescriptionLbl()->isVisible(), c.description) << c.type;
    EXPECT_EQ(cell.oTitleLbl()->isVisible(), c.title) << c.type;
    EXPECT_EQ(cell.oTitleItemLbl()->isVisible(), c.item) << c.type;
    EXPECT_EQ(cell.oInputTF()->isVisible(), c.field) << c.type;
    EXPECT_EQ(cell.oArrowIV()->isVisible(), c.arrow) << c.type;
    // Types above 2 change nothing.
    cell.setType(3);
    // An unknown type is treated differently here than in the network cell: the parts of the type
    // set before stay, so type 1 keeps its field and types 0 and 2 stay without one.
    EXPECT_EQ(cell.oInputTF()->isVisible(), c.field) << c.type;
  }
}

TEST(WifiCells, ReturnEndsEditingWithoutBeingTyped) {
  // Keeps the text of each reported end of editing. It is declared before the cell and so
  // destroyed after it, which keeps the delegate pointer valid for the cell's whole life.
  struct Recorder : WifiManualSettingCellDelegate {
    std::vector<QString> ended;
    void wifiManualSettingCellTextFieldDidEndEditing(WifiManualSettingCell&, const QString& text) override {
      ended.push_back(text);
    }
  } recorder;
  WifiManualSettingCell cell;
  cell.setDelegate(&recorder);
  cell.setType(1);
  cell.setTextField("abc", true, false);
  cell.resize(320, 44);
  cell.show();
  // The key carries a line break as its text, so a field that took Return as typing would have
  // something to insert after "abc".
  QKeyEvent press(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier, "\n");
  // sendEvent handles the key before it returns, so the results can be read at once without
  // running the event loop.
  QCoreApplication::sendEvent(cell.oInputTF(), &press);
  EXPECT_EQ(cell.oInputTF()->text(), "abc");
  // Exactly one report is expected: Return must neither go unnoticed nor end the editing twice.
  ASSERT_EQ(recorder.ended.size(), 1u);
  EXPECT_EQ(recorder.ended[0], "abc");
}

}  // namespace
