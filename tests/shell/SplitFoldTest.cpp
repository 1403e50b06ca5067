// The wide layout's two columns fold to the first when the window narrows and come back when it
// widens: folded, the first column takes the whole width and a screen in it no longer finds a
// split to open its next screen beside it.
#include <gtest/gtest.h>

#include "shell/FormFactor.h"
#include "shell/frame/SplitViewController.h"
#include "ui/kit/NavStack.h"
#include "ui/kit/Screen.h"
#include "ui/kit/Settle.h"

namespace {

class SplitFold : public ::testing::Test {
 protected:
  void SetUp() override { shell::setPad(true); }
  void TearDown() override { shell::setPad(false); }
};

TEST_F(SplitFold, NarrowingFoldsToTheFirstColumnAndWideningShowsBoth) {
  auto* listScreen = new ui::Screen;
  auto* detailScreen = new ui::Screen;
  shell::SplitViewController split(new ui::NavStack(listScreen), new ui::NavStack(detailScreen));
  split.resize(1000, 600);
  split.show();
  ui::settle();
  ASSERT_TRUE(split.secondary()->isVisible());
  EXPECT_EQ(shell::SplitViewController::showingTwoColumnsAround(listScreen), &split);

  shell::setPad(false);
  ui::settle();
  EXPECT_TRUE(split.isFolded());
  EXPECT_FALSE(split.secondary()->isVisible());
  EXPECT_EQ(split.primary()->width(), split.width());
  EXPECT_EQ(shell::SplitViewController::showingTwoColumnsAround(listScreen), nullptr);
  EXPECT_EQ(shell::SplitViewController::showingTwoColumnsAround(detailScreen), nullptr);
  // A detail chosen meanwhile waits, hidden, for the wide window.
  auto* chosen = new ui::Screen;
  split.setSecondary(new ui::NavStack(chosen));
  ui::settle();
  EXPECT_FALSE(split.secondary()->isVisible());
  EXPECT_EQ(split.primary()->width(), split.width());

  shell::setPad(true);
  ui::settle();
  EXPECT_FALSE(split.isFolded());
  EXPECT_TRUE(split.secondary()->isVisible());
  EXPECT_TRUE(chosen->isVisible());
  EXPECT_NEAR(double(split.primary()->width()) / split.width(), 0.4, 0.02);
}

}  // namespace
