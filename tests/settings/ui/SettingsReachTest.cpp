// The settings list as the window reaches it: the frame's settings button presents it, alone on
// a phone-shaped window and as the first column of a split view in the wide one, where a row
// opens its screen in the second column and the list stays.
#include "settings/ui/SettingsListTestSupport.h"
#include "settings/ui/about/TextDocumentScreens.h"
#include "settings/ui/combined/OvUIUXSettingViewController.h"
#include "shell/FormFactor.h"
#include "shell/frame/ShellFrame.h"
#include "shell/frame/SplitViewController.h"
#include "shell/frame/TopTabViewController.h"
#include "ui/kit/PresentationHost.h"

using namespace settingsui;

namespace {

// Presents the settings list through the window's own button and checks it in both layouts. The
// fixture installs the shell frame in a shown host and completes one appearance; the test then
// goes in through `tabs`, takes the presented split controller from the host and unwraps the list
// from its container. The pad flag is shell-wide state, so it is set before the second
// presentation and cleared again in the destructor.
class SettingsReach : public settingstest::ScreenTest {
 protected:
  SettingsReach() {
    host = std::make_unique<ui::PresentationHost>();
    host->resize(1024, 700);
    host->show();
    tabs = shell::ShellFrame::install(host.get());
    host->beginAppearanceTransition(true, false);
    host->endAppearanceTransition();
    ui::settle();
  }
  ~SettingsReach() override {
    shell::setPad(false);
    host.reset();
    ui::settle();
  }
  // Gives null for a null stack, for a top screen that is no list container, and for a container
  // holding another screen, so a caller can check the result directly.
  static OvUIUXSettingViewController* listOf(ui::NavStack* stack) {
    auto* container = stack ? dynamic_cast<shell::ListContainerViewController*>(stack->topScreen()) : nullptr;
    return container ? dynamic_cast<OvUIUXSettingViewController*>(container->contentVC()) : nullptr;
  }
  std::unique_ptr<ui::PresentationHost> host;
  shell::TopTabViewController* tabs = nullptr;
};

TEST_F(SettingsReach, TheSettingsButtonPresentsTheListAloneOrBesideItsDetail) {
  tabs->showSettingViewCompletion({});
  ui::settle();
  ASSERT_EQ(host->presented().size(), 1u);
  auto* folded = qobject_cast<shell::SplitViewController*>(host->presented().back());
  ASSERT_NE(folded, nullptr);
  EXPECT_TRUE(folded->isFolded()) << "the list alone in the narrow layout";
  EXPECT_NE(listOf(folded->primary()), nullptr);
  // The folded presentation goes first, so the back of the presented list below is the one made
  // under the pad flag.
  host->dismiss(false);
  ui::settle();

  shell::setPad(true);
  tabs->showSettingViewCompletion({});
  ui::settle();
  auto* split = qobject_cast<shell::SplitViewController*>(host->presented().back());
  ASSERT_NE(split, nullptr);
  OvUIUXSettingViewController* list = listOf(split->primary());
  ASSERT_NE(list, nullptr);
  list->didSelectRow(*list->indexPathFromSettingRow(OvUIUXSettingViewController::kRowLicense));
  ui::settle();
  auto* detail = dynamic_cast<shell::ListContainerViewController*>(split->secondary()->topScreen());
  ASSERT_NE(detail, nullptr);
  EXPECT_NE(dynamic_cast<OvLicenseViewController*>(detail->contentVC()), nullptr);
  // Compares pointers: the very same list object must remain, not a rebuilt one that looks alike.
  EXPECT_EQ(listOf(split->primary()), list) << "the list stays in its column";
  EXPECT_EQ(list->selectedIndexPath(), list->indexPathFromSettingRow(OvUIUXSettingViewController::kRowLicense));
}

}  // namespace
