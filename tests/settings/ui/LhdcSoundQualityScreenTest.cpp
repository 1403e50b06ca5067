// The wireless transmitter's sound-quality screen: the stored quality marked on each appearance,
// a tap unmarking the others and storing the choice, and the screen offered only while a
// transmitter is attached.
#include <gtest/gtest.h>

#include <QLabel>
#include <QPushButton>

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
  // The rows whose button shows the marked image, checked against the label colours.
  static std::vector<int> marked(const OvSettingExternalDeviceDetailViewController& screen) {
    std::vector<int> rows;
    const QLabel* labels[3] = {screen.oHighQualityLbl(), screen.oBalanceLbl(), screen.oStabilityLbl()};
    for (int row = 0; row < 3; ++row) {
      const bool image = screen.buttonImageName(row) == "list_check_2_off";
      const QColor colour = labels[row]->palette().color(QPalette::WindowText);
      EXPECT_EQ(colour, image ? QColor(0, 122, 255) : QColor(146, 146, 146)) << row;
      if (image) rows.push_back(row);
    }
    return rows;
  }
  controltest::Controller controller;
};

TEST_F(LhdcQualityScreen, FreshInstallMarksHighQualityAndATapIsStoredAndShownNextTime) {
  OvSettingExternalDeviceDetailViewController screen;
  show(screen);
  EXPECT_EQ(marked(screen), std::vector<int>{0}) << "nothing stored reads as high quality";
  for (const char* name : {"oHighQualityBtn", "oBalanceBtn", "oStabilityBtn", "oHighQualityLbl", "oBalanceLbl",
                           "oStabilityLbl"})
    EXPECT_NE(screen.findChild<QWidget*>(name), nullptr) << name;

  screen.oBalanceBtn()->click();
  EXPECT_EQ(marked(screen), std::vector<int>{1});
  EXPECT_EQ(controller.manager->soundQualityForLHDC(), 1);

  OvSettingExternalDeviceDetailViewController again;
  show(again);
  EXPECT_EQ(marked(again), std::vector<int>{1});
  again.checkStability();
  EXPECT_EQ(controller.manager->soundQualityForLHDC(), 2);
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
