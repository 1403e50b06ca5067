/*
 * Checks that a page stack shows one page at a time, keeps its hidden pages at its own size,
 * carries focus along on a page change and asks for enough room for its pages. Each test builds a
 * stack of plain widgets and reads back visibility, geometry or focus. Pages made by pageWithField
 * start with a widget that refuses focus, so landing on the field shows that it was passed over.
 */
#include <gtest/gtest.h>

#include <QApplication>
#include <QLineEdit>
#include <QPointer>
#include <QVBoxLayout>

#include "UiTestSupport.h"
#include "ui/kit/PageStack.h"

namespace {

// A page with a field that takes focus by tab, below a label that does not.
QWidget* pageWithField(QLineEdit** field) {
  auto* page = new QWidget;
  auto* layout = new QVBoxLayout(page);
  // A plain QWidget has no focus policy, so a search for the first child to focus has to go past
  // it.
  layout->addWidget(new QWidget(page));
  *field = new QLineEdit(page);
  layout->addWidget(*field);
  return page;
}

}  // namespace

TEST(PageStack, OnePageShowsAtTheStacksSizeAndTheOthersFollowItsSize) {
  QWidget window;
  auto* stack = new ui::PageStack(&window);
  stack->resize(300, 400);
  QWidget *first = new QWidget, *second = new QWidget;
  stack->addWidget(first);
  stack->addWidget(second);
  stack->setCurrentWidget(first);
  window.show();
  EXPECT_TRUE(first->isVisible());
  EXPECT_FALSE(second->isVisible());
  stack->resize(500, 200);
  EXPECT_EQ(first->geometry(), QRect(0, 0, 500, 200));
  EXPECT_EQ(second->geometry(), QRect(0, 0, 500, 200)) << "a hidden page is ready at the new size";
  stack->setCurrentWidget(second);
  EXPECT_FALSE(first->isVisible());
  EXPECT_TRUE(second->isVisible());
  EXPECT_EQ(stack->currentWidget(), second);

  // The first page is still in the stack here, so a null current page shows that no other page
  // steps in.
  stack->removeWidget(second);
  EXPECT_TRUE(second->isHidden()) << "a page taken out no longer shows";
  EXPECT_EQ(stack->indexOf(second), -1);
  EXPECT_EQ(stack->currentWidget(), nullptr);
  // Only this page is left in the stack, so its deletion alone must bring the count from 1 to 0.
  delete first;
  EXPECT_EQ(stack->count(), 0) << "a deleted page leaves the stack";
  delete second;
}

TEST(PageStack, FocusOnTheOldPageMovesIntoTheNewOne) {
  QWidget window;
  auto* layout = new QVBoxLayout(&window);
  auto* outside = new QLineEdit(&window);
  auto* stack = new ui::PageStack(&window);
  layout->addWidget(outside);
  layout->addWidget(stack);
  QLineEdit *oldField = nullptr, *newField = nullptr, *thirdField = nullptr;
  QWidget* oldPage = pageWithField(&oldField);
  QWidget* newPage = pageWithField(&newField);
  QWidget* thirdPage = pageWithField(&thirdField);
  for (QWidget* page : {oldPage, newPage, thirdPage}) stack->addWidget(page);
  stack->setCurrentWidget(oldPage);
  window.show();
  QApplication::setActiveWindow(&window);

  oldField->setFocus();
  ASSERT_EQ(window.focusWidget(), oldField);
  stack->setCurrentWidget(newPage);
  EXPECT_EQ(window.focusWidget(), newField) << "the new page's first field";

  // Focus outside the pages stays where it is.
  outside->setFocus();
  stack->setCurrentWidget(thirdPage);
  EXPECT_EQ(window.focusWidget(), outside);
}

TEST(PageStack, ItsLeastSizeHoldsEveryPage) {
  ui::PageStack stack;
  auto* small = new QWidget;
  small->setMinimumSize(100, 50);
  auto* tall = new QWidget;
  tall->setMinimumSize(80, 300);
  stack.addWidget(small);
  stack.addWidget(tall);
  // Each dimension takes its own maximum: the width 100 comes from one page, the height 300 from
  // the other.
  EXPECT_EQ(stack.minimumSizeHint(), QSize(100, 300));
}
