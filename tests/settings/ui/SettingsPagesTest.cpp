// The network, general and share text pages: switches writing their preferences to the file
// (the network one starting and stopping discovery on the fake UPnP stack), the network update
// row opening the network device dialog only while network devices are on, the general rows,
// and the share text's master switch, per-item checks and own message.
#include <QAction>
#include <QApplication>
#include <QLabel>
#include <QMouseEvent>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollBar>

#include "library/prefs/PreferenceManager.h"
#include "playback/ui/NetworkDeviceUpdateDialogView.h"
#include "settings/ui/SettingsListTestSupport.h"
#include "settings/ui/general/OvSettingGeneralViewController.h"
#include "settings/ui/general/OvShareTextViewController.h"
#include "settings/ui/general/SettingSwitchButton.h"
#include "settings/ui/general/VersionDialogView.h"
#include "settings/ui/network/OvSettingNetworkViewController.h"
#include "ui/kit/Appearance.h"
#include "ui/stores/ImageStore.h"
#include "ui/stores/Strings.h"
#include "ui/table/SectionListView.h"
#include "ui/table/TableModel.h"
#include "ui/table/TableView.h"

using namespace settingsui;

namespace {

class NetworkPage : public settingstest::ScreenTest {
 protected:
  settingstest::FakeDiscovery discovery;
  OvSettingNetworkViewController* screen = root(new OvSettingNetworkViewController);
  const ui::IndexPath switchRow{0, 0}, updateRow{0, 1};
};

TEST_F(NetworkPage, TheSwitchFollowsThePreferenceAndDrivesDiscoveryAndTheUpdateRow) {
  // Never set: on, searching, the update row active and opening the dialog.
  EXPECT_TRUE(screen->cellMap(switchRow).value("switchOn").toBool());
  EXPECT_TRUE(discovery.searching());
  screen->didSelectRow(updateRow);
  auto dialogs = shown<playbackui::NetworkDeviceUpdateDialogView>();
  ASSERT_EQ(dialogs.size(), 1u);
  dialogs[0]->close();

  struct Step {
    bool on;
  } steps[] = {{false}, {true}, {false}};
  for (const Step& step : steps) {
    screen->settingCellDidChangeSwitchOn(switchRow, step.on);
    EXPECT_EQ(onDisk(PreferenceManager::kPrefKeyConnectNetworkDevice).toBool(!step.on), step.on);
    EXPECT_EQ(discovery.manager->enabled(), step.on);
    EXPECT_EQ(discovery.searching(), step.on);
    EXPECT_EQ(screen->isRowEnabled(updateRow), step.on);
    // The switch row itself never greys.
    EXPECT_TRUE(screen->isRowEnabled(switchRow));
    screen->didSelectRow(updateRow);
    EXPECT_EQ(shown<playbackui::NetworkDeviceUpdateDialogView>().size(), step.on ? 1u : 0u);
    for (auto* d : shown<playbackui::NetworkDeviceUpdateDialogView>()) d->close();
  }
  // Off survives a restart: a new page shows it off.
  OvSettingNetworkViewController reopened;
  EXPECT_FALSE(reopened.cellMap(switchRow).value("switchOn").toBool());
  EXPECT_FALSE(reopened.isRowEnabled(updateRow));
}

class GeneralPage : public settingstest::ScreenTest {
 protected:
  ui::IndexPath pathOf(int64_t row) { return *screen->indexPathFromSettingRow(row); }
  OvSettingGeneralViewController* screen = root(new OvSettingGeneralViewController);
};

TEST_F(GeneralPage, TheDACSwitchesWriteTheirKeysAtOnce) {
  using S = OvSettingGeneralViewController;
  struct Case {
    int64_t row;
    const char* key;
  } cases[] = {{S::kRowConnectDeviceStartUp, PreferenceManager::kPrefKeyConnectDeviceStartUpOn},
               {S::kRowConnectDeviceConfirm, PreferenceManager::kPrefKeyConnectDeviceConfirmOn}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.key);
    EXPECT_TRUE(screen->cellMap(pathOf(c.row)).value("switchOn").toBool());  // first start: on
    screen->settingCellDidChangeSwitchOn(pathOf(c.row), false);
    EXPECT_FALSE(onDisk(c.key).toBool(true));
    // Changed elsewhere (a connect dialog's check): the page shows it when it appears again.
    platform::UserDefaults::standard().setBool(true, c.key);
    screen->beginAppearanceTransition(true, false);
    screen->endAppearanceTransition();
    EXPECT_TRUE(screen->cellMap(pathOf(c.row)).value("switchOn").toBool());
  }
}

