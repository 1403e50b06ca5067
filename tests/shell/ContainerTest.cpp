/*
 * Checks how a view type number becomes a list screen, and how the container around that screen
 * passes on what it is given. The rules for title mode, content area and source selector are first
 * tried as static functions over tables, then on a live container, to show that its setters apply
 * them. Source and mode go in through the container and are read back from its content, its title
 * view and its two selectors. The selected tab and each tab's source live in the shared user
 * defaults, which several tests write before they build a container.
 */
#include <gtest/gtest.h>

#include <QFontInfo>
#include <QLabel>
#include <QPushButton>
#include <memory>
#include <set>

#include "ShellTestSupport.h"
#include "platform/LocalizedString.h"
#include "platform/accessory/AccessoryManager.h"
#include "platform/UserDefaults.h"
#include "shell/container/DeviceTabView.h"
#include "shell/container/ListContainerViewController.h"
#include "shell/content/PlaceholderContentScreen.h"
#include "shell/content/ViewTypeFactory.h"
#include "shell/title/NaviTitleView.h"
#include "shell/vocabulary/ListViewDefine.h"
#include "ui/controls/TickerLabel.h"
#include "ui/kit/Appearance.h"

using shell::ContentCreation;
using shell::ListContainerViewController;

namespace {

platform::UserDefaults& defaults() { return platform::UserDefaults::standard(); }

}  // namespace

// The loop starts below 0 and ends above 94, so numbers outside the table are shown to give no
// screen. The spec and the factory are asked separately and must agree on which types have
// content.
TEST(ViewTypeFactory, EveryTypeGetsItsContentClassOrNone) {
  // Numbers inside the range that have no content of their own. A type that gains a screen has to
  // leave this set, or both expectations below fail for it.
  const std::set<int64_t> none = {10, 31, 32, 63, 64, 65, 66, 81};
  for (int64_t v = -2; v <= 96; ++v) {
    const auto spec = shell::contentScreenSpec(v);
    std::unique_ptr<shell::ContentScreen> screen(shell::createContentScreen(v));
    // For example -1 and 95 are out of range and 81 is in the set, so all three expect nothing,
    // while 94 is the last number that expects a screen.
    const bool expectNone = v < 0 || v > 94 || none.count(v);
    EXPECT_EQ(spec.creation == ContentCreation::None, expectNone) << v;
    EXPECT_EQ(screen == nullptr, expectNone) << v;
    if (!screen) continue;
    // A built screen is its own class; the others are placeholders naming theirs.
    auto* placeholder = dynamic_cast<shell::PlaceholderContentScreen*>(screen.get());
    // A placeholder's meta-object would name the placeholder class, so it is asked for the name it
    // was given. A built screen's meta-object name carries its namespace, and the last "::"
    // section drops it: "settingsui::OvSurroundViewController" becomes "OvSurroundViewController".
    const QString className = placeholder ? placeholder->className()
                                          : QString::fromLatin1(screen->metaObject()->className()).section("::", -1);
    // Catches a built screen registered under another type's number, since its real class then
    // differs from the one in the spec.
    EXPECT_EQ(className, QString::fromLatin1(spec.className)) << v;
  }
  // A few rows by name, so a shifted table shows.
  const std::pair<int64_t, const char*> rows[] = {{0, "OvPlaylistListViewController"},
                                                  {8, "OvAnotherViewController"},
                                                  {12, "OvPlaylistListViewController"},
                                                  {33, "OvStorageFileListViewController"},
                                                  {53, "SpotifyLogOutViewController"},
                                                  {84, "OvHomeViewController"},
                                                  {85, "OvLibraryViewController"},
                                                  {89, "OvDirectoryListViewController"},
                                                  {94, "OvQuickSettingItemSelectViewController"}};
  for (auto [v, name] : rows) EXPECT_STREQ(shell::contentScreenSpec(v).className, name) << v;
  // These three neighbours have different setting types, so a row that slipped by one place shows
  // here as well.
  EXPECT_EQ(shell::contentScreenSpec(93).settingType, 0);
  EXPECT_EQ(shell::contentScreenSpec(94).settingType, 1);
  EXPECT_EQ(shell::contentScreenSpec(92).settingType, -1);
}

