// The navigation stacks of the frame. RotateNavigationController is the stack used for every
// tab, covering stack and modal screen; TabContentsNavigationController is a tab's stack (its
// tag the tab type), which carries four requests of the screens inside it to the tab container.
#pragma once

#include <cstdint>

#include "ui/kit/NavStack.h"

namespace shell {

class RotateNavigationController : public ui::NavStack {
  Q_OBJECT
 public:
  explicit RotateNavigationController(ui::Screen* root = nullptr, QWidget* parent = nullptr)
      : ui::NavStack(root, parent) {
    setObjectName(QStringLiteral("RotateNavigationController"));
  }
};

class TabContentsNavigationController;

class TabContentsNavigationControllerDelegate {
 public:
  virtual ~TabContentsNavigationControllerDelegate() = default;
  virtual void tabContentsNavigationControllerShowSettings(TabContentsNavigationController& nc) {}
  virtual void tabContentsNavigationControllerDidSelectDeviceType(TabContentsNavigationController& nc,
                                                                 int64_t deviceType) {}
  virtual void tabContentsNavigationControllerShowMusicView(TabContentsNavigationController& nc) {}
  virtual void tabContentsNavigationControllerShowEditTabView(TabContentsNavigationController& nc) {}
};

class TabContentsNavigationController : public RotateNavigationController {
  Q_OBJECT
 public:
  explicit TabContentsNavigationController(ui::Screen* root = nullptr, QWidget* parent = nullptr)
      : RotateNavigationController(root, parent) {
    setObjectName(QStringLiteral("TabContentsNavigationController"));
  }

  int64_t tag() const { return tag_; }
  void setTag(int64_t tag) { tag_ = tag; }
  TabContentsNavigationControllerDelegate* delegate() const { return delegate_; }
  void setDelegate(TabContentsNavigationControllerDelegate* delegate) { delegate_ = delegate; }

  void showSetting() {
    if (delegate_) delegate_->tabContentsNavigationControllerShowSettings(*this);
  }
  void setDeviceType(int64_t deviceType) {
    if (delegate_) delegate_->tabContentsNavigationControllerDidSelectDeviceType(*this, deviceType);
  }
  void showMusicView() {
    if (delegate_) delegate_->tabContentsNavigationControllerShowMusicView(*this);
  }
  void showEditTabView() {
    if (delegate_) delegate_->tabContentsNavigationControllerShowEditTabView(*this);
  }

 private:
  int64_t tag_ = 0;
  TabContentsNavigationControllerDelegate* delegate_ = nullptr;
};

}  // namespace shell
