// The settings list's pass-phrase row of the Wi-Fi storage, against the fake device: the dialog
// shows the device's pass phrase; a pass phrase the device takes is written to it, one it
// refuses (or one of a length it cannot take) is told, and Cancel sends nothing.
#include <QLabel>
#include <QLineEdit>

#include "settings/ui/SettingsListTestSupport.h"
#include "settings/ui/combined/OvUIUXSettingViewController.h"
#include "storage/WirelessManagerFixture.h"
#include "ui/dialogs/EditTextDialogView.h"
#include "ui/dialogs/OKCancelDialogView.h"
#include "ui/stores/Strings.h"

using settingsui::OvUIUXSettingViewController;

namespace {

using namespace std::chrono_literals;

constexpr int kSetWifiCommand = 22;

class WirelessPassPhrase : public WirelessManagerFixture {
 protected:
  void SetUp() override {
    WirelessManagerFixture::SetUp();
    window.resize(375, 667);
    window.show();
    DialogBaseView::setHostWindow(&window);
    // The device is found before the list is made, so the list has its rows.
    discover();
    screen = std::make_unique<OvUIUXSettingViewController>();
    screen->loadViewIfNeeded();
    // The Wi-Fi storage's rows join once its session opened off the main thread.
    ASSERT_TRUE(settleUntil(
        [&] { return screen->indexPathFromSettingRow(OvUIUXSettingViewController::kRowWirelessPassword).has_value(); }));
  }
  void TearDown() override {
    for (auto* d : window.findChildren<DialogBaseView*>()) delete d;
    screen.reset();
    ui::settle();
    DialogBaseView::setHostWindow(nullptr);
    WirelessManagerFixture::TearDown();
  }
  template <typename Dialog>
  std::vector<Dialog*> openDialogs() {
    return WirelessManagerFixture::openDialogs<Dialog>(window);
  }
  std::string devicePassPhrase() const {
    const fakejson::Value wifi(fake.state().wifi);
    const auto* member = wifi.member("wifi_password");
    return member && member->string() ? *member->string() : std::string("(none)");
  }
  // Taps the row and answers the dialog with `phrase` (none: Cancel).
  void enter(const std::optional<std::string>& phrase) {
    const auto row = screen->indexPathFromSettingRow(OvUIUXSettingViewController::kRowWirelessPassword);
    ASSERT_TRUE(row);
    screen->didSelectRow(*row);
    ASSERT_TRUE(settleUntil([&] { return !openDialogs<EditPasswordTextDialogView>().empty(); }));
    auto asks = openDialogs<EditPasswordTextDialogView>();
    ASSERT_EQ(asks.size(), 1u);
    EXPECT_EQ(asks[0]->oTextField()->text().toStdString(), devicePassPhrase());
    if (!phrase) {
      asks[0]->cancel();
      ui::settle();
      return;
    }
    asks[0]->oTextField()->setText(QString::fromStdString(*phrase));
    asks[0]->save();
    ui::settle();
  }
  std::vector<QString> errorTitles() {
    std::vector<QString> titles;
    for (auto* d : openDialogs<OKCancelDialogView>()) titles.push_back(d->oTitleLbl()->text());
    return titles;
  }

  QWidget window;
  std::unique_ptr<OvUIUXSettingViewController> screen;
};

TEST_F(WirelessPassPhrase, ATakenPassPhraseReachesTheDeviceWithoutAComplaint) {
  enter("new-phrase-99");
  ASSERT_TRUE(settleUntil([&] { return devicePassPhrase() == "new-phrase-99"; }));
  EXPECT_TRUE(errorTitles().empty());
}

TEST_F(WirelessPassPhrase, ARefusalIsToldAndTheDeviceKeepsItsPassPhrase) {
  struct Case {
    const char* name;
    std::string phrase;
    bool deviceRefuses;
    const char* notice;
  };
  for (const Case& c : {Case{"the device refuses", "good-phrase-1", true, "IDS_LBL_ERROR_CHANGE_PASSWORD"},
                        Case{"too short to send", "short", false, "IDS_LBL_ERROR_PASSWORD_LENGTH"}}) {
    SCOPED_TRACE(c.name);
    fake.withState([&](FakeWifiDisk::DeviceState& s) {
      if (c.deviceRefuses)
        s.errors[kSetWifiCommand] = 1;
      else
        s.errors.erase(kSetWifiCommand);
    });
    enter(c.phrase);
    ASSERT_TRUE(settleUntil([&] { return !errorTitles().empty(); }));
    EXPECT_EQ(errorTitles(), std::vector<QString>{ui::Strings::ids(c.notice)});
    EXPECT_EQ(devicePassPhrase(), "ap-secret-1");
    for (auto* d : openDialogs<OKCancelDialogView>()) d->dismissWithAnimated(false);
    ui::settle();
  }
}

TEST_F(WirelessPassPhrase, CancelSendsNothing) {
  const size_t sets = fake.received(kSetWifiCommand);
  enter(std::nullopt);
  EXPECT_EQ(fake.received(kSetWifiCommand), sets);
  EXPECT_EQ(devicePassPhrase(), "ap-secret-1");
  EXPECT_TRUE(errorTitles().empty());
}

}  // namespace
