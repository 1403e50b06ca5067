/*
 * Swaps per-tab navigation stacks in a stacked layout and pushes covering stacks, the player and
 * Settings over them. Input arrives as button clicks, delegate calls from the stacks and
 * notifications, and ends in changeContentsOfTabType for tabs or didSelectDeviceType for sources.
 * A button's "tag" property ties it to a tab type, and a stack's tag does the same, so updateTabs
 * has to run before a tab is selected. Other screens learn of a change from posted notifications
 * and the stored tab type, while deviceType_ itself is mostly updated by listening to such a
 * notification.
 */
#include "shell/frame/TopTabViewController.h"

#include <QGraphicsOpacityEffect>
#include <QHBoxLayout>
#include <QPushButton>
#include <QStackedLayout>
#include <QVBoxLayout>

#include "library/model/BaseMediaQueryFilter.h"
#include "library/model/OVUtilityMediaItem.h"
#include "platform/MainQueue.h"
#include "platform/UserDefaults.h"
#include "shell/FormFactor.h"
#include "shell/ShellServices.h"
#include "shell/frame/FrameScope.h"
#include "shell/frame/SplitViewController.h"
#include "shell/library/MediaQuerySource.h"
#include "shell/content/PlaceholderContentScreen.h"
#include "shell/content/ViewTypeFactory.h"
#include "shell/vocabulary/ListViewDefine.h"
#include "ui/kit/Appearance.h"
#include "ui/dialogs/OKCancelDialogView.h"
#include "ui/kit/Anim.h"
#include "ui/kit/PresentationHost.h"
#include "ui/stores/Fonts.h"
#include "ui/stores/ImageStore.h"
#include "ui/stores/Strings.h"

