// The screens and taps that open the Wi-Fi storage's session do it off the main thread: while
// the device holds and then drips its login reply, the main loop keeps handling events, and the
// screen takes in the opened session once it is there.
#include <gtest/gtest.h>

#include <QLineEdit>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/MainQueue.h"
#include "platform/RunLoop.h"
#include "settings/ui/combined/OvUIUXSettingViewController.h"
#include "storage/WirelessManagerFixture.h"
#include "storage/ui/settings/OvSettingStorageViewController.h"
#include "support/Waits.h"
#include "ui/dialogs/EditTextDialogView.h"
#include "ui/kit/Settle.h"

namespace {

using namespace std::chrono_literals;
using settingsui::OvUIUXSettingViewController;
using settingsui::SettingsTableViewController;
using storageui::OvSettingStorageViewController;

constexpr int kLoginCommand = 2;

class WirelessOpenResponsive : public WirelessManagerFixture {
 protected:
  void SetUp() override {
    WirelessManagerFixture::SetUp();
    window.resize(375, 667);
    window.show();
    DialogBaseView::setHostWindow(&window);
    discover();
  }
  void TearDown() override {
    for (auto* d : window.findChildren<DialogBaseView*>()) delete d;
    screen.reset();
    // The fake lets a held login go, so that no open is left waiting on it.
    fake.releaseHeld();
    settleUntil([&] { return true; });
    DialogBaseView::setHostWindow(nullptr);
    WirelessManagerFixture::TearDown();
  }
  // The login reply waits for releaseHeld(), then comes a byte at a time.
  void holdAndDripLogin() {
    FakeWifiDisk::TcpReply reply = FakeWifiDisk::TcpReply::drip(
        FakeWifiDisk::frame(R"({"header":{"cmd":2,"seq":0,"error":0},"data":[{"session":"fake-session-0001"},)"
                            R"({"ver":"1.0"},{"statusFlag":31},{"funcListFlag":1},{"databaseSign":7}]})"),
        1ms);
    reply.held = true;
    fake.setTcpReply(kLoginCommand, reply);
  }
  // Whether the main loop runs a task posted to it now, within a limit only a hang reaches.
  static bool mainLoopAnswers() {
    bool ran = false;
    platform::MainQueue::async([&] { ran = true; });
    return platform::RunLoop::main().runUntil([&] { return ran; }, testsupport::kHangLimit);
  }
  size_t editDialogs() { return WirelessManagerFixture::openDialogs<EditPasswordTextDialogView>(window).size(); }

  QWidget window;
  std::unique_ptr<SettingsTableViewController> screen;
};

TEST_F(WirelessOpenResponsive, ScreensAndTapsOpenTheSessionOffTheMainThread) {
  struct Case {
    const char* what;
    std::function<void()> act;    // on the main thread, as the user's tap or the screen's making
    std::function<bool()> ended;  // what the opened session brings on the main thread
  };
  const auto tapRow = [&](int64_t row) {
    const auto path = screen->indexPathFromSettingRow(row);
    ASSERT_TRUE(path) << "no row " << row;
    screen->didSelectRow(*path);
  };
  const auto hasRow = [&](int64_t row) { return screen && screen->indexPathFromSettingRow(row).has_value(); };
  const std::vector<Case> cases = {
      {"the settings list is made",
       [&] {
         screen = std::make_unique<OvUIUXSettingViewController>();
         screen->loadViewIfNeeded();
         EXPECT_FALSE(hasRow(OvUIUXSettingViewController::kRowWirelessPassword));
       },
       [&] { return hasRow(OvUIUXSettingViewController::kRowWirelessPassword); }},
      {"the settings list's pass-phrase row is tapped", [&] { tapRow(OvUIUXSettingViewController::kRowWirelessPassword); },
       [&] { return editDialogs() == 1; }},
      {"the storage settings are made",
       [&] {
         screen = std::make_unique<OvSettingStorageViewController>();
         screen->loadViewIfNeeded();
         EXPECT_FALSE(hasRow(OvSettingStorageViewController::kRowPassword));
       },
       [&] { return hasRow(OvSettingStorageViewController::kRowPassword); }},
      {"the storage settings' pass-phrase row is tapped", [&] { tapRow(OvSettingStorageViewController::kRowPassword); },
       [&] { return editDialogs() == 1; }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    for (auto* d : window.findChildren<DialogBaseView*>()) delete d;
    // Each case opens afresh, against a device that holds its login reply.
    manager->closeWirelessStorageIfNeeds();
    ASSERT_FALSE(manager->isOpenedWirelessStorage());
    fake.withState([](FakeWifiDisk::DeviceState& s) { s.loggedIn = false; });
    holdAndDripLogin();
    const size_t logins = fake.received(kLoginCommand);
    c.act();
    ASSERT_TRUE(fake.waitUntil([&] { return fake.received(kLoginCommand) > logins; }, testsupport::kHangLimit));
    // The login is asked and held: the main loop still answers, and nothing took the session yet.
    EXPECT_TRUE(mainLoopAnswers());
    EXPECT_FALSE(c.ended());
    EXPECT_FALSE(manager->isOpenedWirelessStorage());
    fake.releaseHeld();
    EXPECT_TRUE(settleUntil(c.ended));
    EXPECT_TRUE(manager->isOpenedWirelessStorage());
    fake.clearTcpReply(kLoginCommand);
  }
}

}  // namespace
