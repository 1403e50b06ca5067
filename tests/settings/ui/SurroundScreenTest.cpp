// The surround presets as now playing shows them (their view type in a list container, presented
// in a stack of its own), against a controller over the scripted engine: the check follows the
// stored preset, a tap stores and checks another without touching the switch, and the switch
// follows changes made elsewhere while the list is shown.
#include <gtest/gtest.h>

#include <QLabel>
#include <QVariantMap>

#include "playback/control/ControllerTestSupport.h"
#include "settings/presets/SurroundManager.h"
#include "settings/ui/SettingsScreens.h"
#include "settings/ui/general/SettingSwitchButton.h"
#include "settings/ui/surround/OvSurroundViewController.h"
#include "shell/container/ListContainerViewController.h"
#include "shell/list/OvTableViewController.h"
#include "ui/kit/NavStack.h"
#include "ui/kit/PresentationHost.h"
#include "ui/kit/Settle.h"
#include "ui/stores/Strings.h"

using settingsui::OvSurroundViewController;
using settingsui::SettingSwitchButton;

namespace {

class SurroundScreen : public testing::Test {
 protected:
  SurroundScreen() {
    shell::installListPlayManager(controller.manager.get());
    settingsui::registerSettingsScreens();
    host.resize(375, 667);
    host.show();
    host.beginAppearanceTransition(true, false);
    host.endAppearanceTransition();
  }
  ~SurroundScreen() override {
    while (!host.presented().empty()) {
      host.dismiss(false);
      ui::settle();
    }
    shell::installListPlayManager(nullptr);
    ui::settle();
  }
  // Opened as the now-playing screen opens it.
  OvSurroundViewController* open() {
    auto* container = new shell::ListContainerViewController(ViewTypeSurround);
    host.present(new ui::NavStack(container), false);
    ui::settle();
    return dynamic_cast<OvSurroundViewController*>(container->contentVC());
  }
  static std::vector<int> checkedRows(const shell::OvTableViewController& list) {
    std::vector<int> rows;
    for (int r = 0; r < list.numberOfRows(0); ++r)
      if (list.cellData({0, r}).toMap().value("on").toBool()) rows.push_back(r);
    return rows;
  }

  controltest::Controller controller;
  ui::PresentationHost host;
};

TEST_F(SurroundScreen, ATapChecksItsPresetAndLeavesTheSwitchAlone) {
  const int presets = int(SurroundManager::sharedManager().numberOfPreset());
  ASSERT_GE(presets, 2);
  controller->setSurroundOn(false);
  // A stored preset beyond the list checks no row.
  controller->setSurroundIndex(uint64_t(presets));
  OvSurroundViewController* screen = open();
  ASSERT_TRUE(screen);
  ASSERT_EQ(screen->numberOfRows(0), presets);
  EXPECT_TRUE(checkedRows(*screen).empty());
  // The settings rows' switch, its words in a label beside it and as its name.
  auto* onOff = screen->findChild<SettingSwitchButton*>(QStringLiteral("oSurroundSwitch"));
  ASSERT_TRUE(onOff);
  auto* words = screen->findChild<QLabel*>(QStringLiteral("oSurroundSwitchTitle"));
  ASSERT_TRUE(words);
  EXPECT_EQ(words->text(), ui::Strings::ids("IDS_LBL_SURROUND_SWITCH"));
  EXPECT_EQ(onOff->accessibleName(), words->text());
  EXPECT_FALSE(onOff->isChecked());

  screen->didSelectRow({0, 1});
  ui::settle();
  EXPECT_EQ(controller->surroundIndex(), 1u);
  EXPECT_EQ(checkedRows(*screen), std::vector<int>{1});
  EXPECT_FALSE(controller->surroundOn());
  EXPECT_FALSE(onOff->isChecked());

  // Switched on elsewhere while shown; off again by its own switch.
  controller->setSurroundOn(true);
  ui::settle();
  EXPECT_TRUE(onOff->isChecked());
  onOff->click();
  ui::settle();
  EXPECT_FALSE(controller->surroundOn());
  EXPECT_EQ(checkedRows(*screen), std::vector<int>{1});
}

}  // namespace
