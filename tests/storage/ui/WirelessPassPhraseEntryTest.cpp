// The Wi-Fi storage's pass phrase dialog from both places that open it (the storage settings and
// the settings list), against the fake device: the field holds exactly what was typed or pasted,
// OK is enabled from 8 characters, 8 to 63 characters reach the device as entered, and a longer
// entry can be confirmed but changes nothing on the device and is told.
#include <gtest/gtest.h>

#include <QApplication>
#include <QClipboard>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "settings/ui/combined/OvUIUXSettingViewController.h"
#include "storage/WirelessManagerFixture.h"
#include "storage/ui/settings/OvSettingStorageViewController.h"
#include "ui/dialogs/EditTextDialogView.h"
#include "ui/dialogs/OKCancelDialogView.h"
#include "ui/stores/Strings.h"

namespace {

constexpr int kSetWifiCommand = 22;
// The longest pass phrase the device takes (WPA).
constexpr size_t kLongestPassPhrase = 63;

struct Place {
  const char* name;
  std::function<std::unique_ptr<settingsui::SettingsTableViewController>()> make;
  int64_t passwordRow;
};

const Place kPlaces[] = {
    {"storage settings", [] { return std::make_unique<storageui::OvSettingStorageViewController>(); },
     storageui::OvSettingStorageViewController::kRowPassword},
    {"settings list", [] { return std::make_unique<settingsui::OvUIUXSettingViewController>(); },
     settingsui::OvUIUXSettingViewController::kRowWirelessPassword},
};

// `count` characters, distinct enough that a cut or a repeat shows.
std::string phraseOf(size_t count) {
  std::string phrase;
  for (int k = 0; k < 6; ++k) phrase += "0123456789";
  return (phrase + "WXYZabcdefgh").substr(0, count);
}

void sendKey(QWidget* to, int key, Qt::KeyboardModifiers modifiers = Qt::NoModifier, const QString& text = {}) {
  QKeyEvent press(QEvent::KeyPress, key, modifiers, text);
  QApplication::sendEvent(to, &press);
  QKeyEvent release(QEvent::KeyRelease, key, modifiers, text);
  QApplication::sendEvent(to, &release);
}

class WirelessPassPhraseEntry : public WirelessManagerFixture, public ::testing::WithParamInterface<Place> {
 protected:
  void SetUp() override {
    WirelessManagerFixture::SetUp();
    window.resize(375, 667);
    window.show();
    DialogBaseView::setHostWindow(&window);
    // The device is found before the list is made, so the list has its rows.
    discover();
    screen = GetParam().make();
    screen->loadViewIfNeeded();
    // The Wi-Fi storage's rows join once its session opened off the main thread.
    ASSERT_TRUE(settleUntil([&] { return screen->indexPathFromSettingRow(GetParam().passwordRow).has_value(); }));
  }
  void TearDown() override {
    for (auto* d : window.findChildren<DialogBaseView*>()) delete d;
    screen.reset();
    ui::settle();
    DialogBaseView::setHostWindow(nullptr);
    WirelessManagerFixture::TearDown();
  }
  std::string devicePassPhrase() const {
    const fakejson::Value wifi(fake.state().wifi);
    const auto* member = wifi.member("wifi_password");
    return member && member->string() ? *member->string() : std::string("(none)");
  }
  EditPasswordTextDialogView* openDialog() {
    const auto row = screen->indexPathFromSettingRow(GetParam().passwordRow);
    if (!row) return nullptr;
    screen->didSelectRow(*row);
    if (!settleUntil([&] { return !openDialogs<EditPasswordTextDialogView>(window).empty(); })) return nullptr;
    return openDialogs<EditPasswordTextDialogView>(window).front();
  }
  std::vector<QString> notices() {
    std::vector<QString> titles;
    for (auto* d : openDialogs<OKCancelDialogView>(window)) titles.push_back(d->oTitleLbl()->text());
    return titles;
  }
  void closeAll() {
    for (auto* d : openDialogs<DialogBaseView>(window)) d->dismissWithAnimated(false);
    ui::settle();
  }

  QWidget window;
  std::unique_ptr<settingsui::SettingsTableViewController> screen;
};

TEST_P(WirelessPassPhraseEntry, WhatIsEnteredIsSentWholeOrToldNotApplied) {
  const QString tooLong = ui::Strings::ids("IDS_LBL_ERROR_PASSWORD_LENGTH");
  for (const bool pasted : {false, true}) {
    for (const size_t count : {7, 8, 63, 64, 65}) {
      const std::string phrase = phraseOf(count);
      SCOPED_TRACE(std::to_string(count) + (pasted ? " characters pasted" : " characters typed"));
      ASSERT_EQ(phrase.size(), count);
      auto* dialog = openDialog();
      ASSERT_TRUE(dialog);
      QLineEdit* field = dialog->oTextField();
      // The dialog opens with the device's pass phrase chosen: what comes in replaces it.
      field->setFocus();
      field->selectAll();
      if (pasted) {
        QApplication::clipboard()->setText(QString::fromStdString(phrase));
        sendKey(field, Qt::Key_V, Qt::ControlModifier);
      } else {
        for (const char c : phrase) sendKey(field, 0, Qt::NoModifier, QString(QChar(c)));
      }
      EXPECT_EQ(field->text().toStdString(), phrase) << "the field holds something else than what was entered";
      EXPECT_EQ(dialog->oSaveBtn()->isEnabled(), count >= 8);

      const std::string before = devicePassPhrase();
      const size_t setsBefore = fake.received(kSetWifiCommand);
      sendKey(field, Qt::Key_Return);
      ui::settle();
      if (count < 8) {
        // Return does not confirm: the dialog stays and nothing is sent.
        EXPECT_FALSE(dialog->isDisimised());
        EXPECT_EQ(fake.received(kSetWifiCommand), setsBefore);
        closeAll();
        continue;
      }
      ASSERT_TRUE(settleUntil([&] { return !notices().empty() || fake.received(kSetWifiCommand) > setsBefore; }));
      if (count <= kLongestPassPhrase) {
        ASSERT_TRUE(settleUntil([&] { return devicePassPhrase() == phrase; })) << "the device has " << devicePassPhrase();
        EXPECT_TRUE(notices().empty());
      } else {
        EXPECT_EQ(notices(), std::vector<QString>{tooLong});
        EXPECT_EQ(fake.received(kSetWifiCommand), setsBefore) << "a pass phrase was sent";
        EXPECT_EQ(devicePassPhrase(), before);
      }
      closeAll();
    }
  }
}

INSTANTIATE_TEST_SUITE_P(BothPlaces, WirelessPassPhraseEntry, ::testing::ValuesIn(kPlaces), [](const auto& info) {
  return std::string(info.index == 0 ? "StorageSettings" : "SettingsList");
});

}  // namespace
