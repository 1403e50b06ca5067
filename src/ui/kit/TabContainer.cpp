/*
 * Keeps the button group's ids, the stacks and the pages in step, so that one tab index finds all
 * three. Tabs are only appended, so an index stays valid once given. Clicks reach tapTab(), which
 * handles those that select nothing new and passes the rest to setCurrentIndex(); that switches
 * the page between the begin and end calls of both stacks' appearance transitions.
 */
#include "ui/kit/TabContainer.h"

#include <QHBoxLayout>
#include <QToolButton>
#include <QVBoxLayout>

#include "ui/kit/FocusRing.h"

namespace ui {

TabContainer::TabContainer(QWidget* parent) : Screen(parent) {
  setObjectName(QStringLiteral("TabContainer"));
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(0);
  auto* row = new QWidget(this);
  row->setObjectName(QStringLiteral("oTabBar"));
  auto* rowLayout = new QHBoxLayout(row);
  rowLayout->setContentsMargins(4, 2, 4, 2);
  tabRow_ = new QHBoxLayout;
  quickRow_ = new QHBoxLayout;
  rowLayout->addLayout(tabRow_, 1);
  rowLayout->addLayout(quickRow_);
  pages_ = new QStackedWidget(this);
  layout->addWidget(row);
  layout->addWidget(pages_, 1);
  buttons_.setExclusive(true);
  // idClicked comes from clicks, not from setChecked(), so setCurrentIndex() can check a button
  // without coming back through tapTab().
  connect(&buttons_, &QButtonGroup::idClicked, this, &TabContainer::tapTab);
}

int TabContainer::addTab(const QString& title, NavStack* stack) {
  const int index = count();
  auto* button = new QToolButton(this);
  button->setObjectName(QStringLiteral("oTabBtn%1").arg(index));
  button->setText(title);
  button->setCheckable(true);
  button->setAutoRaise(true);
  button->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
  buttons_.addButton(button, index);
  tabRow_->addWidget(button);
  stacks_.push_back(stack);
  pages_->addWidget(stack);
  // Runs after the stack and its page are stored, since setCurrentIndex() ignores an index that is
  // not below count().
  if (current_ < 0) setCurrentIndex(0);
  return index;
}

void TabContainer::addQuickButton(QWidget* button) { quickRow_->addWidget(button); }

NavStack* TabContainer::stack(int index) const {
  return index >= 0 && index < count() ? stacks_[index] : nullptr;
}

QToolButton* TabContainer::tabButton(int index) const {
  return qobject_cast<QToolButton*>(buttons_.button(index));
}

std::vector<Screen*> TabContainer::visibleChildScreens() const {
  if (NavStack* s = currentStack()) return {s};
  return {};
}

void TabContainer::tapTab(int index) {
  if (dimmed_ || index < 0 || index >= count()) {
    // An inert tab keeps the selection where it was.
    if (QToolButton* b = tabButton(current_)) b->setChecked(true);
    return;
  }
  if (index == current_) {
    emit tabReselected(index);
    return;
  }
  setCurrentIndex(index, false);
}

void TabContainer::setCurrentIndex(int index, bool animated) {
  if (index < 0 || index >= count() || index == current_) return;
  NavStack* outgoing = currentStack();
  NavStack* incoming = stacks_[index];
  // Read once, so that each begin call below gets its matching end call even if visibility changes
  // in between.
  const bool shown = isVisibleScreen();
  if (shown && outgoing) outgoing->beginAppearanceTransition(false, animated);
  if (shown) incoming->beginAppearanceTransition(true, animated);
  // Set before the page switch, so code that runs during the switch already gets the incoming
  // stack from currentStack().
  current_ = index;
  pages_->setCurrentWidget(incoming);
  if (QToolButton* b = tabButton(index)) b->setChecked(true);
  if (shown && outgoing) outgoing->endAppearanceTransition();
  if (shown) incoming->endAppearanceTransition();
  FocusRing::focusContentLater(incoming);
  // Sent last, when the index, page and checked button already agree.
  emit currentChanged(index);
}

void TabContainer::setTabsDimmed(bool dimmed) {
  dimmed_ = dimmed;
  for (int i = 0; i < count(); ++i) tabButton(i)->setEnabled(!dimmed);
}

}  // namespace ui

