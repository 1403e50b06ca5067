// A stack pushed over the tab bar for a library source browsed as a tree of its own (media
// servers, the external storage, the Wi-Fi storage); its requests go to its delegate.
#pragma once

#include <QPointer>
#include <QString>
#include <cstdint>

#include "shell/container/ListContainerViewController.h"
#include "shell/container/TabContentsNavigationController.h"
#include "ui/kit/Screen.h"

namespace shell {

class TopNoTabViewController;

class TopNoTabViewControllerDelegate {
 public:
  virtual ~TopNoTabViewControllerDelegate() = default;
  virtual void topNoTabViewControllerShowSettings(TopNoTabViewController& vc) {}
  virtual void topNoTabViewControllerDidSelectDeviceType(TopNoTabViewController& vc, int64_t deviceType) {}
  virtual void topNoTabViewControllerShowMusicView(TopNoTabViewController& vc) {}
};

class TopNoTabViewController : public ui::Screen, public TabContentsNavigationControllerDelegate {
  Q_OBJECT
 public:
  TopNoTabViewController(int64_t viewType, int64_t deviceType, const QString& title, QWidget* parent = nullptr);

  TabContentsNavigationController* nc() const { return nc_; }
  int64_t deviceType() const { return deviceType_; }
  void popToRootViewControllerAnimated(bool animated) { nc_->popToRoot(animated); }
  size_t contentsStackCount() const { return nc_->count(); }
  void setDelegate(TopNoTabViewControllerDelegate* delegate) { delegate_ = delegate; }
  // The root list's header and the navigation title (a name learnt once a session opened).
  void setTitle(const QString& title);

  void tabContentsNavigationControllerShowSettings(TabContentsNavigationController&) override;
  void tabContentsNavigationControllerDidSelectDeviceType(TabContentsNavigationController&, int64_t) override;
  void tabContentsNavigationControllerShowMusicView(TabContentsNavigationController&) override;

 protected:
  std::vector<ui::Screen*> visibleChildScreens() const override { return {nc_}; }

 private:
  int64_t deviceType_;
  TabContentsNavigationController* nc_;
  QPointer<ListContainerViewController> rootContainer_;
  TopNoTabViewControllerDelegate* delegate_ = nullptr;
};

}  // namespace shell
