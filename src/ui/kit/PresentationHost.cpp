/*
 * Keeps a root screen with a stack of screens over it, and pairs the appearance calls of the
 * screen that leaves with those of the one that comes. present and dismiss begin both transitions
 * at once; their finish callback, run after the slide or directly when not animated, ends them.
 * Hooks run here only while the host itself is shown; otherwise the topmost screen gets them with
 * the host's own transition, through visibleChildScreens.
 */
#include "ui/kit/PresentationHost.h"

#include <QPointer>
#include <QResizeEvent>

#include "ui/kit/Anim.h"

namespace ui {

PresentationHost::PresentationHost(QWidget* parent) : Screen(parent) {
  setObjectName(QStringLiteral("PresentationHost"));
}

void PresentationHost::setRoot(Screen* root) {
  if (root_ == root) return;
  if (root_) {
    // A covered root is not the screen in view, so replacing it then runs no hooks.
    if (isVisibleScreen() && presented_.empty()) {
      root_->beginAppearanceTransition(false, false);
      root_->endAppearanceTransition();
    }
    root_->deleteLater();
  }
  root_ = root;
  emit screensChanged();
  if (!root_) return;
  root_->setParent(this);
  root_->setGeometry(rect());
  // A new child goes on top of its siblings, which would put the root over the presented screens.
  root_->lower();
  root_->show();
  if (isVisibleScreen() && presented_.empty()) {
    root_->beginAppearanceTransition(true, false);
    root_->endAppearanceTransition();
  }
}

Screen* PresentationHost::topScreen() const {
  return presented_.empty() ? root_ : presented_.back();
}

std::vector<Screen*> PresentationHost::visibleChildScreens() const {
  if (Screen* top = topScreen()) return {top};
  return {};
}

void PresentationHost::present(Screen* screen, bool animated, std::function<void()> completion) {
  if (!screen) return;
  Screen* covered = topScreen();
  presented_.push_back(screen);
  screen->setParent(this);
  screen->setGeometry(rect());
  screen->raise();
  screen->show();
  emit screensChanged();
  // Read once and kept for finish, so the end calls match the begin calls.
  const bool shown = isVisibleScreen();
  if (shown) {
    if (covered) covered->beginAppearanceTransition(false, animated);
    screen->beginAppearanceTransition(true, animated);
  }
  // Either screen may be deleted during the slide; the guarded pointers then turn null.
  QPointer<Screen> out(covered), in(screen);
  auto finish = [out, in, shown, completion](bool) {
    if (shown) {
      if (out) out->endAppearanceTransition();
      if (in) in->endAppearanceTransition();
    }
    if (completion) completion();
  };
  if (!animated) {
    finish(true);
    return;
  }
  Anim::run(
      screen, kTransitionMs, height(), 0,
      [in](const QVariant& y) {
        if (in) in->move(0, y.toInt());
      },
      finish, QEasingCurve::OutCubic);
}

void PresentationHost::dismiss(bool animated, std::function<void()> completion) {
  if (presented_.empty()) {
    if (completion) completion();
    return;
  }
  Screen* leaving = presented_.back();
  presented_.pop_back();
  emit screensChanged();
  // Taken after the pop: with A and B presented, dismissing B uncovers A, and dismissing A
  // uncovers the root.
  Screen* uncovered = topScreen();
  const bool shown = isVisibleScreen();
  if (shown) {
    leaving->beginAppearanceTransition(false, animated);
    if (uncovered) uncovered->beginAppearanceTransition(true, animated);
  }
  QPointer<Screen> out(leaving), in(uncovered);
  auto finish = [out, in, shown, completion](bool) {
    if (shown) {
      if (out) out->endAppearanceTransition();
      if (in) in->endAppearanceTransition();
    }
    if (out) {
      out->hide();
      out->deleteLater();
    }
    if (completion) completion();
  };
  Anim::stopAll(leaving);
  if (!animated) {
    finish(true);
    return;
  }
  // Starts at the screen's present y, so one at 200 in a host 600 high slides from 200 to 600.
  Anim::run(
      this, kTransitionMs, leaving->y(), height(),
      [out](const QVariant& y) {
        if (out) out->move(0, y.toInt());
      },
      finish, QEasingCurve::InCubic);
}

void PresentationHost::resizeEvent(QResizeEvent* event) {
  Screen::resizeEvent(event);
  if (root_) root_->setGeometry(rect());
  for (Screen* s : presented_) s->setGeometry(rect());
}

}  // namespace ui
