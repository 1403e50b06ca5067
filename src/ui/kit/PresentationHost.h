// Full-window modal presentation: the window's content (the root screen) with a stack of
// presented screens over it, each covering the whole host and sliding up from the bottom.
// A presented screen can present again; dismiss removes the topmost and deletes it later.
#pragma once

#include <functional>
#include <vector>

#include "ui/kit/Screen.h"

namespace ui {

class PresentationHost : public Screen {
  Q_OBJECT
 public:
  static constexpr int kTransitionMs = 280;

  explicit PresentationHost(QWidget* parent = nullptr);

  // The content under every presentation; the host takes it.
  void setRoot(Screen* root);
  Screen* root() const { return root_; }

  void present(Screen* screen, bool animated = true, std::function<void()> completion = {});
  // Dismisses the topmost presented screen; nothing when none is presented.
  void dismiss(bool animated = true, std::function<void()> completion = {});

  std::vector<Screen*> presented() const { return presented_; }
  // The topmost presented screen, else the root.
  Screen* topScreen() const;

 signals:
  // The root was set or a screen was presented or dismissed.
  void screensChanged();

 protected:
  void resizeEvent(QResizeEvent* event) override;
  std::vector<Screen*> visibleChildScreens() const override;

 private:
  Screen* root_ = nullptr;
  std::vector<Screen*> presented_;
};

}  // namespace ui
