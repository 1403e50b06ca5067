#include "shell/frame/TopNoTabViewController.h"

#include <QVBoxLayout>

#include "shell/container/IPadListContainerViewController.h"
#include "ui/kit/NavStack.h"

namespace shell {

TopNoTabViewController::TopNoTabViewController(int64_t viewType, int64_t deviceType, const QString& title,
                                               QWidget* parent)
    : ui::Screen(parent), deviceType_(deviceType) {
  setObjectName(QStringLiteral("TopNoTabViewController"));
  // Docks the player panel while the window has the wide layout.
  auto* container = new IPadListContainerViewController(viewType);
  container->setVcMode(VCModeNormal);
  container->setHeaderTitle(title);
  container->setDeviceType(deviceType);
  nc_ = new TabContentsNavigationController(container, this);
  nc_->setDelegate(this);
  // It covers the tabs and their source buttons: its first screen's back button leads back to
  // them, as Escape does (the stack it was pushed on goes back a screen).
  nc_->setRootBack([this] {
    if (ui::NavStack* below = navStack()) below->pop(true);
  });
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->addWidget(nc_);
  navigationItem().title = title;
  rootContainer_ = container;
}

void TopNoTabViewController::setTitle(const QString& title) {
  if (rootContainer_) rootContainer_->setHeaderTitle(title);
  navigationItem().title = title;
}

void TopNoTabViewController::tabContentsNavigationControllerShowSettings(TabContentsNavigationController&) {
  if (delegate_) delegate_->topNoTabViewControllerShowSettings(*this);
}

void TopNoTabViewController::tabContentsNavigationControllerDidSelectDeviceType(TabContentsNavigationController&,
                                                                               int64_t deviceType) {
  if (delegate_) delegate_->topNoTabViewControllerDidSelectDeviceType(*this, deviceType);
}

void TopNoTabViewController::tabContentsNavigationControllerShowMusicView(TabContentsNavigationController&) {
  if (delegate_) delegate_->topNoTabViewControllerShowMusicView(*this);
}

}  // namespace shell
