// The frame of every list and settings screen: made for a screen type, it creates that type's
// content screen and embeds it, and owns what surrounds it: the title, the indicator view in
// the navigation bar, and the library-source selectors (on top in portrait, at the side in
// landscape). A screen opens the next one by making a container for the next type, setting
// its title, source, filter, item, mode and repeat/shuffle row, and pushing it.
#pragma once

#include <QPointer>
#include <memory>
#include <vector>

#include "platform/NotificationCenter.h"
#include "shell/container/DeviceTabView.h"
#include "shell/content/ContentScreen.h"
#include "shell/title/NaviTitleView.h"
#include "shell/vocabulary/ShellTypes.h"
#include "shell/vocabulary/ViewType.h"
#include "ui/kit/Screen.h"

class BaseMediaItem;
class BaseMediaQueryFilter;
class TickerLabel;

namespace shell {

class ListContainerViewController;

class ListContainerViewControllerDelegate {
 public:
  virtual ~ListContainerViewControllerDelegate() = default;
  // The tab editor changed the tab set.
  virtual void listContainerViewControllerDidChangeTabs(ListContainerViewController& container) {}
};

class ListContainerViewController : public ui::Screen,
                                    public ContentScreenDelegate,
                                    public DeviceTabViewDelegate {
  Q_OBJECT
 public:
  // The indicator mode of the navigation title for a screen type and mode.
  static int64_t naviTitleModeFor(int64_t viewType, int64_t vcMode, bool pad);
  // Whether the type's content takes the full area (no library-source selector).
  static bool usesFullContentArea(int64_t viewType, bool pad);
  // Whether the library-source selector shows, for the type, mode and source;
  // `alarmSourcesExist` whether the imported library holds a song or a Wi-Fi storage is
  // discovered.
  static bool wantsDeviceTab(int64_t viewType, int64_t vcMode, int64_t deviceType, bool alarmSourcesExist,
                             int64_t selectedTabType);

  explicit ListContainerViewController(int64_t viewType, QWidget* parent = nullptr);
  ~ListContainerViewController() override;

  int64_t viewType() const { return viewType_; }
  // The embedded content; nullptr for the types without one.
  ContentScreen* contentViewController() const { return content_; }
  ContentScreen* contentVC() const { return content_; }
  // (Re)creates the content screen, the tab types going to the Others screen.
  void initTableViewControllerWithTabTypes(const std::vector<int64_t>& tabTypes);

  const QString& headerTitle() const { return headerTitle_; }
  void setHeaderTitle(const QString& title);
  int64_t deviceType() const { return deviceType_; }
  // Also to both selectors, the content, and the stored source of the current bottom tab.
  void setDeviceType(int64_t deviceType);
  const std::shared_ptr<BaseMediaQueryFilter>& filter() const { return filter_; }
  void setFilter(std::shared_ptr<BaseMediaQueryFilter> filter);
  const std::shared_ptr<BaseMediaItem>& mediaItem() const { return mediaItem_; }
  void setMediaItem(std::shared_ptr<BaseMediaItem> item);
  int64_t vcMode() const { return vcMode_; }
  void setVcMode(int64_t mode);
  bool showSuffleCell() const { return showSuffleCell_; }
  void setShowSuffleCell(bool show);
  ListContainerViewControllerDelegate* delegate() const { return delegate_; }
  void setDelegate(ListContainerViewControllerDelegate* delegate) { delegate_ = delegate; }
  void setViewWillAppearNoAnimated(bool value) { viewWillAppearNoAnimated_ = value; }
  bool isVisible() const { return visible_; }

  NaviTitleView* naviTitleView() const { return naviTitleView_; }
  DeviceTabView* topDeviceTabView() const { return topDeviceTab_; }
  // The side column's selector, made on first use.
  DeviceTabView* leftDeviceTabView();
  bool isTopDeviceTabHidden() const;
  // The area the content went into: the full area or the one beside the selectors.
  QWidget* contentArea();
  QString titleText() const;

  void updateDeviceTabVisibleToPortrait(bool portrait);
  void updateNavigationTitle();
  void updateNavigationItemAnimated(bool animated);

  // Actions of the frame's controls, asked of the tab's stack (nothing in another stack): the
  // settings, the tab editor and the now-playing screen; and the display settings, pushed on
  // this container's stack.
  void showSetting();
  void edit();
  void showPlayMusic();
  void displaySettings();

  // ContentScreenDelegate
  void ovTableViewControllerDidChangeSearchResltShow(ContentScreen& screen, bool showing) override;
  void ovTableViewControllerDidChangeSearch(ContentScreen& screen, bool searching) override;
  // DeviceTabViewDelegate
  void deviceTabViewDidSelectDeviceType(DeviceTabView& view, int64_t deviceType) override;

 protected:
  // The imported library, a media server or a storage connection changed (after the
  // container's own update); the wide layout's container hooks in here.
  virtual void documentDataDidUpdate() {}
  // The card reader came or went (after the container's own update).
  virtual void fileManagerDidChangeConnectStateExternalStorage() {}
  // The window changed between the phone and the wide layout (after the container's own
  // update of its title mode and content area).
  virtual void formFactorDidChange() {}

  void willAppear(bool animated) override;
  void willDisappear(bool animated) override;
  std::vector<ui::Screen*> visibleChildScreens() const override;
  bool event(QEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;

 private:
  void placeContent();
  // The area the settings screens fill, made for the first one.
  QWidget* settingArea();
  void updateDeviceTabVisible();

  int64_t viewType_;
  ContentScreen* content_ = nullptr;
  QString headerTitle_;
  int64_t deviceType_ = 0;
  std::shared_ptr<BaseMediaQueryFilter> filter_;
  std::shared_ptr<BaseMediaItem> mediaItem_;
  int64_t vcMode_ = VCModeNormal;
  bool showSuffleCell_ = false;
  ListContainerViewControllerDelegate* delegate_ = nullptr;
  bool viewWillAppearNoAnimated_ = false;
  bool visible_ = false;

  QWidget* titleView_;
  TickerLabel* titleLbl_;
  QPointer<NaviTitleView> naviTitleView_;
  DeviceTabView* topDeviceTab_;
  DeviceTabView* leftDeviceTab_ = nullptr;
  QWidget* listPage_;
  QWidget* listContainerView_;
  QWidget* listContainerSettingView_ = nullptr;
  std::vector<platform::ObserverToken> observers_;
};

}  // namespace shell
