// The frame below the root screen: the bottom tab buttons, up to three quick-function buttons,
// and the content area showing the navigation stack of the chosen tab (each built on first use
// and kept). Sources browsed as trees of their own are pushed over the tab bar onto the root
// stack as covering stacks. In a selection mode the same frame is the picker other screens
// present (songs for a playlist, the alarm song, a quick-function location).
#pragma once

#include <QPointer>
#include <array>
#include <functional>
#include <vector>

#include "platform/NotificationCenter.h"
#include "shell/ShellServices.h"
#include "shell/container/ListContainerViewController.h"
#include "shell/container/TabContentsNavigationController.h"
#include "shell/frame/TopNoTabViewController.h"
#include "shell/vocabulary/ShellTypes.h"
#include "ui/kit/Screen.h"

class QPushButton;
class QStackedLayout;

namespace ui {
class PresentationHost;
}

namespace shell {

class TopTabViewController : public ui::Screen,
                             public TabContentsNavigationControllerDelegate,
                             public ListContainerViewControllerDelegate,
                             public TopNoTabViewControllerDelegate {
  Q_OBJECT
 public:
  static constexpr int kQuickButtonCount = 3;
  // The now-playing screen's move-in from the top.
  static constexpr int kMusicViewTransitionMs = 280;

  explicit TopTabViewController(int64_t vcMode = VCModeNormal, QWidget* parent = nullptr);
  ~TopTabViewController() override;

  int64_t vcMode() const { return vcMode_; }
  int64_t selectedTabType() const { return selectedTabType_; }
  int64_t deviceType() const { return deviceType_; }
  // The tab types shown: all of them in modes 0-3, else none.
  std::vector<int64_t> currentTabTypes() const;
  // The tab stacks built so far, in creation order.
  const std::vector<TabContentsNavigationController*>& viewControllers() const { return viewControllers_; }
  TabContentsNavigationController* viewControllerFromTabType(int64_t tabType);
  TabContentsNavigationController* currentStack() const;
  QPushButton* itemButton(int64_t tabType) const;
  QPushButton* quickButton(int index) const { return quickBtns_[index]; }
  QWidget* quickHolder(int index) const { return quickHolders_[index]; }

  // The tab button action.
  void didSelectTabItem(int64_t tabType);
  void changeContentsOfTabType(int64_t tabType);
  // Switches the library source (covering stacks for media servers and storages).
  void didSelectDeviceType(int64_t deviceType);
  void showMusicView();
  void showSettingViewCompletion(std::function<void()> completion);
  void quickAction(int index);
  // Opens a quick function's stored location on the library tab.
  void showQuickLocation(const std::vector<QuickLocationStep>& steps);
  bool isShowProcessing() const { return isShowProcessing_; }
  void updateQuickHolder();
  // Whether `screen` is on the root navigation stack.
  bool isShowingViewController(const ui::Screen* screen) const;
  TopNoTabViewController* topNASVC() const { return topNASVC_; }
  TopNoTabViewController* topStorageVC() const { return topStorageVC_; }
  TopNoTabViewController* topWirelessStorageVC() const { return topWirelessStorageVC_; }
  void removeNoTabViewController(TopNoTabViewController* vc);

  // TabContentsNavigationControllerDelegate
  void tabContentsNavigationControllerShowSettings(TabContentsNavigationController&) override;
  void tabContentsNavigationControllerDidSelectDeviceType(TabContentsNavigationController&, int64_t) override;
  void tabContentsNavigationControllerShowMusicView(TabContentsNavigationController&) override;
  void tabContentsNavigationControllerShowEditTabView(TabContentsNavigationController&) override;
  // ListContainerViewControllerDelegate
  void listContainerViewControllerDidChangeTabs(ListContainerViewController& editor) override;
  // TopNoTabViewControllerDelegate
  void topNoTabViewControllerShowSettings(TopNoTabViewController&) override;
  void topNoTabViewControllerDidSelectDeviceType(TopNoTabViewController&, int64_t) override;
  void topNoTabViewControllerShowMusicView(TopNoTabViewController&) override;

 protected:
  void willAppear(bool animated) override;
  std::vector<ui::Screen*> visibleChildScreens() const override;

 private:
  ui::NavStack* rootStack() const;
  ui::PresentationHost* presentationHost() const;
  void updateTabs();
  void removeStack(TabContentsNavigationController* stack);
  TopNoTabViewController* coveringStack(int64_t deviceType) const;

  int64_t vcMode_;
  int64_t selectedTabType_;
  int64_t deviceType_ = 0;
  std::vector<TabContentsNavigationController*> viewControllers_;
  std::vector<QPushButton*> itemBtns_;
  QPushButton* item3Btn_;
  std::array<QPushButton*, kQuickButtonCount> quickBtns_{};
  std::array<QWidget*, kQuickButtonCount> quickHolders_{};
  QWidget* contentView_;
  QStackedLayout* contentLayout_;
  QPointer<TopNoTabViewController> topNASVC_, topStorageVC_, topWirelessStorageVC_;
  bool isShowProcessing_ = false;
  std::vector<platform::ObserverToken> observers_;
};

}  // namespace shell