TEST_F(GeneralPage, RowsOpenTheirScreensThePageAndTheVersion) {
  using S = OvSettingGeneralViewController;
  struct Case {
    int64_t row;
    int64_t viewType;
    const char* titleKey;
  } cases[] = {{S::kRowLicense, ViewTypeLisence, "IDS_LBL_SETTING_ROW_LICENSE"},
               {S::kRowPrivacyPolicy, ViewTypePrivacyPolicy, "IDS_LBL_SETTING_ROW_PRIVACY_POLICY"},
               {S::kRowAlarm, ViewTypeManageAlarm, "IDS_LBL_SETTING_ROW_ALARM"},
               {S::kRowShareText, ViewTypeShareText, "IDS_LBL_SETTING_ROW_SHARETEXT"}};
  for (const Case& c : cases) {
    screen->didSelectRow(pathOf(c.row));
    auto* opened = top();
    ASSERT_NE(opened, nullptr) << c.titleKey;
    EXPECT_EQ(opened->viewType(), c.viewType);
    EXPECT_EQ(opened->titleText(), ui::Strings::ids(c.titleKey));
    popToRoot();
  }
  // The maker's site only with its address set.
  EXPECT_FALSE(screen->indexPathFromSettingRow(S::kRowAbout));
  {
    settingstest::ScopedEnv website("ORVALO_WEBSITE_URL", "https://maker.test/");
    // The page builds its rows again each time it appears.
    for (bool appearing : {false, true}) {
      screen->beginAppearanceTransition(appearing, false);
      screen->endAppearanceTransition();
    }
    ASSERT_TRUE(screen->indexPathFromSettingRow(S::kRowAbout));
    screen->didSelectRow(pathOf(S::kRowAbout));
    EXPECT_EQ(opened, std::vector<QString>{"https://maker.test/"});
  }
  screen->didSelectRow(pathOf(S::kRowVersion));
  const auto versions = shown<VersionDialogView>();
  ASSERT_EQ(versions.size(), 1u);
  EXPECT_EQ(versions[0]->oTitleLbl()->text(), ui::Strings::ids("IDS_LBL_SETTING_VERSION"));
  EXPECT_EQ(versions[0]->oCopyrightLbl()->text(), ui::Strings::ids("IDS_LBL_SETTING_COPYRIGHT"));
  // The switches' rows open nothing.
  screen->didSelectRow(pathOf(S::kRowConnectDeviceStartUp));
  EXPECT_EQ(top(), nullptr);
}

// Opened from the general page, the share text's message takes the typing with a done button in
// its container's bar; the button ends the typing and goes. A read-only message (the master
// switch off) gets none, nor does the window losing its activation end the typing.
TEST_F(GeneralPage, TheShareTextMessageBeingTypedHasADoneButton) {
  screen->didSelectRow(pathOf(OvSettingGeneralViewController::kRowShareText));
  auto* container = top();
  ASSERT_NE(container, nullptr);
  auto* share = qobject_cast<OvShareTextViewController*>(container->contentVC());
  ASSERT_NE(share, nullptr);
  stack->show();
  QApplication::setActiveWindow(stack.get());
  ASSERT_TRUE(stack->isActiveWindow());
  const auto& bar = container->navigationItem().rightActions;
  QPlainTextEdit* text = share->originalCell()->oTextView();

  // Off: the message is read-only.
  text->setFocus();
  EXPECT_TRUE(bar.isEmpty());
  share->oSwitch()->setFocus();

  share->oSwitch()->click();
  ASSERT_FALSE(text->isReadOnly());
  text->setFocus();
  ASSERT_TRUE(text->hasFocus());
  ASSERT_EQ(bar.size(), 1);
  EXPECT_EQ(bar.front()->text(), ui::Strings::ids("IDS_BTN_COMPLETE"));

  // Another window taking the activation and giving it back keeps the typing and its button.
  QWidget other;
  other.show();
  QApplication::setActiveWindow(&other);
  QApplication::setActiveWindow(stack.get());
  EXPECT_EQ(bar.size(), 1);

  bar.front()->trigger();
  EXPECT_FALSE(text->hasFocus());
  EXPECT_TRUE(bar.isEmpty());

  // Typing again brings it back; leaving for another control takes it away.
  text->setFocus();
  EXPECT_EQ(bar.size(), 1);
  share->oSwitch()->setFocus();
  EXPECT_TRUE(bar.isEmpty());
}

