// The window's keys while a dialog is open over it: Escape, Alt+Left and Alt+1..3 answer or are
// held by the dialog and never move the screens beneath it; once it is answered they navigate
// again. Keys go through Qt's shortcut matching (QTest), as the window system's do.
#include <gtest/gtest.h>

#include <QApplication>
#include <QPointer>
#include <QTest>
#include <memory>
#include <vector>

#include "app/ContentsViewController.h"
#include "app/MainWindow.h"
#include "shell/frame/TopTabViewController.h"
#include "ui/dialogs/AlertView.h"
#include "ui/dialogs/OKCancelDialogView.h"
#include "ui/kit/PresentationHost.h"
#include "ui/kit/Settle.h"

namespace {

class WindowDialogKeys : public ::testing::Test {
 protected:
  void SetUp() override {
    window_ = std::make_unique<MainWindow>(false);
    window_->show();
    window_->activateWindow();
    QApplication::setActiveWindow(window_.get());
    ui::settle();
  }
  void TearDown() override {
    window_.reset();
    ui::settle();
  }
  void type(Qt::Key key, Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
    QWidget* target = QApplication::focusWidget() ? QApplication::focusWidget() : window_.get();
    QTest::keyClick(target, key, modifiers);
    ui::settle();
  }
  shell::TopTabViewController* tabs() const { return window_->tabs(); }

  std::unique_ptr<MainWindow> window_;
};

}  // namespace

TEST_F(WindowDialogKeys, NavigationKeysStayWithAnOpenDialog) {
  std::vector<int64_t> answers;
  const int64_t tabBefore = tabs()->selectedTabType();
  QPointer<DialogBaseView> dialog = OKCancelDialogView::showWithTitle(
      "Remove the song?", "", "OK", "Cancel", [&answers](DialogBaseView&, int64_t index) { answers.push_back(index); });
  ui::settle();
  ASSERT_TRUE(dialog && dialog->isVisible());

  for (Qt::Key tab : {Qt::Key_1, Qt::Key_2, Qt::Key_3}) type(tab, Qt::AltModifier);
  type(Qt::Key_Left, Qt::AltModifier);
  EXPECT_EQ(tabs()->selectedTabType(), tabBefore) << "a tab key went through the dialog";
  EXPECT_TRUE(answers.empty());
  ASSERT_TRUE(dialog && !dialog->isDisimised());

  type(Qt::Key_Escape);
  EXPECT_EQ(answers, std::vector<int64_t>{0});
  EXPECT_TRUE(!dialog || dialog->isDisimised());

  // Answered, the keys are the window's again.
  type(Qt::Key_3, Qt::AltModifier);
  EXPECT_NE(tabs()->selectedTabType(), tabBefore);
}

TEST_F(WindowDialogKeys, EscapeClosesTheAlertNotThePresentationUnderIt) {
  tabs()->showSettingViewCompletion({});
  ui::settle();
  ASSERT_EQ(window_->host()->presented().size(), 1u);
  std::vector<int64_t> answers;
  auto alert = std::make_shared<BlocksAlertView>(
      "", "Cannot play the song", [&answers](AlertView&, int64_t index) { answers.push_back(index); }, "OK",
      QStringList{});
  alert->showInViewController(window_->rootViewController());
  ui::settle();

  type(Qt::Key_Escape);
  EXPECT_EQ(answers, std::vector<int64_t>{0});
  EXPECT_FALSE(alert->isShown());
  EXPECT_EQ(window_->host()->presented().size(), 1u) << "Escape went past the alert";

  type(Qt::Key_Escape);
  EXPECT_TRUE(window_->host()->presented().empty());
}
