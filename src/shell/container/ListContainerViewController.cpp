#include "shell/container/ListContainerViewController.h"

#include <QHBoxLayout>
#include <QResizeEvent>
#include <QVBoxLayout>
#include <algorithm>
#include <initializer_list>

#include "library/model/BaseMediaItem.h"
#include "library/model/BaseMediaQueryFilter.h"
#include "library/model/OVUtilityMediaItem.h"
#include "platform/accessory/AccessoryManager.h"
#include "platform/MainQueue.h"
#include "platform/UserDefaults.h"
#include "shell/FormFactor.h"
#include "shell/ShellServices.h"
#include "shell/container/TabContentsNavigationController.h"
#include "shell/content/ViewTypeFactory.h"
#include "shell/list/EditActions.h"
#include "shell/list/NavigationButtons.h"
#include "shell/title/NaviTitleView.h"
#include "shell/vocabulary/ListViewDefine.h"
#include "storage/facade/StorageFileManager.h"
#include "ui/kit/Appearance.h"
#include "ui/controls/TickerLabel.h"
#include "ui/kit/NavStack.h"
#include "ui/kit/PresentationHost.h"
#include "ui/kit/ScreenTrace.h"
#include "ui/kit/Shown.h"
#include "ui/stores/ColorStore.h"
#include "ui/stores/Fonts.h"
#include "ui/stores/Strings.h"
#include "ui/util/OVUtilityUi.h"