class ShareTextPage : public settingstest::ScreenTest {
 protected:
  std::vector<bool> checks() {
    std::vector<bool> on;
    for (int row = 0; row < screen->numberOfRows(0); ++row) on.push_back(screen->cellData({0, row}).toMap().value("on").toBool());
    EXPECT_EQ(screen->originalCell()->isOn(), on.back()) << "the message row's widget shows its row's state";
    // The message row shows its state as the list check image, on or off.
    const QPixmap shown = screen->originalCell()->oCheckIV()->pixmap();
    const QString image = on.back() ? QStringLiteral("list_check_2_off") : QStringLiteral("list_check_1_off");
    EXPECT_EQ(shown.toImage().convertToFormat(QImage::Format_ARGB32_Premultiplied),
              ui::ImageStore::named(image, {22, 22}, shown.isNull() ? 1.0 : shown.devicePixelRatio())
                  .toImage()
                  .convertToFormat(QImage::Format_ARGB32_Premultiplied))
        << image.toStdString();
    return on;
  }
  OvShareTextViewController* screen = root(new OvShareTextViewController);
};

TEST_F(ShareTextPage, FirstStartIsOffGreyAndTapsDoNothing) {
  EXPECT_FALSE(screen->oSwitch()->isChecked());
  EXPECT_EQ(checks(), (std::vector<bool>{true, true, true, true, true, true, true, false}));
  for (int row = 0; row < 7; ++row) EXPECT_FALSE(screen->isRowEnabled({0, row}));
  EXPECT_TRUE(screen->originalCell()->oTextView()->isReadOnly());
  EXPECT_TRUE(screen->originalCell()->oPlaceholderLbl()->isVisibleTo(screen->originalCell()));
  screen->didSelectRow({0, 3});
  screen->shareTextOriginalCellDidSelect(*screen->originalCell());
  EXPECT_EQ(checks(), (std::vector<bool>{true, true, true, true, true, true, true, false}));
  EXPECT_TRUE(onDisk(PreferenceManager::shareTextItemKey(3)).isNull());
  // The via line names the program, and no address while none is set.
  EXPECT_EQ(screen->dataSource().value(6),
            ui::Strings::formatIds("IDS_LBL_SHARETEXT_CELL_VIA", {ui::Strings::ids("CFBundleDisplayName"), QString()})
                .simplified());
  settingstest::ScopedEnv address("ORVALO_SHARE_URL", "https://maker.test/share");
  auto* withAddress = root(new settingsui::OvShareTextViewController);
  EXPECT_EQ(withAddress->dataSource().value(6),
            ui::Strings::formatIds("IDS_LBL_SHARETEXT_CELL_VIA",
                                   {ui::Strings::ids("CFBundleDisplayName"), "https://maker.test/share"}));
}

// The message is the list's eighth row: its widget lies over that row, under the seventh, moves
// with the list when it scrolls, and typing into it brings the row to the list's foot.
TEST_F(ShareTextPage, TheMessageIsTheListsLastRowAndTypingBringsItIntoView) {
  ASSERT_EQ(screen->numberOfRows(0), 8);
  EXPECT_EQ(screen->cellKind({0, 7}), "ShareTextOriginalCell");
  EXPECT_EQ(screen->cellKind({0, 6}), "SettingCheckCell");
  stack->resize(375, 330);
  stack->show();
  ui::settle();
  ui::SectionListView* view = screen->tableView()->view();
  const auto rowRect = [&](int row) { return view->visualRect(view->tableModel()->indexFor({0, row})); };
  EXPECT_EQ(rowRect(7).height(), ShareTextOriginalCell::kHeight);
  EXPECT_EQ(rowRect(7).top(), rowRect(6).bottom() + 1);
  EXPECT_EQ(screen->originalCell()->parentWidget(), view->viewport());
  EXPECT_EQ(screen->originalCell()->geometry(), rowRect(7));
  ASSERT_GT(rowRect(7).bottom(), view->viewport()->height()) << "the window is short enough to scroll";

  view->verticalScrollBar()->setValue(40);
  ui::settle();
  EXPECT_EQ(screen->originalCell()->geometry(), rowRect(7));

  view->verticalScrollBar()->setValue(0);
  screen->oSwitch()->click();
  QApplication::setActiveWindow(stack.get());
  screen->originalCell()->oTextView()->setFocus(Qt::MouseFocusReason);
  ui::settle();
  EXPECT_EQ(rowRect(7).bottom(), view->viewport()->height() - 1);
  EXPECT_EQ(screen->originalCell()->geometry(), rowRect(7));
}

