// A stack owns every screen it holds, also those set in one go below the top that were never
// shown: they go with the stack (a screen left alive keeps answering notifications).
#include <gtest/gtest.h>

#include <QPointer>

#include "UiTestSupport.h"
#include "ui/kit/NavStack.h"

TEST(NavStackOwnership, ScreensSetBelowTheTopGoWithTheStack) {
  QPointer<ui::Screen> root = new ui::Screen;
  QPointer<ui::Screen> middle = new ui::Screen;
  QPointer<ui::Screen> top = new ui::Screen;
  {
    ui::NavStack stack(root);
    stack.show();
    stack.setStack({root, middle, top}, false);
    uitest::drain();
    ASSERT_TRUE(middle) << "held by the stack meanwhile";
    EXPECT_FALSE(middle->isVisible());
    EXPECT_NE(middle->parent(), nullptr);
  }
  uitest::drain();
  EXPECT_TRUE(root.isNull());
  EXPECT_TRUE(middle.isNull());
  EXPECT_TRUE(top.isNull());
}

TEST(NavStackOwnership, ASetScreenShowsWhenPoppedTo) {
  ui::NavStack stack(new ui::Screen);
  stack.show();
  auto* middle = new ui::Screen;
  stack.setStack({stack.topScreen(), middle, new ui::Screen}, false);
  stack.pop(false);
  uitest::drain();
  EXPECT_EQ(stack.topScreen(), middle);
  EXPECT_TRUE(middle->isVisible());
}