namespace shell {
namespace {

bool among(int64_t v, std::initializer_list<int64_t> values) {
  return std::find(values.begin(), values.end(), v) != values.end();
}
bool within(int64_t v, int64_t low, int64_t high) { return v >= low && v <= high; }

int64_t storedTabType() { return platform::UserDefaults::standard().integerForKey(kSelectedTabTypeKey, 0); }

}  // namespace

int64_t ListContainerViewController::naviTitleModeFor(int64_t t, int64_t vcMode, bool pad) {
  int64_t mode = NaviTitleModeOutput;
  if (!pad) {
    if (among(t, {ViewTypeSettings, ViewTypeEditHDAlbumList, ViewTypeEditHDMusicList, ViewTypeAboutBrevant,
                  ViewTypeContaceUs, ViewTypeSurround, ViewTypeLisence, ViewTypePrivacyPolicy, ViewTypeTradeLaw,
                  ViewTypeStorageStatus, ViewTypeSurroundEqualizer, ViewTypeSurroundContents,
                  ViewTypeEqualizerContents, ViewTypeCheckType, ViewTypeEditStorageFileList,
                  ViewTypeWirelessStorageWifiSetting, ViewTypeWirelessStorageWifiManualSetting,
                  ViewTypeWirelessStorageWifiSecuritySetting, ViewTypeMaxOutputDAC, ViewTypeShareText,
                  ViewTypeManageAlarm, ViewTypeEditAlarm, ViewTypeDemo, ViewTypeEarphoneTest, ViewTypeMoraSignin,
                  ViewTypeEOrvaloSignin, ViewTypeOtotoySignin, ViewTypeStreamingView, ViewTypeSettingsQuickPlay}) ||
        within(t, ViewTypeSettingsPlayback, ViewTypeSettingsExternalDeviceDetail))
      mode = NaviTitleModeSetting;
    else if (within(t, ViewTypeQuickList, ViewTypeSettingsQuickRepeatMode))
      mode = NaviTitleModeNone;
    else if (among(t, {ViewTypeImportList, ViewTypeImportFilter, ViewTypeImportAlbumDetail}))
      mode = NaviTitleModeMora;
    else if (among(t, {ViewTypeImportEOrvaloList, ViewTypeImportEOrvaloFilter, ViewTypeImportEOrvaloAlbumDetail}))
      mode = NaviTitleModeEOrvalo;
    else if (among(t, {ViewTypeImportOtotoyList, ViewTypeImportOtotoyFilter, ViewTypeImportOtotoyAlbumDetail}))
      mode = NaviTitleModeOtotoy;
    else if (t == ViewTypeSpotifySignin)
      mode = NaviTitleModeSpotify;
    else if (t == ViewTypeAppleMusicSignin)
      mode = NaviTitleModeAppleMusic;
  } else {
    if (among(t, {ViewTypeSettings, ViewTypeSurround, ViewTypeWirelessStorageWifiManualSetting,
                  ViewTypeWirelessStorageWifiSecuritySetting, ViewTypeSettingsQuickPlay}) ||
        within(t, ViewTypeSettingsPlayback, ViewTypeSettingsExternalDeviceDetail))
      mode = NaviTitleModeSetting;
    else if (within(t, ViewTypeEditHDAlbumList, ViewTypeContaceUs) ||
             among(t, {ViewTypeLisence, ViewTypePrivacyPolicy, ViewTypeTradeLaw, ViewTypeStreamingView}) ||
             within(t, ViewTypeStorageStatus, ViewTypeEditStorageFileList) ||
             within(t, ViewTypeWirelessStorageWifiSetting, ViewTypeWirelessStorageWifiSetting) ||
             within(t, ViewTypeMaxOutputDAC, ViewTypeImportOtotoyAlbumDetail) ||
             within(t, ViewTypeQuickList, ViewTypeSettingsQuickRepeatMode))
      mode = NaviTitleModeNone;
  }
  if (vcMode == VCModeQuickLocation) mode = NaviTitleModeNone;
  return mode;
}

bool ListContainerViewController::usesFullContentArea(int64_t t, bool pad) {
  if (among(t, {ViewTypeSettings, ViewTypeDemo, ViewTypeSpotifySignin, ViewTypeAppleMusicSignin,
                ViewTypeSettingsQuickPlay, ViewTypeSettingsQuickFunction, ViewTypeSettingsQuickAction,
                ViewTypeSettingsQuickRepeatMode}) ||
      within(t, ViewTypeSettingsPlayback, ViewTypeSettingsGeneral))
    return true;
  return !pad && among(t, {ViewTypeHomeView, ViewTypeStreamingView, ViewTypeExternalStorageView});
}

bool ListContainerViewController::wantsDeviceTab(int64_t t, int64_t vcMode, int64_t deviceType, bool alarmSourcesExist,
                                                 int64_t selectedTabType) {
  if (!among(t, {ViewTypeLibraryView, ViewTypePlaylist, ViewTypeArtist, ViewTypeMusicList, ViewTypeAlbumList,
                 ViewTypeGenre, ViewTypeCompilation, ViewTypeComposer}))
    return false;
  if (vcMode == VCModeAlarmSong && !alarmSourcesExist) return false;
  if (deviceType == 5 || deviceType == 6) return false;
  if (selectedTabType == TabTypeLibrary && vcMode == VCModeAddSong) return false;
  if (vcMode == VCModeQuickLocation) return false;
  return true;
}

ListContainerViewController::ListContainerViewController(int64_t viewType, QWidget* parent)
    : ui::Screen(parent), viewType_(viewType) {
  setObjectName(QStringLiteral("ListContainerViewController"));
  auto* outer = new QVBoxLayout(this);
  outer->setContentsMargins(0, 0, 0, 0);
  outer->setSpacing(0);

  titleView_ = new QWidget(this);
  titleView_->setObjectName(QStringLiteral("oTitleView"));
  titleView_->setFixedHeight(30);
  auto* titleLayout = new QHBoxLayout(titleView_);
  titleLayout->setContentsMargins(12, 0, 12, 0);
  titleLbl_ = new TickerLabel(titleView_);
  titleLbl_->setObjectName(QStringLiteral("oTitleLbl"));
  titleLbl_->setFont(ui::Appearance::font(ui::Appearance::TextStyle::Body));
  titleLbl_->setTextAlignment(1);  // centred
  titleLbl_->setTextColor(ui::ColorStore::named(QStringLiteral("TitleLabelText")));
  titleLayout->addWidget(titleLbl_);
  outer->addWidget(titleView_);

  listPage_ = new QWidget(this);
  auto* row = new QHBoxLayout(listPage_);
  row->setContentsMargins(0, 0, 0, 0);
  row->setSpacing(0);
  // The side column of a wide window is made when one first shows it (leftDeviceTabView()).
  auto* column = new QVBoxLayout;
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(0);
  topDeviceTab_ = new DeviceTabView(true, listPage_);
  topDeviceTab_->setObjectName(QStringLiteral("oTopDeviceTabView"));
  topDeviceTab_->setFixedHeight(44);
  topDeviceTab_->setDelegate(this);
  column->addWidget(topDeviceTab_);
  listContainerView_ = new QWidget(listPage_);
  listContainerView_->setObjectName(QStringLiteral("oListContainerView"));
  auto* listLayout = new QVBoxLayout(listContainerView_);
  listLayout->setContentsMargins(0, 0, 0, 0);
  column->addWidget(listContainerView_, 1);
  row->addLayout(column, 1);
  outer->addWidget(listPage_, 1);

  // The whole-area place of the settings screens is made for them (settingArea()).

  naviTitleView_ = new NaviTitleView;
  naviTitleView_->setFixedHeight(36);

  auto& center = platform::NotificationCenter::defaultCenter();
  for (const char* name : {"sessionUpdatedForSpotify", "sessionUpdatedForAppleMusic"}) {
    observers_.push_back(
        center.addObserver(name, nullptr, [this](const platform::Notification&) { updateDeviceTabVisible(); }));
  }
  for (const char* name : {"DocumentDataDidUpdateNotification", "UPnPContentDirectoryDeviceDidChangeNotification"}) {
    observers_.push_back(center.addObserver(name, nullptr, [this](const platform::Notification&) {
      updateDeviceTabVisible();
      documentDataDidUpdate();
    }));
  }
  // Storage connection changes may be posted off the main thread.
  for (const char* name : {"OvFileManagerDidConnectExternalStorageNotification",
                           "OvFileManagerDidDisconnectExternalStorageNotification"}) {
    QPointer<ListContainerViewController> self(this);
    observers_.push_back(center.addObserver(name, nullptr, [self](const platform::Notification&) {
      platform::MainQueue::sync([self] {
        if (!self) return;
        if (!StorageFileManager::sharedManager()->isConnectedExternalStorage()) closeEditDialogsForLostStorage(*self);
        self->updateDeviceTabVisible();
        self->fileManagerDidChangeConnectStateExternalStorage();
      });
    }));
  }
  {
    QPointer<ListContainerViewController> self(this);
    observers_.push_back(center.addObserver(StorageFileManagerDidCloseStorageNotification, nullptr,
                                            [self](const platform::Notification&) {
                                              platform::MainQueue::sync([self] {
                                                if (self) closeEditDialogsForLostStorage(*self);
                                              });
                                            }));
  }
  // The queue ended: a button that depended on playback is built again.
  observers_.push_back(center.addObserver("MusicPlayManagerDidFinishPlayingNotification", nullptr,
                                          [this](const platform::Notification&) { updateNavigationItemAnimated(true); }));

  // The streaming sign-out dialog confirmed: the presented stack this container is in closes.
  // A confirmed sign-out closes the sign-out screen shown in a stack of its own over the window,
  // and nothing else: a container of the settings under it, or a sign-out screen pushed into
  // another stack, would close the settings the user is in.
  observers_.push_back(center.addObserver("closeLogOutView", nullptr, [this](const platform::Notification&) {
    if (viewType_ != ViewTypeSpotifySignin && viewType_ != ViewTypeAppleMusicSignin) return;
    ui::NavStack* stack = navStack();
    for (QWidget* w = stack ? stack->parentWidget() : nullptr; w; w = w->parentWidget()) {
      auto* host = qobject_cast<ui::PresentationHost*>(w);
      if (!host) continue;
      const auto presented = host->presented();
      if (!presented.empty() && presented.back() == stack && stack->screens().front() == this) host->dismiss(true);
      return;
    }
  }));
  // Minimised, the playlist's sort screen closes at once; other lists stay. The order the user
  // made is kept, as its Complete keeps it: closed as Cancel closes it, a minimised window
  // threw the new order away without a word.
  observers_.push_back(center.addObserver("ApplicationDidEnterBackgroundNotification", nullptr,
                                          [this](const platform::Notification&) {
                                            if (viewType_ != ViewTypePlaylistSortSong) return;
                                            if (content_) content_->keepEdit();
                                            ui::NavStack* stack = navStack();
                                            for (QWidget* w = stack ? stack->parentWidget() : nullptr; w;
                                                 w = w->parentWidget()) {
                                              auto* host = qobject_cast<ui::PresentationHost*>(w);
                                              if (!host) continue;
                                              const auto presented = host->presented();
                                              if (!presented.empty() && presented.back() == stack) host->dismiss(false);
                                              return;
                                            }
                                          }));
  // The window's shape changed the layout: the same screen, laid out for the new one.
  observers_.push_back(center.addObserver(FormFactorDidChangeNotification, nullptr, [this](const platform::Notification&) {
    naviTitleView_->setMode(naviTitleModeFor(viewType_, vcMode_, isPad()));
    placeContent();
    updateDeviceTabVisible();
    if (visible_) updateNavigationItemAnimated(false);
    formFactorDidChange();
  }));
  observers_.push_back(center.addObserver("OvAudioDeviceManagerDeviceChangeNotification", nullptr,
                                          [](const platform::Notification&) {
                                            ShellServices::current().accessoryDidConnect();
                                          }));
  // On this desktop an earphone's control line is a serial accessory of its own, which may
  // attach after the sound device it plays through: its arrival is looked at as well.
  observers_.push_back(center.addObserver(platform::kAccessoryDidConnectNotification, nullptr,
                                          [](const platform::Notification&) {
                                            ShellServices::current().accessoryDidConnect();
                                          }));
  observers_.push_back(center.addObserver(platform::kAccessoryDidDisconnectNotification, nullptr,
                                          [](const platform::Notification&) {
                                            ShellServices::current().accessoryDidDisconnect();
                                          }));

  initTableViewControllerWithTabTypes({});
  naviTitleView_->setMode(naviTitleModeFor(viewType_, vcMode_, isPad()));
  topDeviceTab_->setSelectedDeviceType(deviceType_);
  placeContent();
  navigationItem().titleView = naviTitleView_;
  // Pushed over now playing (whose stack has no bar), a list still needs its back button.
  navigationItem().barWhenPushed = true;
  if (viewType_ == ViewTypeQuickList || viewType_ == ViewTypeSettingsQuickFunction)
    navigationItem().backTitle = QStringLiteral(" ");
  updateDeviceTabVisible();
  updateNavigationTitle();
}

ListContainerViewController::~ListContainerViewController() {
  observers_.clear();
  if (content_) content_->setDelegate(nullptr);
  // The bar may still hold the indicator view; it goes with this container.
  if (naviTitleView_ && !naviTitleView_->parent()) delete naviTitleView_.data();
}

void ListContainerViewController::initTableViewControllerWithTabTypes(const std::vector<int64_t>& tabTypes) {
  if (content_) {
    content_->setDelegate(nullptr);
    content_->deleteLater();
    content_ = nullptr;
  }
  content_ = createContentScreen(viewType_, tabTypes);
  if (!content_) return;
  content_->setViewType(static_cast<ViewType>(viewType_));
  content_->setDelegate(this);
  if (listContainerView_) placeContent();
}

void ListContainerViewController::placeContent() {
  const bool full = usesFullContentArea(viewType_, isPad());
  ui::setShown(listPage_, !full);
  if (full || listContainerSettingView_) ui::setShown(settingArea(), full);
  if (!content_) return;
  QWidget* area = full ? settingArea() : listContainerView_;
  if (content_->parentWidget() != area) {
    content_->setParent(area);
    area->layout()->addWidget(content_);
  }
  ui::setShown(content_, true);
}

QWidget* ListContainerViewController::contentArea() {
  return usesFullContentArea(viewType_, isPad()) ? settingArea() : listContainerView_;
}

QWidget* ListContainerViewController::settingArea() {
  if (!listContainerSettingView_) {
    listContainerSettingView_ = new QWidget(this);
    listContainerSettingView_->setObjectName(QStringLiteral("oListContainerSettingView"));
    auto* settingLayout = new QVBoxLayout(listContainerSettingView_);
    settingLayout->setContentsMargins(0, 0, 0, 0);
    // Below the list's place, as the last of the container's rows.
    static_cast<QVBoxLayout*>(layout())->addWidget(listContainerSettingView_, 1);
  }
  return listContainerSettingView_;
}

void ListContainerViewController::setHeaderTitle(const QString& title) {
  headerTitle_ = title;
  navigationItem().title = title;
  updateNavigationTitle();
}

void ListContainerViewController::setDeviceType(int64_t deviceType) {
  deviceType_ = deviceType;
  topDeviceTab_->setSelectedDeviceType(deviceType);
  if (leftDeviceTab_) leftDeviceTab_->setSelectedDeviceType(deviceType);
  if (content_) content_->setDeviceType(deviceType);
  // The pickers that add songs or record a location force the imported library on their
  // screens; that is no choice of the user's and must not replace the tab's stored source.
  // Nor do the media servers, which open in a stack over the tabs and are no tab's list source,
  // nor the screens outside the library (settings, the alarm's editor) with no source at all:
  // stored, either would leave the tab's lists empty when the user comes back to them.
  if (vcMode_ != VCModeAddSong && vcMode_ != VCModeQuickLocation && isTabLibrarySource(deviceType)) {
    if (const char* key = selectedDeviceTypeKeyOfTabType(storedTabType()))
      platform::UserDefaults::standard().setInteger(deviceType, key);
  }
  updateDeviceTabVisible();
}

void ListContainerViewController::setFilter(std::shared_ptr<BaseMediaQueryFilter> filter) {
  filter_ = filter;
  if (content_) content_->setFilter(std::move(filter));
}

void ListContainerViewController::setMediaItem(std::shared_ptr<BaseMediaItem> item) {
  mediaItem_ = item;
  if (content_) content_->setMediaItem(std::move(item));
}

void ListContainerViewController::setVcMode(int64_t mode) {
  vcMode_ = mode;
  if (content_) content_->setVcMode(mode);
  topDeviceTab_->setVcMode(mode);
  if (leftDeviceTab_) leftDeviceTab_->setVcMode(mode);
  naviTitleView_->setMode(naviTitleModeFor(viewType_, vcMode_, isPad()));
  updateDeviceTabVisible();
}

void ListContainerViewController::setShowSuffleCell(bool show) {
  showSuffleCell_ = show;
  if (content_) content_->setShowShuffleCell(show);
}

bool ListContainerViewController::isTopDeviceTabHidden() const { return topDeviceTab_->isHidden(); }

void ListContainerViewController::updateDeviceTabVisible() {
  // A container not yet placed in a window has only Qt's default size, which is wide: it is
  // taken as tall until its window gives it a shape (its appearance and resizes ask again).
  const bool placed = window() != this || testAttribute(Qt::WA_WState_Visible);
  updateDeviceTabVisibleToPortrait(!placed || OVUtility::isPortraitInterfaceOrientation(this));
}

void ListContainerViewController::updateDeviceTabVisibleToPortrait(bool portrait) {
  auto& services = ShellServices::current();
  const bool alarmSources = vcMode_ == VCModeAlarmSong
                                ? (services.songFileExists() || services.wirelessStorageDiscovered())
                                : true;
  const bool shown = wantsDeviceTab(viewType_, vcMode_, deviceType_, alarmSources,
                                    platform::UserDefaults::standard().integerForKey(kSelectedTabTypeKey, 0));
  ui::setShown(topDeviceTab_, portrait && shown);
  if (!portrait && shown) ui::setShown(leftDeviceTabView(), true);
  else if (leftDeviceTab_) leftDeviceTab_->setVisible(false);
}

DeviceTabView* ListContainerViewController::leftDeviceTabView() {
  if (leftDeviceTab_) return leftDeviceTab_;
  // Most windows are tall and never show it: two selectors per list opened cost as much again
  // as the rest of the container. It takes the state the top one was given and keeps since.
  leftDeviceTab_ = new DeviceTabView(false, listPage_);
  leftDeviceTab_->setObjectName(QStringLiteral("oLeftDeviceTabView"));
  leftDeviceTab_->setFixedWidth(std::max(104, leftDeviceTab_->columnWidth()));
  leftDeviceTab_->setDelegate(this);
  leftDeviceTab_->setVcMode(topDeviceTab_->vcMode());
  leftDeviceTab_->setTabType(topDeviceTab_->tabType());
  leftDeviceTab_->setSelectedDeviceType(topDeviceTab_->selectedDeviceType());
  leftDeviceTab_->hide();
  static_cast<QHBoxLayout*>(listPage_->layout())->insertWidget(0, leftDeviceTab_);
  return leftDeviceTab_;
}

QString ListContainerViewController::titleText() const {
  if (content_ && content_->isSearchResultShowing()) return ui::Strings::ids("IDS_LBL_SEARCH_TITLE");
  return headerTitle_;
}

void ListContainerViewController::updateNavigationTitle() {
  const QString text = titleText();
  if (property("orvalo_title").toString() == text && !text.isEmpty()) return;
  setProperty("orvalo_title", text);
  titleLbl_->stopAnimation();
  titleLbl_->setText(text);
  titleLbl_->startAnimation();
}

void ListContainerViewController::updateNavigationItemAnimated(bool animated) {
  updateNavigationButtons(*this);
  navigationItem().titleView = naviTitleView_;
  naviTitleView_->update();
  navigationItemChanged();
}

void ListContainerViewController::showSetting() {
  if (auto* nc = qobject_cast<TabContentsNavigationController*>(navStack())) nc->showSetting();
}

void ListContainerViewController::edit() {
  if (auto* nc = qobject_cast<TabContentsNavigationController*>(navStack())) nc->showEditTabView();
}

void ListContainerViewController::showPlayMusic() {
  if (auto* nc = qobject_cast<TabContentsNavigationController*>(navStack())) nc->showMusicView();
}

void ListContainerViewController::displaySettings() {
  ui::NavStack* stack = navStack();
  if (!stack) return;
  // Every screen of the frame sits in a container; the display settings are its settings list.
  auto* settings = new ListContainerViewController(ViewTypeSettings);
  settings->setHeaderTitle(ui::Strings::ids("IDS_LBL_SETTING_TITLE"));
  stack->push(settings, true);
}

void ListContainerViewController::ovTableViewControllerDidChangeSearchResltShow(ContentScreen&, bool) {
  updateNavigationTitle();
}

void ListContainerViewController::ovTableViewControllerDidChangeSearch(ContentScreen&, bool) {
  updateNavigationItemAnimated(true);
}

void ListContainerViewController::deviceTabViewDidSelectDeviceType(DeviceTabView&, int64_t deviceType) {
  if (auto* nc = qobject_cast<TabContentsNavigationController*>(navStack())) nc->setDeviceType(deviceType);
}

void ListContainerViewController::willAppear(bool animated) {
  const bool anim = animated && !viewWillAppearNoAnimated_;
  qCDebug(ui::screenTrace).noquote() << "list" << QString::fromUtf8(nameOfViewType(viewType()).data(), qsizetype(nameOfViewType(viewType()).size()));
  visible_ = true;
  updateDeviceTabVisible();
  updateNavigationItemAnimated(anim);
  titleLbl_->startAnimation();
}

void ListContainerViewController::willDisappear(bool) { visible_ = false; }

std::vector<ui::Screen*> ListContainerViewController::visibleChildScreens() const {
  if (content_) return {content_};
  return {};
}

bool ListContainerViewController::event(QEvent* event) {
  // The container's polish begins its first show, before its title and selector are polished:
  // the content's reading starts then.
  if (event->type() == QEvent::Polish && content_) content_->willShowSoon();
  return ui::Screen::event(event);
}

void ListContainerViewController::resizeEvent(QResizeEvent* event) {
  ui::Screen::resizeEvent(event);
  updateDeviceTabVisible();
}

}  // namespace shell