// A screen not built yet tells the user so in their language, never the class it stands for.
TEST(PlaceholderContentScreen, SaysTheScreenIsNotAvailableInTheUsersLanguage) {
  struct Case {
    const char* language;
    const char* text;
  };
  // The language is set before the screen is built, so the label has the right one from
  // construction on.
  for (const Case& c : {Case{"en", "This screen is not available yet."}, Case{"ja", "この画面はまだ使えません。"}}) {
    platform::setPreferredLanguage(c.language);
    shell::PlaceholderContentScreen screen(QStringLiteral("OvQuickPlaySettingViewController"), 1);
    // View type and source are set after construction, as a container does it, so a label
    // rewritten by either setter would be caught too.
    screen.setViewType(ViewTypeLibraryView);
    screen.setDeviceType(1);  // the imported files: no source named either
    auto* label = screen.findChild<QLabel*>(QStringLiteral("oPlaceholderLbl"));
    ASSERT_NE(label, nullptr);
    EXPECT_EQ(label->text(), QString::fromUtf8(c.text)) << c.language;
    // The class name stays available to code, which the factory test above relies on, though the
    // label does not show it.
    EXPECT_EQ(screen.className(), QStringLiteral("OvQuickPlaySettingViewController"));
  }
  // The preferred language is shared by the whole process; the search title expected further down
  // is the English one.
  platform::setPreferredLanguage("en");
}

// The two screens get their tabs by different routes: the library screen reads the stored tab
// while it is created, so the default is written first, and the others screen takes the list
// passed to the factory.
TEST(ViewTypeFactory, LibraryScreenTakesTheStoredTabAndOthersScreenTheTabTypes) {
  defaults().setInteger(2, kSelectedTabTypeKey);
  std::unique_ptr<shell::ContentScreen> library(shell::createContentScreen(ViewTypeLibraryView));
  EXPECT_EQ(library->tabType(), 2) << "the stored tab, not the tab that will show it";
  std::unique_ptr<shell::ContentScreen> others(shell::createContentScreen(ViewTypeOthers, {0, 2}));
  EXPECT_EQ(others->tabTypes(), (std::vector<int64_t>{0, 2}));
}

// The container creates its content in its constructor and makes itself the delegate. What is set
// on it later must reach the content, and the source must reach both selectors, whichever of them
// is on show.
TEST(ListContainer, CreatesItsContentAndForwardsWhatItIsGiven) {
  ListContainerViewController container(ViewTypeAlbumList);
  ASSERT_NE(container.contentVC(), nullptr);
  EXPECT_EQ(container.contentVC()->viewType(), ViewTypeAlbumList);
  EXPECT_EQ(container.contentVC()->delegate(), &container);
  container.setDeviceType(1);
  container.setVcMode(VCModeAlarmSong);
  container.setShowSuffleCell(true);
  EXPECT_EQ(container.contentVC()->deviceType(), 1);
  EXPECT_EQ(container.contentVC()->vcMode(), VCModeAlarmSong);
  EXPECT_TRUE(container.contentVC()->showShuffleCell());
  EXPECT_EQ(container.topDeviceTabView()->selectedDeviceType(), 1);
  EXPECT_EQ(container.leftDeviceTabView()->selectedDeviceType(), 1);

  // This view type has no content screen, so the container must work with a null content and still
  // remember its own source.
  ListContainerViewController empty(ViewTypeMusic);
  EXPECT_EQ(empty.contentVC(), nullptr);
  empty.setDeviceType(1);  // forwards to nothing
  EXPECT_EQ(empty.deviceType(), 1);
}

