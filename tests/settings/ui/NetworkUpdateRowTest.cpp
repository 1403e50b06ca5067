// The network device update row of the settings list and of the network page, pressed in a shown
// list: a press shows the highlight until the network switch is turned; after it (either way) the
// row shows none, while a tap on it still acts, until the rows are filled again (the list's rows
// in sight refreshed, the list reloaded, the row scrolled out of sight and back).
#include <QApplication>
#include <QMouseEvent>
#include <QScrollBar>
#include <functional>

#include "playback/ui/NetworkDeviceUpdateDialogView.h"
#include "settings/ui/SettingsListTestSupport.h"
#include "settings/ui/combined/OvUIUXSettingViewController.h"
#include "settings/ui/network/OvSettingNetworkViewController.h"
#include "settings/ui/rows/SettingCells.h"
#include "ui/kit/Appearance.h"
#include "ui/table/SectionListView.h"
#include "ui/table/TableModel.h"
#include "ui/table/TableView.h"

using namespace settingsui;

namespace {

struct NetworkRowsCase {
  const char* name;
  std::function<SettingsTableViewController*()> make;
  int64_t switchRow, updateRow;
  bool scrolls;  // the list is longer than its window
};

void PrintTo(const NetworkRowsCase& c, std::ostream* os) { *os << c.name; }

const NetworkRowsCase kNetworkRowsCases[] = {
    {"SettingsList", [] { return new OvUIUXSettingViewController; }, OvUIUXSettingViewController::kRowNetworkDeviceOn,
     OvUIUXSettingViewController::kRowNetworkDeviceUpdate, true},
    {"NetworkPage", [] { return new OvSettingNetworkViewController; }, OvSettingNetworkViewController::kRowNetworkDeviceOn,
     OvSettingNetworkViewController::kRowNetworkDeviceUpdate, false},
};

class NetworkUpdateRow : public settingstest::ScreenTest, public testing::WithParamInterface<NetworkRowsCase> {
 protected:
  NetworkUpdateRow() {
    stack->resize(375, 600);
    stack->show();
    ui::settle();
  }
  QAbstractItemView* view() const { return screen->tableView()->view(); }
  QRect rectOf(int64_t settingRow) const {
    return view()->visualRect(screen->tableView()->model()->indexFor(*screen->indexPathFromSettingRow(settingRow)));
  }
  void mouse(QEvent::Type type, QPoint at) {
    QWidget* target = view()->viewport();
    QMouseEvent event(type, QPointF(at), target->mapToGlobal(QPointF(at)), Qt::LeftButton,
                      type == QEvent::MouseButtonRelease ? Qt::NoButton : Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(target, &event);
  }
  void clickSwitch() {
    const QPoint at = SettingCellRenderer::switchRect(rectOf(GetParam().switchRow)).center();
    mouse(QEvent::MouseButtonPress, at);
    mouse(QEvent::MouseButtonRelease, at);
    ui::settle();
  }
  // Presses the update row and answers whether it shows the highlight while held; the release
  // then taps it. Answers how many update dialogs the tap showed too.
  std::pair<bool, size_t> pressUpdateRow() {
    const QRect row = rectOf(GetParam().updateRow);
    const QPoint at(row.left() + 4, row.center().y());
    mouse(QEvent::MouseButtonPress, at);
    const QColor fill = view()->viewport()->grab(row).toImage().pixelColor(2, 2);
    mouse(QEvent::MouseButtonRelease, at);
    const size_t dialogs = shown<playbackui::NetworkDeviceUpdateDialogView>().size();
    for (auto* dialog : shown<playbackui::NetworkDeviceUpdateDialogView>()) dialog->dismissWithAnimated(false);
    ui::settle();
    return {fill == ui::Appearance::selectedRowFill(), dialogs};
  }

  settingstest::FakeDiscovery discovery;
  SettingsTableViewController* screen = root(GetParam().make());
};

TEST_P(NetworkUpdateRow, AfterTheSwitchThePressedRowShowsNoHighlightUntilFilledAgain) {
  ASSERT_TRUE(view()->viewport()->rect().contains(rectOf(GetParam().updateRow)));
  EXPECT_EQ(pressUpdateRow(), std::make_pair(true, size_t{1})) << "before any switch: the usual highlight";

  clickSwitch();  // off: grey and inert
  EXPECT_EQ(pressUpdateRow(), std::make_pair(false, size_t{0}));
  clickSwitch();  // on: the dialog again, still without the highlight
  EXPECT_EQ(pressUpdateRow(), std::make_pair(false, size_t{1}));
  EXPECT_EQ(pressUpdateRow(), std::make_pair(false, size_t{1})) << "a tap is no new filling";

  // The rows in sight filled again, as the maximum output rate's change does.
  platform::NotificationCenter::defaultCenter().post(OvMaxOutputDACVCDidChangeMaxOutputDACNotification);
  EXPECT_EQ(pressUpdateRow(), std::make_pair(true, size_t{1}));

  // A reload (a storage came or went) fills them too.
  clickSwitch();
  clickSwitch();
  EXPECT_EQ(pressUpdateRow(), std::make_pair(false, size_t{1}));
  platform::NotificationCenter::defaultCenter().post("OvFileManagerDidConnectExternalStorageNotification");
  ui::settle();
  EXPECT_EQ(pressUpdateRow(), std::make_pair(true, size_t{1}));

  if (!GetParam().scrolls) return;
  // Scrolled out of sight and back, the row is filled anew; scrolled only a little, it is not.
  QScrollBar* bar = view()->verticalScrollBar();
  ASSERT_GT(bar->maximum(), rectOf(GetParam().updateRow).bottom());
  clickSwitch();
  clickSwitch();
  bar->setValue(rectOf(GetParam().updateRow).top() - rectOf(GetParam().switchRow).top() - 1);
  bar->setValue(0);
  ui::settle();
  EXPECT_EQ(pressUpdateRow(), std::make_pair(false, size_t{1}));
  bar->setValue(rectOf(GetParam().updateRow).bottom() + 1);
  bar->setValue(0);
  ui::settle();
  EXPECT_EQ(pressUpdateRow(), std::make_pair(true, size_t{1}));
}

INSTANTIATE_TEST_SUITE_P(Screens, NetworkUpdateRow, testing::ValuesIn(kNetworkRowsCases),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
