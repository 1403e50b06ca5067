// A screen of the window (one view controller of the phone design): a QWidget with the
// appearance hooks that the containers (NavStack, PresentationHost) call, since
// Qt has none, and the navigation item its NavStack shows in the bar.
#pragma once

#include <QList>
#include <QPointer>
#include <QString>
#include <QWidget>
#include <vector>

class QAction;

namespace ui {

class NavStack;

struct NavigationItem {
  QString title;
  QString backTitle;                // the back button's text on the screen pushed above
  QList<QAction*> leftActions;      // replace the back button when set
  QList<QAction*> rightActions;
  QPointer<QWidget> titleView;      // shown in place of the title text when set
  // Pushed above the root of a stack whose bar is hidden, the screen still gets the bar: its
  // back button is the only way back with the mouse.
  bool barWhenPushed = false;
};

class Screen : public QWidget {
  Q_OBJECT
 public:
  enum class Appearance { Disappeared, Appearing, Appeared, Disappearing };

  explicit Screen(QWidget* parent = nullptr);

  NavigationItem& navigationItem() { return navigationItem_; }
  const NavigationItem& navigationItem() const { return navigationItem_; }
  // Tells the stack holding this screen that its navigation item changed.
  void navigationItemChanged();

  // The stack that holds this screen, if any.
  NavStack* navStack() const;

  Appearance appearance() const { return appearance_; }
  // Between the start of its appearance and the start of its disappearance.
  bool isVisibleScreen() const {
    return appearance_ == Appearance::Appearing || appearance_ == Appearance::Appeared;
  }

  // Containers call these around a change of what is shown; each calls the matching hook and
  // passes the transition on to the screens this one shows (visibleChildScreens). A begin
  // that would not change the state (appearing while appeared) does nothing.
  void beginAppearanceTransition(bool appearing, bool animated);
  void endAppearanceTransition();

 protected:
  virtual void willAppear(bool animated) {}
  virtual void didAppear(bool animated) {}
  virtual void willDisappear(bool animated) {}
  virtual void didDisappear(bool animated) {}
  // The screens shown inside this one, which appear and disappear with it.
  virtual std::vector<Screen*> visibleChildScreens() const { return {}; }

 private:
  NavigationItem navigationItem_;
  Appearance appearance_ = Appearance::Disappeared;
  bool transitionAnimated_ = false;
};

}  // namespace ui