TEST(ListContainer, TitleIndicatorModeByTypeAndFormFactor) {
  struct Case {
    int64_t viewType;
    int64_t vcMode;
    int64_t phone;
    int64_t pad;
  };
  // On a pad, several types lose the indicator they have on a phone, while the settings list and
  // the two detail screens marked Setting twice keep it. The mode can outweigh the type: the
  // library view goes from Output to None in VCModeQuickLocation, yet keeps Output in
  // VCModeAddSong.
  const Case cases[] = {
      {ViewTypeContaceUs, 0, NaviTitleModeSetting, NaviTitleModeNone},
      {ViewTypeSettings, 0, NaviTitleModeSetting, NaviTitleModeSetting},
      {ViewTypeSpotifySignin, 0, NaviTitleModeSpotify, NaviTitleModeNone},
      {ViewTypeAppleMusicSignin, 0, NaviTitleModeAppleMusic, NaviTitleModeNone},
      {ViewTypeImportFilter, 0, NaviTitleModeMora, NaviTitleModeNone},
      {ViewTypeImportEOrvaloAlbumDetail, 0, NaviTitleModeEOrvalo, NaviTitleModeNone},
      {ViewTypeImportOtotoyList, 0, NaviTitleModeOtotoy, NaviTitleModeNone},
      {ViewTypeQuickList, 0, NaviTitleModeNone, NaviTitleModeNone},
      {ViewTypeSettingsQuickRepeatMode, 0, NaviTitleModeNone, NaviTitleModeNone},
      {ViewTypeSettingsExternalDeviceDetail, 0, NaviTitleModeSetting, NaviTitleModeSetting},
      {ViewTypeWirelessStorageWifiSetting, 0, NaviTitleModeSetting, NaviTitleModeNone},
      {ViewTypeWirelessStorageWifiManualSetting, 0, NaviTitleModeSetting, NaviTitleModeSetting},
      {ViewTypeStreamingView, 0, NaviTitleModeSetting, NaviTitleModeNone},
      {ViewTypeTradeLaw, 0, NaviTitleModeSetting, NaviTitleModeNone},
      {ViewTypeLibraryView, 0, NaviTitleModeOutput, NaviTitleModeOutput},
      {ViewTypeAlbumList, 0, NaviTitleModeOutput, NaviTitleModeOutput},
      {ViewTypeDirectory, 0, NaviTitleModeOutput, NaviTitleModeOutput},
      {ViewTypeLibraryView, VCModeQuickLocation, NaviTitleModeNone, NaviTitleModeNone},
      {ViewTypeSettings, VCModeQuickLocation, NaviTitleModeNone, NaviTitleModeNone},
      {ViewTypeLibraryView, VCModeAddSong, NaviTitleModeOutput, NaviTitleModeOutput},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(ListContainerViewController::naviTitleModeFor(c.viewType, c.vcMode, false), c.phone)
        << nameOfViewType(c.viewType) << " mode " << c.vcMode;
    EXPECT_EQ(ListContainerViewController::naviTitleModeFor(c.viewType, c.vcMode, true), c.pad)
        << nameOfViewType(c.viewType) << " mode " << c.vcMode << " (pad)";
  }
  // The mode changes after construction here, so the title view has to be worked out again by
  // setVcMode and not just once at the start.
  ListContainerViewController settings(ViewTypeSettings);
  EXPECT_EQ(settings.naviTitleView()->mode(), NaviTitleModeSetting);
  settings.setVcMode(VCModeQuickLocation);
  EXPECT_EQ(settings.naviTitleView()->mode(), NaviTitleModeNone);
}

