// The wireless transmitter's sound-quality screen: one radio button per quality, the stored one
// chosen on each appearance, a click on a button's words or an arrow key choosing it and storing
// the choice, the others drawn as plainly as it, and the screen offered only while a transmitter
// is attached.
#include <gtest/gtest.h>

#include <QApplication>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QRadioButton>

#include "engine/output/OvLHDC.h"
#include "playback/control/ControllerTestSupport.h"
#include "settings/ui/SettingsScreens.h"
#include "settings/ui/external/OvSettingExternalDeviceDetailViewController.h"
#include "shell/content/ViewTypeFactory.h"
#include "shell/list/OvTableViewController.h"
#include "ui/kit/Settle.h"

using namespace settingsui;

namespace {

class LhdcQualityScreen : public testing::Test {
 protected:
  LhdcQualityScreen() { shell::installListPlayManager(controller.manager.get()); }
  ~LhdcQualityScreen() override {
    shell::installListPlayManager(nullptr);
    ui::settle();
  }
  static void show(OvSettingExternalDeviceDetailViewController& screen) {
    screen.resize(375, 600);
    screen.loadViewIfNeeded();
    screen.beginAppearanceTransition(true, false);
    screen.endAppearanceTransition();
  }
  // The chosen rows, checked against what the buttons show: each one enabled and drawn in the
  // same text colour, chosen or not.
  static std::vector<int> marked(const OvSettingExternalDeviceDetailViewController& screen) {
    std::vector<int> rows;
    const QRadioButton* buttons[3] = {screen.oHighQualityBtn(), screen.oBalanceBtn(), screen.oStabilityBtn()};
    for (int row = 0; row < 3; ++row) {
      EXPECT_TRUE(buttons[row]->isEnabled()) << row;
      EXPECT_EQ(buttons[row]->palette().color(QPalette::WindowText), buttons[0]->palette().color(QPalette::WindowText))
          << row;
      if (buttons[row]->isChecked()) rows.push_back(row);
    }
    EXPECT_EQ(screen.chosenRow(), rows.size() == 1 ? std::optional<int>(rows[0]) : std::nullopt);
    return rows;
  }
  // A left click on the button's words (near their end, away from the round mark, inside the
  // button's width), as the window system delivers it.
  static void clickWords(QRadioButton* button) {
    const QPoint at(std::min(button->sizeHint().width(), button->width()) - 10, button->height() / 2);
    QWidget* hit = button->childAt(at);
    QWidget* target = hit ? hit : button;
    for (QEvent::Type type : {QEvent::MouseButtonPress, QEvent::MouseButtonRelease}) {
      QMouseEvent event(type, QPointF(at), QPointF(button->mapToGlobal(at)), Qt::LeftButton,
                        type == QEvent::MouseButtonPress ? Qt::LeftButton : Qt::NoButton, Qt::NoModifier);
      QApplication::sendEvent(target, &event);
    }
  }
  controltest::Controller controller;
};

TEST_F(LhdcQualityScreen, FreshInstallMarksHighQualityAndATapIsStoredAndShownNextTime) {
  OvSettingExternalDeviceDetailViewController screen;
  show(screen);
  EXPECT_EQ(marked(screen), std::vector<int>{0}) << "nothing stored reads as high quality";
  for (const char* name : {"oHighQualityBtn", "oBalanceBtn", "oStabilityBtn"})
    EXPECT_NE(screen.findChild<QRadioButton*>(name), nullptr) << name;
  // Each row's words, clicked, mark that row alone and store its quality.
  QRadioButton* const buttons[3] = {screen.oHighQualityBtn(), screen.oBalanceBtn(), screen.oStabilityBtn()};
  for (const int row : {2, 0, 1}) {
    clickWords(buttons[row]);
    EXPECT_EQ(marked(screen), std::vector<int>{row});
    EXPECT_EQ(controller.manager->soundQualityForLHDC(), row);
  }

  OvSettingExternalDeviceDetailViewController again;
  show(again);
  EXPECT_EQ(marked(again), std::vector<int>{1});
  // The arrow keys move the choice and store it; past the ends nothing changes.
  const std::pair<Qt::Key, int> keys[] = {
      {Qt::Key_Down, 2}, {Qt::Key_Down, 2}, {Qt::Key_Up, 1}, {Qt::Key_Up, 0}, {Qt::Key_Up, 0}};
  for (const auto& [key, row] : keys) {
    QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier);
    QApplication::sendEvent(&again, &press);
    EXPECT_EQ(marked(again), std::vector<int>{row});
    EXPECT_EQ(controller.manager->soundQualityForLHDC(), row);
  }
  // A value the screen does not know marks nothing.
  controller.manager->setSoundQualityForLHDC(7);
  again.setupUI();
  EXPECT_TRUE(marked(again).empty());
}

struct AttachedLink : OvLHDCLink {
  int linkState = kAccessoryDisconnected;
  int state() override { return linkState; }
  void setDelegate(LHDCLibDelegate*) override {}
  int openSession(const std::string&) override { return 0; }
  int closeSession() override { return 0; }
  int startStream(int, int, int, int, RequestDataCallback) override { return -1; }
  int stopStream() override { return 0; }
  int setBitRate(int) override { return 0; }
};

TEST_F(LhdcQualityScreen, OfferedWhileATransmitterIsAttachedAndMadeByItsViewType) {
  AttachedLink link;
  OvLHDC adaptor;
  adaptor.setLink(&link);
  OvLHDC::setSharedManager(&adaptor);
  EXPECT_FALSE(OvSettingExternalDeviceDetailViewController::isAvailable());
  link.linkState = kAccessoryConnected;
  EXPECT_TRUE(OvSettingExternalDeviceDetailViewController::isAvailable());
  OvLHDC::setSharedManager(nullptr);
  adaptor.setLink(nullptr);

  registerSettingsScreens();
  std::unique_ptr<shell::ContentScreen> made(shell::createRegisteredContentScreen(ViewTypeSettingsExternalDeviceDetail));
  EXPECT_NE(dynamic_cast<OvSettingExternalDeviceDetailViewController*>(made.get()), nullptr);
}

}  // namespace
