// A navigation stack: a bar (back button, title, left and right items of the top screen)
// over a stack of pages, one screen each. Push adds and shows a screen, pop removes the top one and
// deletes it later. The stack is itself a Screen: while it is shown, its changes run the
// appearance hooks of the screens that come and go.
#pragma once

#include <functional>
#include <vector>

#include "ui/kit/Screen.h"

class QAction;
class QLabel;
class QHBoxLayout;
class QToolButton;

namespace ui {

class PageStack;

class NavStack : public Screen {
  Q_OBJECT
 public:
  // Length of the push and pop transitions.
  static constexpr int kTransitionMs = 280;
  // The bar's height.
  static constexpr int kBarHeight = 44;

  // Shows `action` in the bar as an image button `side` px square that the image fills (the
  // highlighted one while the pointer is over it or it is pressed, when given), its text the
  // button's tooltip and accessible name rather than words on it.
  static void setImage(QAction* action, const QString& image, int side, const QString& highlightedImage = {});

  explicit NavStack(Screen* root = nullptr, QWidget* parent = nullptr);

  void push(Screen* screen, bool animated = true);
  // Pops the top screen (never the root); returns it (deleted later), or nullptr.
  Screen* pop(bool animated = true);
  void popToRoot(bool animated = true);
  // Replaces every screen; the ones left out are deleted later.
  void setStack(std::vector<Screen*> screens, bool animated = false);
  // Takes the screens above the first `keep` out, without deleting them: they leave unparented
  // and hidden, for another stack to show.
  std::vector<Screen*> takeAbove(size_t keep);

  Screen* topScreen() const;
  std::vector<Screen*> screens() const { return screens_; }
  size_t count() const { return screens_.size(); }

  void setBarHidden(bool hidden);
  bool isBarHidden() const;
  // A stack that covers the screen it was reached from: at its root too, the bar shows a back
  // button, which calls `back` (titled `title`; "Back" without one). None: the root has no back.
  void setRootBack(std::function<void()> back, const QString& title = QString());
  QWidget* bar() const { return bar_; }

  // Refreshes the bar from the top screen's navigation item.
  void updateBar();

 signals:
  void stackChanged();

 protected:
  std::vector<Screen*> visibleChildScreens() const override;

 private:
  // Shows `incoming` in place of `outgoing`, running the hooks when the stack is shown.
  void transition(Screen* outgoing, Screen* incoming, bool animated,
                  std::function<void()> afterwards);

  QWidget* bar_;
  QToolButton* backButton_;
  // The pixel ratio and icon theme the back button's icon was made for.
  qreal backIconRatio_ = 0;
  QString backIconTheme_;
  QLabel* titleLabel_;
  QHBoxLayout* leftHolder_;
  QHBoxLayout* rightHolder_;
  QWidget* titleHolder_;
  PageStack* pages_;
  std::vector<Screen*> screens_;
  bool barHidden_ = false;
  std::function<void()> rootBack_;
  QString rootBackTitle_;
};

}  // namespace ui