TEST(ListContainer, ContentAreaByTypeAndFormFactor) {
  struct Case {
    int64_t viewType;
    bool phone;
    bool pad;
  };
  // Three outcomes occur: full area on both form factors, on the phone alone (home, streaming,
  // external storage), or on neither.
  const Case cases[] = {{ViewTypeSettings, true, true},         {ViewTypeDemo, true, true},
                        {ViewTypeSettingsGeneral, true, true},  {ViewTypeSettingsExternalDeviceDetail, false, false},
                        {ViewTypeHomeView, true, false},        {ViewTypeStreamingView, true, false},
                        {ViewTypeExternalStorageView, true, false}, {ViewTypeSettingsQuickRepeatMode, true, true},
                        {ViewTypeQuickList, false, false},      {ViewTypeLibraryView, false, false},
                        {ViewTypeAlbumList, false, false}};
  for (const Case& c : cases) {
    EXPECT_EQ(ListContainerViewController::usesFullContentArea(c.viewType, false), c.phone) << c.viewType;
    EXPECT_EQ(ListContainerViewController::usesFullContentArea(c.viewType, true), c.pad) << c.viewType << " pad";
  }
  // Home takes the full area on a phone alone, so this part needs the test run to count as a
  // phone. The content must sit directly in the chosen area, because the parent widget is what is
  // compared.
  ListContainerViewController home(ViewTypeHomeView);
  EXPECT_EQ(home.contentArea()->objectName(), "oListContainerSettingView");
  EXPECT_EQ(home.contentVC()->parentWidget(), home.contentArea());
  ListContainerViewController albums(ViewTypeAlbumList);
  EXPECT_EQ(albums.contentVC()->parentWidget()->objectName(), "oListContainerView");
}

TEST(ListContainer, SourceSelectorVisibility) {
  struct Case {
    int64_t viewType, vcMode, deviceType;
    bool alarmSources;
    bool shown;
    // Rows that leave the tab out are judged as if the home tab were selected.
    int64_t selectedTab = TabTypeHome;
  };
  // Mode and tab work together: VCModeAddSong hides the selector on the library tab but shows it
  // on the home and external storage tabs, and VCModeNormal shows it on the library tab. The two
  // VCModeAlarmSong rows differ in alarmSources alone, which decides between hidden and shown.
  const Case cases[] = {
      {ViewTypeLibraryView, 0, 0, true, true},
      {ViewTypeComposer, 0, 1, true, true},
      {ViewTypeFormat, 0, 1, true, false},     // not a type with a selector
      {ViewTypeHomeView, 0, 0, true, false},
      {ViewTypeLibraryView, 0, 5, true, false},  // streaming sources have none
      {ViewTypeLibraryView, 0, 6, true, false},
      {ViewTypeLibraryView, VCModeAlarmSong, 1, false, false},
      {ViewTypeLibraryView, VCModeAlarmSong, 1, true, true},
      {ViewTypeLibraryView, VCModeAddSong, 1, true, true},  // the song chooser from the home tab
      {ViewTypeLibraryView, VCModeAddSong, 0, true, false, TabTypeLibrary},  // and from the library tab
      {ViewTypeMusicList, VCModeAddSong, 1, true, true, TabTypeExternalStorage},
      {ViewTypeLibraryView, VCModeNormal, 1, true, true, TabTypeLibrary},
      {ViewTypeLibraryView, VCModeQuickLocation, 1, true, false},
  };
  for (const Case& c : cases)
    EXPECT_EQ(ListContainerViewController::wantsDeviceTab(c.viewType, c.vcMode, c.deviceType, c.alarmSources,
                                                          c.selectedTab),
              c.shown)
        << nameOfViewType(c.viewType) << " mode " << c.vcMode << " source " << c.deviceType;

  // Portrait shows the top selector, landscape the side one.
  shelltest::ServicesScope scope;
  // The scope is declared before the container, so the fake services are in place when it is built
  // and outlive it.
  ListContainerViewController container(ViewTypeLibraryView);
  container.updateDeviceTabVisibleToPortrait(true);
  EXPECT_FALSE(container.isTopDeviceTabHidden());
  // isHidden reads the widget's own hidden flag. The container is never shown in this test, so
  // isVisible would be false for both selectors and prove nothing.
  EXPECT_TRUE(container.leftDeviceTabView()->isHidden());
  container.updateDeviceTabVisibleToPortrait(false);
  EXPECT_TRUE(container.isTopDeviceTabHidden());
  EXPECT_FALSE(container.leftDeviceTabView()->isHidden());
  // The alarm picker without songs or Wi-Fi storage offers no source choice, until songs come.
  container.setVcMode(VCModeAlarmSong);
  container.updateDeviceTabVisibleToPortrait(true);
  EXPECT_TRUE(container.isTopDeviceTabHidden());
  // The fake's answer changes before the notification goes out. Observers run during the post, so
  // in the other order they would still be told that there are no songs.
  scope.services.songs = true;
  platform::NotificationCenter::defaultCenter().post("DocumentDataDidUpdateNotification");
  container.updateDeviceTabVisibleToPortrait(true);
  EXPECT_FALSE(container.isTopDeviceTabHidden());
  // Songs chosen for a playlist on the library tab come from its source: no choice is offered.
  platform::UserDefaults::standard().setInteger(TabTypeLibrary, kSelectedTabTypeKey);
  container.setVcMode(VCModeAddSong);
  container.updateDeviceTabVisibleToPortrait(true);
  EXPECT_TRUE(container.isTopDeviceTabHidden());
  // Just the stored tab changes here, not the container, so the selector comes back only if the
  // tab is read anew at each visibility update.
  platform::UserDefaults::standard().setInteger(TabTypeHome, kSelectedTabTypeKey);
  container.updateDeviceTabVisibleToPortrait(true);
  EXPECT_FALSE(container.isTopDeviceTabHidden());
}