// A press on the message row's title shows it pressed as the check rows above show theirs: the
// selection fill and the highlighted check image, gone at the release; nothing while switched off.
TEST_F(ShareTextPage, ThePressedMessageRowShowsTheHighlightedCheck) {
  stack->resize(375, 600);
  stack->show();
  ui::settle();
  ShareTextOriginalCell* cell = screen->originalCell();
  auto* title = cell->findChild<QWidget*>(QStringLiteral("oTitleRow"));
  ASSERT_NE(title, nullptr);
  const QPoint onTitle = title->geometry().center();
  const auto shows = [&](const char* image) {
    const QPixmap shown = cell->oCheckIV()->pixmap();
    return shown.toImage().convertToFormat(QImage::Format_ARGB32_Premultiplied) ==
           ui::ImageStore::named(QString::fromLatin1(image), {22, 22}, shown.devicePixelRatio())
               .toImage()
               .convertToFormat(QImage::Format_ARGB32_Premultiplied);
  };
  const auto fill = [&] { return title->grab().toImage().pixelColor(2, 2); };
  const auto mouse = [](QWidget* w, QEvent::Type type, QPoint at) {
    QMouseEvent event(type, QPointF(at), w->mapToGlobal(QPointF(at)), Qt::LeftButton,
                      type == QEvent::MouseButtonRelease ? Qt::NoButton : Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(w, &event);
  };
  struct Case {
    bool switchedOn;
    const char* pressedImage;
    bool filled;
  };
  for (const Case& c : {Case{false, "list_check_1_off", false}, Case{true, "list_check_1_on", true}}) {
    SCOPED_TRACE(c.switchedOn ? "on" : "off");
    if (c.switchedOn) screen->oSwitch()->click();
    ui::settle();
    mouse(cell, QEvent::MouseButtonPress, onTitle);
    EXPECT_TRUE(shows(c.pressedImage));
    EXPECT_EQ(fill() == ui::Appearance::selectedRowFill(), c.filled);
    mouse(cell, QEvent::MouseButtonRelease, onTitle);
    EXPECT_FALSE(cell->isPressed());
    EXPECT_NE(fill(), ui::Appearance::selectedRowFill());
  }
  // Released on: item 7 flipped on, its image the plain "on" one.
  EXPECT_TRUE(shows("list_check_2_off"));
}

TEST_F(ShareTextPage, SwitchedOnTapsFlipTheirItemAndTheMessageIsKeptOnEveryEdit) {
  screen->oSwitch()->click();
  EXPECT_TRUE(onDisk(PreferenceManager::kPrefKeyShareTextEnabled).toBool());
  EXPECT_TRUE(screen->isRowEnabled({0, 0}));
  EXPECT_FALSE(screen->originalCell()->oTextView()->isReadOnly());

  screen->didSelectRow({0, 3});
  EXPECT_FALSE(onDisk("dPrefKeyShareTextItemEnabled_3").toBool(true));
  screen->shareTextOriginalCellDidSelect(*screen->originalCell());
  EXPECT_TRUE(onDisk("dPrefKeyShareTextItemEnabled_7").toBool());
  EXPECT_EQ(checks(), (std::vector<bool>{true, true, true, false, true, true, true, true}));

  // Typed: stored at each keystroke, the placeholder gone; emptied: back.
  QPlainTextEdit* text = screen->originalCell()->oTextView();
  text->setFocus();
  text->insertPlainText(QStringLiteral("L"));
  EXPECT_EQ(onDisk(PreferenceManager::kPrefKeyShareTextOriginalMessage).stringValue(), "L");
  text->insertPlainText(QStringLiteral("ate night ♪"));
  EXPECT_EQ(onDisk(PreferenceManager::kPrefKeyShareTextOriginalMessage).stringValue(), "Late night ♪");
  EXPECT_FALSE(screen->originalCell()->oPlaceholderLbl()->isVisibleTo(screen->originalCell()));
  text->clear();
  EXPECT_TRUE(screen->originalCell()->oPlaceholderLbl()->isVisibleTo(screen->originalCell()));

  // Off again: the checks stay as stored, the message is read-only.
  screen->oSwitch()->click();
  EXPECT_EQ(checks(), (std::vector<bool>{true, true, true, false, true, true, true, true}));
  EXPECT_TRUE(screen->originalCell()->oTextView()->isReadOnly());

  // A new page shows what was stored.
  PreferenceManager::sharedManager().setShareTextOriginalMessage("kept");
  OvShareTextViewController reopened;
  EXPECT_EQ(reopened.originalCell()->oTextView()->toPlainText(), "kept");
  EXPECT_FALSE(reopened.originalCell()->oPlaceholderLbl()->isVisibleTo(reopened.originalCell()));
}

}  // namespace