namespace shell {
namespace {

// Object name and the selected and unselected images of one tab button.
struct TabLook {
  const char* outlet;
  const char* imageOn;
  const char* imageOff;
};
// Matched to the buttons by position, while the tab types come from currentTabTypes(), so both
// must keep the same order: entry 1 is drawn on whichever button got types[1] as its tag. The
// constructor's button loop runs to 3, the length of this table.
constexpr TabLook kTabLooks[] = {{"oItem1Btn", "btn_home_on.png", "btn_home_off.png"},
                                 {"oItem2Btn", "btn_library_on.png", "btn_library_off.png"},
                                 {"oItem4Btn", "btn_externalstorage_on.png", "btn_externalstorage_off.png"}};

// The sender goes along because observers use it to tell which frame the message belongs to, as
// the constructor's own observer does with framescope::concerns.
void postSource(const char* name, const void* sender, int64_t source) {
  platform::NotificationCenter::defaultCenter().post(name, sender,
                                                     {{DeviceTabSelectDeviceTypeUserInfoKey, platform::Value(source)}});
}

QString qs(const std::optional<std::string>& s) { return s ? QString::fromStdString(*s) : QString(); }

// The tab buttons are their images; the tab's title is the tooltip and the accessible name.
constexpr int kTabImageSide = 40;

// Adds the image at ratios 1 and 2 so that QIcon can choose one for the screen's pixel density.
// The file name is kept as a property because a QIcon does not tell which image it was made from.
void setTabImage(QPushButton* b, const char* image) {
  const QString name = QString::fromLatin1(image);
  QIcon icon;
  for (const double ratio : {1.0, 2.0}) icon.addPixmap(ui::ImageStore::named(name, {kTabImageSide, kTabImageSide}, ratio));
  b->setIcon(icon);
  b->setProperty("imageName", name);
}

// The button takes ownership of the effect and deletes the one it had, so dimming the same button
// repeatedly, as repeated tab changes in a picker do, does not pile up effects.
void setDimmed(QPushButton* b, bool dimmed) {
  b->setEnabled(!dimmed);
  if (dimmed) {
    auto* effect = new QGraphicsOpacityEffect(b);
    effect->setOpacity(0.5);
    b->setGraphicsEffect(effect);
  } else {
    b->setGraphicsEffect(nullptr);
  }
}

}  // namespace

// The two picker modes start on the library tab and the other modes on home. The order in the body
// matters: buttons and layouts first, then the observers, then updateTabs, which gives the buttons
// the tags that changeContentsOfTabType compares.
TopTabViewController::TopTabViewController(int64_t vcMode, QWidget* parent)
    : ui::Screen(parent),
      vcMode_(vcMode),
      selectedTabType_(vcMode == VCModeAddSong || vcMode == VCModeQuickLocation ? TabTypeLibrary : TabTypeHome) {
  setObjectName(QStringLiteral("TopTabViewController"));
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(0);
  contentView_ = new QWidget(this);
  contentView_->setObjectName(QStringLiteral("oContentView"));
  contentLayout_ = new QStackedLayout(contentView_);
  layout->addWidget(contentView_, 1);

  auto* bar = new QWidget(this);
  bar->setObjectName(QStringLiteral("oTabBar"));
  bar->setFixedHeight(52);
  bar->setAutoFillBackground(true);
  bar->setStyleSheet(QStringLiteral("#oTabBar { border-top: 1px solid %1; background: %2; }")
                         .arg(ui::Appearance::separator().name(QColor::HexArgb), ui::Appearance::panelGround().name()));
  auto* row = new QHBoxLayout(bar);
  row->setContentsMargins(4, 2, 4, 2);
  row->setSpacing(2);
  for (int i = 0; i < 3; ++i) {
    auto* b = new QPushButton(bar);
    b->setObjectName(QString::fromLatin1(kTabLooks[i].outlet));
    b->setCheckable(true);
    b->setFlat(true);
    b->setIconSize({kTabImageSide, kTabImageSide});
    b->setStyleSheet(QStringLiteral("QPushButton { border: none; background: transparent; }"));
    b->setMinimumWidth(kTabImageSide);
    b->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    b->setFocusPolicy(Qt::NoFocus);
    // A checkable button has already toggled itself when clicked is emitted, so a click on the
    // selected tab would leave it unmarked. The mark is put back to the current selection before
    // the click is handled. The tag is read at click time because updateTabs may have changed it
    // since.
    connect(b, &QPushButton::clicked, this, [this, b] {
      // The tag is the tab type; the selection mark is set by changeContentsOfTabType.
      b->setChecked(b->property("tag").toLongLong() == selectedTabType_);
      didSelectTabItem(b->property("tag").toLongLong());
    });
    row->addWidget(b, 2);
    itemBtns_.push_back(b);
  }
  // A tab button of the phone layout with no tab behind it; it only takes part in the dimming.
  item3Btn_ = new QPushButton(bar);
  item3Btn_->setObjectName(QStringLiteral("oItem3Btn"));
  item3Btn_->hide();
  for (int k = 0; k < kQuickButtonCount; ++k) {
    auto* holder = new QWidget(bar);
    holder->setObjectName(QStringLiteral("oQuick%1TabItem").arg(k + 1));
    auto* h = new QHBoxLayout(holder);
    h->setContentsMargins(0, 0, 0, 0);
    auto* q = new QPushButton(QStringLiteral("Q%1").arg(k + 1), holder);
    q->setObjectName(QStringLiteral("oQuick%1Btn").arg(k + 1));
    q->setProperty("tag", k);
    q->setFixedSize(40, 40);
    q->setFocusPolicy(Qt::NoFocus);
    connect(q, &QPushButton::clicked, this, [this, k] { quickAction(k); });
    h->addWidget(q);
    row->addWidget(holder);
    quickBtns_[k] = q;
    quickHolders_[k] = holder;
  }
  layout->addWidget(bar);

  auto& center = platform::NotificationCenter::defaultCenter();
  // Undone by removeSender in the destructor.
  framescope::addSender(this, this);
  // didSelectDeviceType does not store the source itself; deviceType_ follows this notification.
  // Messages that concern another frame, or that carry no number, leave it as it is.
  observers_.push_back(center.addObserver(DeviceTabDidSelectDeviceTypeNotification, nullptr,
                                          [this](const platform::Notification& n) {
                                            if (!framescope::concerns(*this, n.object)) return;
                                            auto it = n.userInfo.find(DeviceTabSelectDeviceTypeUserInfoKey);
                                            if (it != n.userInfo.end() && it->second.isNumber())
                                              deviceType_ = it->second.toInt();
                                          }));
  // The covering stack stays while at least one media server is left and goes with the last one.
  observers_.push_back(center.addObserver("UPnPContentDirectoryDeviceDidChangeNotification", nullptr,
                                          [this](const platform::Notification&) {
                                            if (ShellServices::current().mediaServerCount() == 0 && topNASVC_)
                                              removeNoTabViewController(topNASVC_);
                                          }));
  // The storage notifications may come from another thread.
  observers_.push_back(center.addObserver("OvFileManagerDidDisconnectExternalStorageNotification", nullptr,
                                          [this](const platform::Notification&) {
                                            // Widgets may be touched only on the main thread. The
                                            // pointer is tested inside the closure, so that it too
                                            // is read there.
                                            platform::MainQueue::sync([this] {
                                              if (topStorageVC_) removeNoTabViewController(topStorageVC_);
                                            });
                                          }));
  observers_.push_back(center.addObserver("OvFileManagerDidDisappearWirelessStorageNotification", nullptr,
                                          [this](const platform::Notification&) {
                                            platform::MainQueue::sync([this] {
                                              if (topWirelessStorageVC_) removeNoTabViewController(topWirelessStorageVC_);
                                            });
                                          }));

  // The add-song and quick-location pickers do not listen, so a quick function cannot move them
  // off what the user is choosing. A notification that yields no steps is ignored.
  if (vcMode_ == VCModeNormal || vcMode_ == VCModeAlarmSong) {
    observers_.push_back(center.addObserver("OvQuickFunctionOpenLocationNotification", nullptr,
                                            [this](const platform::Notification& n) {
                                              if (auto steps = ShellServices::current().quickLocationSteps(n))
                                                showQuickLocation(*steps);
                                            }));
  }

  navigationItem().title = QString();
  // The frame shows the home tab whatever tab was stored last; screens read the stored tab to
  // learn where they are, so it follows what is shown from the start.
  if (vcMode_ == VCModeNormal) platform::UserDefaults::standard().setInteger(selectedTabType_, kSelectedTabTypeKey);
  // The tags must be in place before the selection, which finds the button to highlight by
  // comparing them.
  updateTabs();
  changeContentsOfTabType(selectedTabType_);
  updateQuickHolder();
}

// The observer callbacks capture this, so their tokens are dropped while the frame is still whole.
TopTabViewController::~TopTabViewController() {
  observers_.clear();
  framescope::removeSender(this);
}

// A mode outside the range gives an empty list, with which updateTabs hides the tab buttons.
std::vector<int64_t> TopTabViewController::currentTabTypes() const {
  if (vcMode_ >= VCModeNormal && vcMode_ <= VCModeQuickLocation) return ListViewDefine::allTabTypes();
  return {};
}

// Buttons beyond the end of the type list get tag -1 and are hidden: with two types, the third
// button gets -1. Stacks already built are not touched; listContainerViewControllerDidChangeTabs
// removes those whose type is gone.
void TopTabViewController::updateTabs() {
  const auto types = currentTabTypes();
  for (size_t i = 0; i < itemBtns_.size(); ++i) {
    const int64_t tag = i < types.size() ? types[i] : -1;
    // The cast picks a type QVariant can be built from on platforms where int64_t is a plain long.
    itemBtns_[i]->setProperty("tag", qlonglong(tag));
    const QString title = qs(ListViewDefine::titleOfTabType(tag));
    itemBtns_[i]->setToolTip(title);
    itemBtns_[i]->setAccessibleName(title);
    itemBtns_[i]->setVisible(tag >= 0);
  }
}

// Null when no button carries the type, which the dimming loop in changeContentsOfTabType checks
// for.
QPushButton* TopTabViewController::itemButton(int64_t tabType) const {
  for (QPushButton* b : itemBtns_)
    if (b->property("tag").toLongLong() == tabType) return b;
  return nullptr;
}

// Returns the stack tagged with the type, or builds one and adds it to the content layout. The
// source is settled at that moment: pickers use DeviceTypeDocument, other modes the value stored
// for the tab if it is a number isTabLibrarySource accepts, and otherwise deviceType_. A stack
// that already exists is returned unchanged, whatever has been stored since.
TabContentsNavigationController* TopTabViewController::viewControllerFromTabType(int64_t tabType) {
  for (auto* nc : viewControllers_)
    if (nc->tag() == tabType) return nc;
  auto* container = new ListContainerViewController(ListViewDefine::viewTypeFromTabType(tabType));
  container->setFilter(BaseMediaQueryFilter::filter());
  container->setVcMode(vcMode_);
  container->setHeaderTitle(qs(ListViewDefine::titleOfTabType(tabType)));
  int64_t source = deviceType_;
  if (vcMode_ == VCModeAddSong || vcMode_ == VCModeQuickLocation) {
    source = DeviceTypeDocument;
  } else if (const char* key = selectedDeviceTypeKeyOfTabType(tabType)) {
    // The tab opens on the source last chosen on it (for the library tab, the one start-up
    // picked), which its selector and its screens show too.
    // A value no list can show (written by an earlier version) leaves the frame's own.
    const auto stored = platform::UserDefaults::standard().objectForKey(key);
    if (stored.isNumber() && isTabLibrarySource(stored.toInt())) source = stored.toInt();
  }
  container->setDeviceType(source);
  // Built without a parent; adding it to the layout below makes it a child of contentView_. A
  // stacked layout shows its first widget at once, so the very first stack becomes current here.
  auto* nc = new TabContentsNavigationController(container);
  nc->setTag(tabType);
  nc->setDelegate(this);
  nc->setBarHidden(false);
  viewControllers_.push_back(nc);
  contentLayout_->addWidget(nc);
  return nc;
}

// Both conditions are needed: after removeStack the layout may show another tab's stack while
// selectedTabType_ is unchanged, and the result is then null until the selected one is rebuilt.
TabContentsNavigationController* TopTabViewController::currentStack() const {
  for (auto* nc : viewControllers_)
    if (nc->tag() == selectedTabType_ && contentLayout_->currentWidget() == nc) return nc;
  return nullptr;
}

// Stacks of the other tabs stay alive in the layout but are not reported as visible.
std::vector<ui::Screen*> TopTabViewController::visibleChildScreens() const {
  if (auto* nc = currentStack()) return {nc};
  return {};
}

// Shows the tab's stack and redraws the buttons. The appearance calls bracket the switch so that
// both stacks learn of it, but are left out when the frame itself is not visible or the stack
// stays the same. Calling it for the selected tab is therefore a plain refresh of the button
// images and marks.
void TopTabViewController::changeContentsOfTabType(int64_t tabType) {
  // Read before the incoming stack is fetched: the first stack built becomes current by itself and
  // would then be taken for the outgoing one.
  TabContentsNavigationController* outgoing = currentStack();
  TabContentsNavigationController* incoming = viewControllerFromTabType(tabType);
  const bool shown = isVisibleScreen() && outgoing != incoming;
  if (shown && outgoing) outgoing->beginAppearanceTransition(false, false);
  if (shown) incoming->beginAppearanceTransition(true, false);
  selectedTabType_ = tabType;
  contentLayout_->setCurrentWidget(incoming);
  for (size_t i = 0; i < itemBtns_.size(); ++i) {
    QPushButton* b = itemBtns_[i];
    const bool selected = b->property("tag").toLongLong() == tabType;
    setTabImage(b, selected ? kTabLooks[i].imageOn : kTabLooks[i].imageOff);
    b->setChecked(selected);
  }
  if (tabType == TabTypeLibrary && (vcMode_ == VCModeAddSong || vcMode_ == VCModeQuickLocation)) {
    // The picker stays on the library tab.
    for (QPushButton* b : {itemButton(TabTypeHome), item3Btn_, itemButton(TabTypeExternalStorage)})
      if (b) setDimmed(b, true);
  }
  if (shown && outgoing) outgoing->endAppearanceTransition();
  if (shown) incoming->endAppearanceTransition();
}

// Stores the choice and posts both notifications before anything is switched, so listeners run
// while the old tab is still showing. selectedTabType_ also still holds the old tab, which is how
// a second tap on the same tab is recognised; that tap goes back to the tab's first screen, and
// scrolls the home view to its top if it is showing. A tab without a stored-source key is
// announced with source 0.
void TopTabViewController::didSelectTabItem(int64_t tabType) {
  auto& defaults = platform::UserDefaults::standard();
  defaults.setInteger(tabType, kSelectedTabTypeKey);
  const char* key = selectedDeviceTypeKeyOfTabType(tabType);
  const int64_t source = key ? defaults.integerForKey(key, 0) : 0;
  postSource(upperTabChanged, this, source);
  platform::NotificationCenter::defaultCenter().post(BottomTabChanged, this,
                                                     {{ChangeTabUserInfoKey, platform::Value(tabType)}});
  if (tabType == selectedTabType_) {
    TabContentsNavigationController* nc = currentStack();
    if (!nc) return;
    if (tabType == TabTypeHome) {
      if (auto* top = dynamic_cast<ListContainerViewController*>(nc->topScreen()))
        if (top->contentVC() && top->contentVC()->viewType() == ViewTypeHomeView) top->contentVC()->scrollToTop();
    }
    nc->popToRoot(true);
    return;
  }
  changeContentsOfTabType(tabType);
}

ui::NavStack* TopTabViewController::rootStack() const { return navStack(); }

// Finds the nearest host among the parent widgets. It is null when the frame sits in none, and
// callers then delete the screen they built or skip the dismissal.
ui::PresentationHost* TopTabViewController::presentationHost() const {
  for (QWidget* w = parentWidget(); w; w = w->parentWidget())
    if (auto* host = qobject_cast<ui::PresentationHost*>(w)) return host;
  return nullptr;
}

// True for any position on the root stack, not just the top, so a covering stack below the player
// still counts. Without a root stack the answer is false, so callers may use the root stack after
// a true result.
bool TopTabViewController::isShowingViewController(const ui::Screen* screen) const {
  ui::NavStack* root = rootStack();
  if (!root || !screen) return false;
  const auto screens = root->screens();
  return std::find(screens.begin(), screens.end(), screen) != screens.end();
}

TopNoTabViewController* TopTabViewController::coveringStack(int64_t deviceType) const {
  switch (deviceType) {
    case DeviceTypeNAS: return topNASVC_;
    case DeviceTypeStorage: return topStorageVC_;
    case DeviceTypeWirelessStorage: return topWirelessStorageVC_;
    default: return nullptr;
  }
}

// Sources shown inside the tabs are just announced, while the others get a covering stack, built
// on first use and reused as long as its pointer is alive. With the media servers showing, picking
// the external storage pops their stack and pushes the storage one; picking the media servers
// again goes back to the first screen of their stack.
void TopTabViewController::didSelectDeviceType(int64_t deviceType) {
  ui::NavStack* root = rootStack();
  for (TopNoTabViewController* vc : {topNASVC_.data(), topStorageVC_.data(), topWirelessStorageVC_.data()}) {
    if (vc && vc->deviceType() != deviceType && isShowingViewController(vc)) {
      root->pop(false);
      break;
    }
  }
  auto& services = ShellServices::current();
  // Points at the member for the chosen source, so that the showing code after the switch is
  // shared by the three covering stacks.
  QPointer<TopNoTabViewController>* slot = nullptr;
  switch (deviceType) {
    case 0:
    case 1:
    case 5:
    case 6: postSource(upperTabChanged, this, deviceType); return;
    case DeviceTypeNAS:
      slot = &topNASVC_;
      if (!*slot)
        *slot = new TopNoTabViewController(ViewTypeNASDeviceList, deviceType,
                                           ui::Strings::ids("IDS_TABTITLE_NETWORKLIBRARY"));
      break;
    case DeviceTypeStorage:
      slot = &topStorageVC_;
      if (!*slot)
        *slot = new TopNoTabViewController(ViewTypeStorageFileList, deviceType,
                                           QString::fromStdString(services.externalStorageDeviceName()));
      break;
    case DeviceTypeWirelessStorage: {
      slot = &topWirelessStorageVC_;
      if (!*slot)
        *slot = new TopNoTabViewController(ViewTypeStorageFileList, deviceType,
                                           QString::fromStdString(services.wirelessStorageDeviceName()));
      // The device's name is known once its session is open, which happens off the main thread.
      QPointer<TopNoTabViewController> made = *slot;
      // Asked for on each selection, also when the stack already exists. The name is read again
      // once the session is open, and an empty one keeps the title given at creation. The weak
      // pointer covers a stack deleted in the meantime.
      services.openWirelessStorageIfNeeds([made] {
        const std::string name = ShellServices::current().wirelessStorageDeviceName();
        if (made && !name.empty()) made->setTitle(QString::fromStdString(name));
      });
      break;
    }
    default: return;
  }
  // Without a root stack the covering stack is built and kept, but not shown.
  TopNoTabViewController* vc = *slot;
  vc->setDelegate(this);
  if (!root) return;
  if (isShowingViewController(vc))
    vc->popToRootViewControllerAnimated(true);
  else
    root->push(vc, false);
}

// Takes out a covering stack whose source has gone, wherever it lies. A pop would remove just the
// top screen, so the stack is set again without it: frame, media servers, player becomes frame,
// player. Nothing happens if it is not on the root stack.
void TopTabViewController::removeNoTabViewController(TopNoTabViewController* vc) {
  ui::NavStack* root = rootStack();
  if (!vc || !isShowingViewController(vc)) return;
  vc->popToRootViewControllerAnimated(false);
  std::vector<ui::Screen*> rest;
  for (ui::Screen* s : root->screens())
    if (s != vc) rest.push_back(s);
  root->setStack(rest, false);
  // Has to follow setStack: with the covering stack still listed, didSelectDeviceType would pop
  // the top screen, which may be a different one. The notification after it brings deviceType_
  // back to 0 through the constructor's observer.
  didSelectDeviceType(0);
  postSource(DeviceTabDidSelectDeviceTypeNotification, this, 0);
}

// Does nothing if the player is already anywhere on the root stack. The check goes by object name,
// so a screen registered for ViewTypeMusic must carry that name, or each call would push another.
void TopTabViewController::showMusicView() {
  ui::NavStack* root = rootStack();
  if (!root) return;
  for (ui::Screen* s : root->screens())
    if (s->objectName() == QStringLiteral("MusicViewController")) return;
  ContentScreen* music = createRegisteredContentScreen(ViewTypeMusic);
  if (!music) music = new PlaceholderContentScreen(QStringLiteral("MusicViewController"));
  music->setViewType(ViewTypeMusic);
  root->push(music, false);
  // No push slide: the screen moves in from the top instead.
  QPointer<ui::Screen> moving(music);
  // The vertical offset runs from minus the stack's height to 0, for example from -800 to 0 in a
  // stack 800 pixels high. The screen may be popped and deleted on the way, hence the weak
  // pointer. The end callback sets 0 whatever its flag says, so the screen does not stay part-way.
  ui::Anim::run(
      music, kMusicViewTransitionMs, -root->height(), 0,
      [moving](const QVariant& y) {
        if (moving) moving->move(moving->x(), y.toInt());
      },
      [moving](bool) {
        if (moving) moving->move(moving->x(), 0);
      },
      QEasingCurve::InQuad);
}

// The completion is handed to the host; with no host the screen is deleted and the completion is
// not called.
void TopTabViewController::showSettingViewCompletion(std::function<void()> completion) {
  auto* container = new ListContainerViewController(ViewTypeSettings);
  container->setHeaderTitle(ui::Strings::ids("IDS_LBL_SETTING_TITLE"));
  // Two columns in the wide layout, the list alone in the narrow one, as the window's shape
  // says whatever it was when Settings opened: the wide layout shows the imported-library
  // management beside the settings.
  const int64_t vcMode = vcMode_;
  // The second column comes from a callback, so document editing starts when that column is built
  // and not when Settings opens. The mode is captured by value, which keeps the callback
  // independent of the frame's lifetime.
  ui::Screen* presented = new SplitViewController(new RotateNavigationController(container), [vcMode] {
    ShellServices::current().startDocumentEditing();
    auto* management = new ListContainerViewController(ViewTypeEditHDAlbumList);
    management->setHeaderTitle(ui::Strings::ids("IDS_LBL_SETTING_ROW_HDLIBRARY_MANAGEMET"));
    management->setFilter(BaseMediaQueryFilter::filter());
    management->setDeviceType(DeviceTypeDocument);
    management->setVcMode(vcMode);
    return static_cast<ui::NavStack*>(new RotateNavigationController(management));
  });
  if (ui::PresentationHost* host = presentationHost())
    host->present(presented, true, std::move(completion));
  else
    delete presented;
}

// The negative test comes first because a negative index turned into size_t would be huge. An
// index with no quick function behind it is ignored: with two of them, index 2 does nothing.
void TopTabViewController::quickAction(int index) {
  auto& services = ShellServices::current();
  if (index >= 0 && size_t(index) < services.quickHolderCount()) services.quickAction(size_t(index));
}

// Opens the location in two stages: the switch to the library tab happens at once, the screens of
// the path are added on a later turn of the main queue. isShowProcessing_ turns away further
// requests until both are done. The steps are all checked first, so a location with a missing item
// leaves the current tab and source as they were.
void TopTabViewController::showQuickLocation(const std::vector<QuickLocationStep>& steps) {
  if (isShowProcessing_) return;
  isShowProcessing_ = true;
  for (const QuickLocationStep& step : steps) {
    if (step.hasMediaItem && !step.mediaItem) {
      // A song, album or playlist of the location is gone: say so and open nothing.
      OKCancelDialogView::showWithTitle(ui::Strings::ids("IDS_LBL_HOME_QUICK_DELETE"), QString(),
                                        ui::Strings::ids("IDS_BTN_OK"), QString(), [](DialogBaseView&, int64_t) {});
      // Without this reset, later quick locations would be refused.
      isShowProcessing_ = false;
      return;
    }
  }
  deviceType_ = DeviceTypeDocument;
  platform::UserDefaults::standard().setInteger(TabTypeLibrary, kSelectedTabTypeKey);
  TabContentsNavigationController* library = viewControllerFromTabType(TabTypeLibrary);
  // The path is built on the library's first screen, so whatever was open above it goes first.
  library->popToRoot(false);
  changeContentsOfTabType(TabTypeLibrary);
  postSource(upperTabChanged, this, DeviceTypeDocument);
  platform::NotificationCenter::defaultCenter().post(BottomTabChanged, this,
                                                     {{ChangeTabUserInfoKey, platform::Value(TabTypeLibrary)}});
  QPointer<TopTabViewController> self(this);
  QPointer<TabContentsNavigationController> stack(library);
  // Frame and stack may be deleted before this runs, so both are held weakly; the steps are
  // copied.
  platform::MainQueue::async([self, stack, steps] {
    if (self && stack) {
      std::vector<ui::Screen*> screens = stack->screens();
      auto* current = dynamic_cast<ListContainerViewController*>(stack->topScreen());
      if (current) current->setDeviceType(DeviceTypeDocument);
      // Each screen is made by the content of the one before it, and the result is set in one go:
      // from the library root, two steps A and B give root, A, B, so going back from B leads to A.
      // A step of another view type, or one that yields no screen, is skipped and the next step
      // continues from the same screen. A screen without content ends the path, and what was
      // gathered so far is still shown.
      for (const QuickLocationStep& step : steps) {
        const int64_t t = step.viewType;
        const bool replayed = (t >= 0 && t <= 5) || t == ViewTypeComposer || t == ViewTypeCompilation ||
                              t == ViewTypeLibraryView || t == ViewTypeDirectory;
        if (!replayed) continue;
        if (!current || !current->contentVC()) break;
        ListContainerViewController* next =
            current->contentVC()->nextListContainerVCWithViewType(step.nextViewType, step.mediaItem);
        if (!next) continue;
        screens.push_back(next);
        current = next;
      }
      stack->setStack(screens, false);
    }
    // Queued outside the check above, so the flag is cleared even when the library stack has gone.
    platform::MainQueue::async([self] {
      if (self) self->isShowProcessing_ = false;
    });
  });
}

// Shows as many buttons as there are quick functions, from the left: with two, Q1 and Q2 appear
// and Q3 is hidden because 2 < 3. The picker modes hide all three.
void TopTabViewController::updateQuickHolder() {
  const size_t n = ShellServices::current().quickHolderCount();
  const bool picker = vcMode_ == VCModeAddSong || vcMode_ == VCModeQuickLocation;
  for (int k = 0; k < kQuickButtonCount; ++k) quickHolders_[k]->setHidden(picker || n < size_t(k + 1));
}

// The number of quick functions may have changed while another screen was in front.
void TopTabViewController::willAppear(bool) { updateQuickHolder(); }

// Taking the stack off the list first makes viewControllerFromTabType build a new one for that
// tab. Removing it from the layout leaves it a child of contentView_, so it is hidden as well.
// Deletion waits for the event loop, which lets a caller still finish with the pointer.
void TopTabViewController::removeStack(TabContentsNavigationController* stack) {
  std::erase(viewControllers_, stack);
  contentLayout_->removeWidget(stack);
  stack->hide();
  stack->deleteLater();
}

void TopTabViewController::tabContentsNavigationControllerShowSettings(TabContentsNavigationController&) {
  showSettingViewCompletion({});
}

void TopTabViewController::tabContentsNavigationControllerDidSelectDeviceType(TabContentsNavigationController&,
                                                                             int64_t deviceType) {
  didSelectDeviceType(deviceType);
}

void TopTabViewController::tabContentsNavigationControllerShowMusicView(TabContentsNavigationController&) {
  showMusicView();
}

// The frame is the editor's delegate, so a changed tab list comes back through
// listContainerViewControllerDidChangeTabs, which also dismisses the editor.
void TopTabViewController::tabContentsNavigationControllerShowEditTabView(TabContentsNavigationController&) {
  auto* editor = new ListContainerViewController(ViewTypeEditTab);
  editor->setHeaderTitle(ui::Strings::ids("IDS_TABTITLE_OTHERS"));
  editor->setDelegate(this);
  auto* nc = new RotateNavigationController(editor);
  if (ui::PresentationHost* host = presentationHost())
    host->present(nc, true);
  else
    delete nc;
}

// Drops the oldest stack and those whose type is no longer listed, retags the buttons, then shows
// the selected tab again, rebuilding its stack if it was among those dropped. The visible stack
// gets its disappearance calls around the removal, and the one shown afterwards gets its
// appearance calls.
void TopTabViewController::listContainerViewControllerDidChangeTabs(ListContainerViewController&) {
  const bool shown = isVisibleScreen();
  TabContentsNavigationController* before = currentStack();
  if (shown && before) before->beginAppearanceTransition(false, false);
  if (!viewControllers_.empty()) removeStack(viewControllers_.front());
  const auto types = currentTabTypes();
  // Goes through a copy because removeStack erases from viewControllers_.
  for (auto* nc : std::vector<TabContentsNavigationController*>(viewControllers_))
    if (std::find(types.begin(), types.end(), nc->tag()) == types.end()) removeStack(nc);
  updateTabs();
  // The stack may have been removed above, but deleteLater keeps it alive until control returns to
  // the event loop.
  if (shown && before) before->endAppearanceTransition();
  // Show the selected tab again, rebuilt when it was removed.
  TabContentsNavigationController* nc = viewControllerFromTabType(selectedTabType_);
  contentLayout_->setCurrentWidget(nc);
  auto* top = dynamic_cast<ListContainerViewController*>(nc->topScreen());
  // Set before the appearance calls below so that it is in force when they run, and cleared once
  // the editor's dismissal has finished.
  if (top) top->setViewWillAppearNoAnimated(true);
  if (shown) {
    nc->beginAppearanceTransition(true, false);
    nc->endAppearanceTransition();
  }
  // The selected stack is already current, so this sends no second round of appearance calls; it
  // redraws the buttons to match their new tags.
  changeContentsOfTabType(selectedTabType_);
  QPointer<ListContainerViewController> guard(top);
  if (ui::PresentationHost* host = presentationHost())
    host->dismiss(true, [guard] {
      if (guard) guard->setViewWillAppearNoAnimated(false);
    });
}

void TopTabViewController::topNoTabViewControllerShowSettings(TopNoTabViewController&) { showSettingViewCompletion({}); }

// Takes the same path as a source picked on a tab: another source pops the covering stack, its own
// source returns to its first screen.
void TopTabViewController::topNoTabViewControllerDidSelectDeviceType(TopNoTabViewController&, int64_t deviceType) {
  didSelectDeviceType(deviceType);
}

void TopTabViewController::topNoTabViewControllerShowMusicView(TopNoTabViewController&) { showMusicView(); }

}  // namespace shell