// A source chosen in the container is stored under the key of the tab that is selected at that
// moment; the other tabs' keys must stay untouched.
TEST(ListContainer, SetDeviceTypeStoresTheSourceOfTheCurrentTabOnly) {
  struct Case {
    std::optional<int64_t> selectedTab;
    const char* writtenKey;  // nullptr: nothing written
  };
  // A missing tab counts as the home tab, whereas a stored number that is none of the three tabs,
  // such as 5 or -1, writes nothing.
  const Case cases[] = {{std::nullopt, kHomeSelectedDeviceTypeKey},
                        {0, kHomeSelectedDeviceTypeKey},
                        {1, kLibrarySelectedDeviceTypeKey},
                        {2, kExternalStorageSelectedDeviceTypeKey},
                        {5, nullptr},
                        {-1, nullptr}};
  for (const Case& c : cases) {
    // All four keys are cleared for each case, since a source stored by the case before would look
    // as if this one had written it.
    for (const char* key : {kSelectedTabTypeKey, kHomeSelectedDeviceTypeKey, kLibrarySelectedDeviceTypeKey,
                            kExternalStorageSelectedDeviceTypeKey})
      defaults().removeObject(key);
    if (c.selectedTab) defaults().setInteger(*c.selectedTab, kSelectedTabTypeKey);
    ListContainerViewController container(ViewTypeAlbumList);
    container.setDeviceType(1);
    for (const char* key : {kHomeSelectedDeviceTypeKey, kLibrarySelectedDeviceTypeKey,
                            kExternalStorageSelectedDeviceTypeKey}) {
      // The null check comes first because a std::string cannot be made from a null pointer.
      // Comparing as strings compares the characters of the keys and not their addresses.
      const bool written = c.writtenKey && std::string(key) == c.writtenKey;
      // Asking for null tells a missing key from a stored 0. The -99 serves the failure message
      // alone, for the case without a stored tab.
      EXPECT_EQ(defaults().objectForKey(key).isNull(), !written)
          << key << " with the stored tab " << (c.selectedTab ? *c.selectedTab : -99);
    }
  }
}

