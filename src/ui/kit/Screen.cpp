/*
 * Drives a screen's appearance state and passes each change down to the child screens it shows. A
 * container calls begin, changes what is shown, then calls end, which picks the hook from the
 * state begin left.
 */
#include "ui/kit/Screen.h"

#include "ui/kit/NavStack.h"
#include "ui/kit/ScreenTrace.h"

namespace ui {

Q_LOGGING_CATEGORY(screenTrace, "orvalo.screens", QtInfoMsg)

Screen::Screen(QWidget* parent) : QWidget(parent) {
  // Opaque: a pushed or presented screen hides what is under it.
  setAutoFillBackground(true);
}

NavStack* Screen::navStack() const {
  for (QObject* p = parent(); p; p = p->parent())
    if (auto* stack = qobject_cast<NavStack*>(p)) return stack;
  return nullptr;
}

void Screen::navigationItemChanged() {
  if (NavStack* stack = navStack()) stack->updateBar();
}

void Screen::beginAppearanceTransition(bool appearing, bool animated) {
  // Turning back midway is allowed: begin(false) while Appearing goes to Disappearing, so
  // didAppear is skipped and the next end runs didDisappear.
  if (appearing == isVisibleScreen()) return;
  appearance_ = appearing ? Appearance::Appearing : Appearance::Disappearing;
  transitionAnimated_ = animated;
  if (appearing)
    willAppear(animated);
  else
    willDisappear(animated);
  for (Screen* child : visibleChildScreens())
    if (child) child->beginAppearanceTransition(appearing, animated);
}

void Screen::endAppearanceTransition() {
  if (appearance_ == Appearance::Appeared || appearance_ == Appearance::Disappeared) return;
  const bool appearing = appearance_ == Appearance::Appearing;
  appearance_ = appearing ? Appearance::Appeared : Appearance::Disappeared;
  // Children finish before their parent's did hook, whereas in begin the parent's will hook comes
  // first.
  for (Screen* child : visibleChildScreens())
    if (child) child->endAppearanceTransition();
  if (appearing) {
    qCDebug(screenTrace).noquote() << "appeared" << metaObject()->className();
    didAppear(transitionAnimated_);
  } else {
    didDisappear(transitionAnimated_);
  }
}

}  // namespace ui
