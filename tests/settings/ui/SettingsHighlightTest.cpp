// The settings screens' highlighted row: as a column of a split view a screen opens with its
// first row highlighted (General its about row, listed only with the maker's address; without it
// none), keeps the highlight through reloads and on the row whose screen the second column shows
// (a switch tapped does not take it), and alone it highlights nothing.
#include <QItemSelectionModel>

#include <cstdlib>
#include <optional>

#include "playback/control/ControllerTestSupport.h"
#include "settings/ui/SettingsListTestSupport.h"
#include "settings/ui/general/OvSettingGeneralViewController.h"
#include "settings/ui/library/OvSettingLibraryViewController.h"
#include "settings/ui/playback/OvSettingPlaybackViewController.h"
#include "shell/FormFactor.h"
#include "shell/frame/SplitViewController.h"
#include "shell/list/OvTableViewController.h"
#include "ui/kit/PresentationHost.h"
#include "ui/table/TableView.h"

using namespace settingsui;

namespace {

struct HighlightCase {
  const char* name;
  std::function<SettingsTableViewController*()> make;
  std::optional<ui::IndexPath> initial;   // highlighted before any row opened a screen
  ui::IndexPath switchRow;                // a tap that opens nothing
  std::optional<ui::IndexPath> opensRow;  // a tap that opens a screen beside the list
  const char* makerSite = nullptr;        // the maker's address, when set
};

void PrintTo(const HighlightCase& c, std::ostream* os) { *os << c.name; }

const HighlightCase kCases[] = {
    {"Playback", [] { return new OvSettingPlaybackViewController; }, ui::IndexPath{2, 0}, {1, 0}, ui::IndexPath{0, 1}},
    {"Library", [] { return new OvSettingLibraryViewController; }, ui::IndexPath{2, 0}, {0, 2}, std::nullopt},
    // The about row, which is listed only with the maker's address; without it nothing (the
    // version row in its place opens only a dialog).
    {"General", [] { return new OvSettingGeneralViewController; }, std::nullopt, {2, 0}, ui::IndexPath{3, 2}},
    {"GeneralWithMakerSite", [] { return new OvSettingGeneralViewController; }, ui::IndexPath{3, 0}, {2, 0},
     ui::IndexPath{3, 2}, "https://maker.example/"},
};

class SettingsHighlight : public settingstest::ScreenTest, public testing::WithParamInterface<HighlightCase> {
 protected:
  SettingsHighlight() {
    shell::installListPlayManager(controller.manager.get());
    if (GetParam().makerSite) ::setenv("ORVALO_WEBSITE_URL", GetParam().makerSite, 1);
  }
  ~SettingsHighlight() override {
    ::unsetenv("ORVALO_WEBSITE_URL");
    host.reset();
    shell::setPad(false);
    ui::settle();
    shell::installListPlayManager(nullptr);
  }
  static std::vector<ui::IndexPath> listed(std::optional<ui::IndexPath> path) {
    return path ? std::vector<ui::IndexPath>{*path} : std::vector<ui::IndexPath>{};
  }
  static std::vector<ui::IndexPath> highlighted(const SettingsTableViewController& screen) {
    std::vector<ui::IndexPath> paths;
    for (const QModelIndex& index : screen.tableView()->view()->selectionModel()->selectedIndexes())
      paths.push_back(ui::TableModel::pathOf(index));
    return paths;
  }
  // The screen as the first column of a split view in a wide window.
  SettingsTableViewController* showInSplitView() {
    shell::setPad(true);
    auto* screen = GetParam().make();
    host = std::make_unique<ui::PresentationHost>();
    host->resize(1024, 700);
    host->show();
    host->beginAppearanceTransition(true, false);
    host->endAppearanceTransition();
    host->present(new shell::SplitViewController(new ui::NavStack(screen), new ui::NavStack(new ui::Screen)), false);
    ui::settle();
    return screen;
  }

  controltest::Controller controller;
  std::unique_ptr<ui::PresentationHost> host;
};

TEST_P(SettingsHighlight, BesideItsDetailTheRowOfTheShownScreenStaysHighlighted) {
  const HighlightCase& c = GetParam();
  SettingsTableViewController* screen = showInSplitView();
  ASSERT_TRUE(screen->isInSplitView());
  EXPECT_EQ(highlighted(*screen), listed(c.initial));
  // A reload (a storage came or went) keeps it.
  platform::NotificationCenter::defaultCenter().post("OvFileManagerDidConnectExternalStorageNotification");
  ui::settle();
  EXPECT_EQ(highlighted(*screen), listed(c.initial));
  screen->didSelectRow(c.switchRow);
  ui::settle();
  EXPECT_EQ(highlighted(*screen), listed(c.initial)) << "a switch row took the highlight";
  if (!c.opensRow) return;
  screen->didSelectRow(*c.opensRow);
  ui::settle();
  EXPECT_EQ(screen->selectedIndexPath(), c.opensRow);
  EXPECT_EQ(highlighted(*screen), std::vector<ui::IndexPath>{*c.opensRow});
}

TEST_P(SettingsHighlight, AloneTheListHighlightsNothing) {
  const HighlightCase& c = GetParam();
  auto* screen = root(GetParam().make());
  ui::settle();
  EXPECT_FALSE(screen->isInSplitView());
  EXPECT_TRUE(highlighted(*screen).empty());
  screen->didSelectRow(c.switchRow);
  ui::settle();
  EXPECT_TRUE(highlighted(*screen).empty());
}

INSTANTIATE_TEST_SUITE_P(Screens, SettingsHighlight, testing::ValuesIn(kCases),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