TEST(ListContainer, PickerForcingTheImportedLibraryKeepsTheTabsStoredSource) {
  defaults().setInteger(1, kSelectedTabTypeKey);
  defaults().setInteger(0, kLibrarySelectedDeviceTypeKey);
  for (int64_t mode : {VCModeAddSong, VCModeQuickLocation}) {
    ListContainerViewController container(ViewTypeLibraryView);
    // The mode has to be set before the source: in the normal mode, setDeviceType would store 1
    // for the library tab.
    container.setVcMode(mode);
    container.setDeviceType(1);
    EXPECT_EQ(container.contentVC()->deviceType(), 1);
    // The fallback of -1 tells a removed key from the kept value, so 0 shows that the stored
    // source was neither overwritten nor deleted.
    EXPECT_EQ(defaults().integerForKey(kLibrarySelectedDeviceTypeKey, -1), 0) << "mode " << mode;
  }
  // The alarm-song picker lets the user choose, so its choice is stored.
  ListContainerViewController alarm(ViewTypeLibraryView);
  alarm.setVcMode(VCModeAlarmSong);
  alarm.setDeviceType(1);
  EXPECT_EQ(defaults().integerForKey(kLibrarySelectedDeviceTypeKey, -1), 1);
}

namespace {

// Content whose search state the test switches by hand, reporting each switch to its delegate as a
// real list would.
class SearchingContent : public shell::PlaceholderContentScreen {
 public:
  SearchingContent() : shell::PlaceholderContentScreen(QStringLiteral("Searching")) {}
  bool isSearchResultShowing() const override { return searching; }
  void setSearching(bool on) {
    // The flag changes before the delegate is told, so a delegate that asks isSearchResultShowing
    // during the call gets the new state. There is no delegate until a container has taken the
    // screen.
    searching = on;
    if (delegate()) delegate()->ovTableViewControllerDidChangeSearchResltShow(*this, on);
  }
  bool searching = false;
};

}  // namespace

TEST(ListContainer, TitleIsTheSearchTitleWhileResultsShow) {
  // The maker must be replaced before the container is built, because the constructor creates the
  // content. It is given back straight afterwards, so other tests that build this view type get
  // the usual screen.
  shell::overrideContentScreenMaker(ViewTypeMusicList, [] { return new SearchingContent; });
  ListContainerViewController container(ViewTypeMusicList);
  shell::overrideContentScreenMaker(ViewTypeMusicList, {});
  container.setHeaderTitle(QStringLiteral("Songs of the Night"));
  EXPECT_EQ(container.titleText(), "Songs of the Night");
  EXPECT_EQ(container.navigationItem().title, "Songs of the Night");
  EXPECT_EQ(container.navigationItem().titleView, container.naviTitleView());
  // The static_cast holds because the maker above built this very content.
  auto* content = static_cast<SearchingContent*>(container.contentVC());
  // The title has to change on the delegate call alone, and the header title must survive beneath
  // it to return when the search ends.
  content->setSearching(true);
  EXPECT_EQ(container.titleText(), "Search Results");
  content->setSearching(false);
  EXPECT_EQ(container.titleText(), "Songs of the Night");
}

TEST(ListContainer, AnAccessoryLeavingClosesTheEarphoneSession) {
  shelltest::ServicesScope scope;
  auto& center = platform::NotificationCenter::defaultCenter();
  center.post(platform::kAccessoryDidDisconnectNotification);
  EXPECT_EQ(scope.services.accessoryDisconnects, 0) << "no container, no observer";
  {
    // The inner block ends the container's life before the last post. If its observer stayed
    // registered, the count would rise to 2.
    ListContainerViewController container(ViewTypeAlbumList);
    center.post(platform::kAccessoryDidDisconnectNotification);
    EXPECT_EQ(scope.services.accessoryDisconnects, 1);
  }
  center.post(platform::kAccessoryDidDisconnectNotification);
  EXPECT_EQ(scope.services.accessoryDisconnects, 1) << "the observer goes with its container";
}

