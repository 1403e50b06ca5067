// The wireless transmitter's sound-quality screen: one check image per quality, the stored one
// checked (its words in blue, the others' grey) on each appearance, a click on a row's words or an
// arrow key choosing it and storing the choice, and the screen offered only while a transmitter is
// attached.
#include <gtest/gtest.h>

#include <QApplication>
#include <QMouseEvent>
#include <QAbstractButton>
#include <QImage>
#include <QKeyEvent>
#include <QPainter>
#include <QLabel>

#include "engine/output/OvLHDC.h"
#include "playback/control/ControllerTestSupport.h"
#include "settings/ui/SettingsScreens.h"
#include "settings/ui/external/OvSettingExternalDeviceDetailViewController.h"
#include "shell/content/ViewTypeFactory.h"
#include "shell/list/OvTableViewController.h"
#include "ui/kit/Settle.h"
#include "ui/stores/ImageStore.h"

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
  // The chosen rows, read from what each row shows: the on check image with its words in
  // (0, 122, 255), or the off one with its words in gray 146. A row showing anything else fails.
  static std::vector<int> marked(const OvSettingExternalDeviceDetailViewController& screen) {
    std::vector<int> rows;
    const char* names[3] = {"oHighQualityBtn", "oBalanceBtn", "oStabilityBtn"};
    const char* labels[3] = {"oHighQualityLbl", "oBalanceLbl", "oStabilityLbl"};
    for (int row = 0; row < 3; ++row) {
      auto* check = screen.findChild<QAbstractButton*>(QString::fromLatin1(names[row]));
      auto* label = screen.findChild<QLabel*>(QString::fromLatin1(labels[row]));
      if (!check || !label) {
        ADD_FAILURE() << "row " << row << " has no check image or no words";
        continue;
      }
      // What the check paints, on nothing, against each image alone.
      QImage shown(check->size(), QImage::Format_ARGB32_Premultiplied);
      shown.fill(Qt::transparent);
      check->render(&shown, {}, {}, QWidget::DrawChildren);
      auto image = [&](const char* name) {
        QImage alone = shown;
        alone.fill(Qt::transparent);
        QPainter(&alone).drawPixmap(0, 0, ui::ImageStore::named(QString::fromLatin1(name), check->size()));
        return alone;
      };
      const QColor words = label->palette().color(QPalette::WindowText);
      if (shown == image("list_check_2_off") && words == QColor(0, 122, 255))
        rows.push_back(row);
      else
        EXPECT_TRUE(shown == image("list_check_1_off") && words == QColor(146, 146, 146)) << row;
    }
    EXPECT_EQ(screen.chosenRow(), rows.size() == 1 ? std::optional<int>(rows[0]) : std::nullopt);
    return rows;
  }
  // A left click on a row's words, as the window system delivers it.
  static void clickWords(const OvSettingExternalDeviceDetailViewController& screen, const char* labelName) {
    auto* label = screen.findChild<QLabel*>(QString::fromLatin1(labelName));
    ASSERT_NE(label, nullptr) << labelName;
    const QPoint at(label->sizeHint().width() - 10, label->height() / 2);
    for (QEvent::Type type : {QEvent::MouseButtonPress, QEvent::MouseButtonRelease}) {
      QMouseEvent event(type, QPointF(at), QPointF(label->mapToGlobal(at)), Qt::LeftButton,
                        type == QEvent::MouseButtonPress ? Qt::LeftButton : Qt::NoButton, Qt::NoModifier);
      QApplication::sendEvent(label, &event);
    }
  }
  controltest::Controller controller;
};

TEST_F(LhdcQualityScreen, FreshInstallMarksHighQualityAndATapIsStoredAndShownNextTime) {
  OvSettingExternalDeviceDetailViewController screen;
  show(screen);
  EXPECT_EQ(marked(screen), std::vector<int>{0}) << "nothing stored reads as high quality";
  // Each row's words, clicked, mark that row alone and store its quality.
  const char* const labels[3] = {"oHighQualityLbl", "oBalanceLbl", "oStabilityLbl"};
  for (const int row : {2, 0, 1}) {
    clickWords(screen, labels[row]);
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