// A change of the output device looks for the earphones behind it, as an accessory's arrival does.
TEST(ListContainer, AnOutputDeviceChangeLooksForTheEarphones) {
  shelltest::ServicesScope scope;
  auto& center = platform::NotificationCenter::defaultCenter();
  ListContainerViewController container(ViewTypeAlbumList);
  center.post("OvAudioDeviceManagerDeviceChangeNotification");
  EXPECT_EQ(scope.services.accessoryConnects, 1);
  // The counter adds up: the device change brought it to 1, and the accessory's arrival must add
  // exactly one more.
  center.post(platform::kAccessoryDidConnectNotification);
  EXPECT_EQ(scope.services.accessoryConnects, 2);
}

// The list's title is the body size, regular, as the other list texts of its size.
TEST(ListContainer, TitleIsBodySizeRegular) {
  shelltest::ServicesScope scope;
  ListContainerViewController container(ViewTypeAlbumList);
  auto* title = container.findChild<TickerLabel*>(QStringLiteral("oTitleLbl"));
  ASSERT_NE(title, nullptr);
  EXPECT_FALSE(title->font().bold());
  const QFont body = ui::Appearance::font(ui::Appearance::TextStyle::Body);
  // QFontInfo gives the size of the font really used, so the comparison holds whether a font was
  // set in points or in pixels.
  EXPECT_EQ(QFontInfo(title->font()).pixelSize(), QFontInfo(body).pixelSize());
}

TEST(ListContainer, WindowShapeChoosesTheTopOrTheSideSelector) {
  shelltest::ServicesScope scope;
  QWidget window;
  window.resize(375, 667);
  auto* container = new ListContainerViewController(ViewTypeLibraryView, &window);
  // The window has no layout, so the container must be resized by hand each time the window is.
  // Draining then lets the pending events run before the selectors are looked at.
  container->resize(window.size());
  window.show();
  shelltest::drain();
  EXPECT_FALSE(container->isTopDeviceTabHidden());
  EXPECT_TRUE(container->leftDeviceTabView()->isHidden());
  window.resize(667, 375);
  container->resize(window.size());
  shelltest::drain();
  EXPECT_TRUE(container->isTopDeviceTabHidden());
  EXPECT_FALSE(container->leftDeviceTabView()->isHidden());
  // Being visible is not enough for the side selector: it must also lay out its buttons as a
  // column.
  EXPECT_FALSE(container->leftDeviceTabView()->isHorizontal());
}

// The side selector of a window widened later shows the source chosen while it was tall.
TEST(ListContainer, TheSideSelectorOfAWidenedWindowShowsTheSourceChosenBefore) {
  shelltest::ServicesScope scope;
  for (const int64_t chosen : {0, 1}) {
    QWidget window;
    window.resize(375, 667);
    auto* container = new ListContainerViewController(ViewTypeLibraryView, &window);
    container->resize(window.size());
    // Starting from the other source makes the later choice a real change: for 0 the container
    // starts at 1, for 1 it starts at 0.
    container->setDeviceType(1 - chosen);
    window.show();
    shelltest::drain();
    // The choice is made while the side selector is hidden, so the selector must take the source
    // then or catch up when it is shown.
    container->setDeviceType(chosen);
    window.resize(667, 375);
    container->resize(window.size());
    shelltest::drain();
    shell::DeviceTabView* side = container->leftDeviceTabView();
    EXPECT_FALSE(side->isHidden()) << chosen;
    EXPECT_EQ(side->selectedDeviceType(), chosen);
    EXPECT_EQ(side->selectedDeviceType(), container->topDeviceTabView()->selectedDeviceType());
    // Going back to the tall shape must hide the side selector again, so the switch is checked in
    // both directions.
    window.resize(375, 667);
    container->resize(window.size());
    shelltest::drain();
    EXPECT_TRUE(side->isHidden()) << chosen;
  }
}
