// The library settings' sign-outs and sign-ins as the window reaches them: Settings from the
// frame's button, the library row, then the Spotify row. The sign-out screen opens over
// the settings in a stack of its own, in the phone-shaped and the wide window, and confirming its
// dialog closes it alone: the settings stay, on the library settings. A store's sign-in opens the
// same way outside a split view, so that closing it when done leaves the settings open too;
// beside the settings list it goes on top of the library settings, which open the purchases
// when it succeeds.
#include <QLabel>
#include <QPushButton>

#include <functional>
#include <optional>

#include "settings/ui/SettingsListTestSupport.h"
#include "settings/ui/combined/OvUIUXSettingViewController.h"
#include "playback/control/MusicPlayManager.h"
#include "settings/ui/library/OvSettingLibraryViewController.h"
#include "shell/FormFactor.h"
#include "shell/container/ListContainerViewController.h"
#include "shell/frame/ShellFrame.h"
#include "shell/frame/SplitViewController.h"
#include "shell/frame/TopTabViewController.h"
#include "shell/list/OvTableViewController.h"
#include "shell/vocabulary/ViewType.h"
#include "stores/account/StoreAccounts.h"
#include "stores/net/StoreNotifications.h"
#include "streaming/services/OvSpotifyRemoteManager.h"
#include "streaming/services/web/StreamingSettings.h"
#include "streaming/ui/LogOutDialogView.h"
#include "streaming/ui/SpotifyLogOutViewController.h"
#include "streaming/ui/StreamingScreens.h"
#include "ui/kit/NavStack.h"
#include "ui/kit/PresentationHost.h"
#include "ui/stores/Strings.h"

using namespace settingsui;

namespace {

// A signed-in account whose sign-out is recorded.
class SignedInSpotify final : public OvSpotifyRemoteManager {
 public:
  bool isLoggedIn() const override { return loggedIn; }
  std::optional<std::string> getCountryCode() const override { return std::nullopt; }
  void login(LoginHandler) override {}
  void logout(std::function<void()> completion) override {
    loggedIn = false;
    if (completion) completion();
  }
  bool handleUrlOpen(const platform::Url&) override { return false; }
  void applicationWillResignActive() override {}
  void applicationDidBecomeActive() override {}
  void setEventDelegate(OvSpotifyAppEventDelegate*) override {}
  bool loggedIn = true;
};

class LibrarySignOutReach : public settingstest::ScreenTest {
 protected:
  LibrarySignOutReach() {
    streamingui::registerStreamingScreens();
    OvSpotifyRemoteManager::setSharedManager(spotify);
    host = std::make_unique<ui::PresentationHost>();
    host->resize(375, 667);
    host->show();
    DialogBaseView::setHostWindow(host.get());
    tabs = shell::ShellFrame::install(host.get());
    host->beginAppearanceTransition(true, false);
    host->endAppearanceTransition();
    ui::settle();
  }
  ~LibrarySignOutReach() override {
    for (auto* d : host->findChildren<DialogBaseView*>()) d->dismissWithAnimated(false);
    shell::setPad(false);
    host.reset();
    ui::settle();
    OvSpotifyRemoteManager::setSharedManager(nullptr);
  }
  // The frame in a window of the form factor's shape, Settings opened and its library row chosen.
  OvSettingLibraryViewController* openLibrarySettings(bool pad) {
    shell::setPad(pad);
    host->resize(pad ? 1024 : 375, pad ? 700 : 667);
    tabs->showSettingViewCompletion({});
    ui::settle();
    ui::NavStack* list = settingsList();
    auto* container = list ? dynamic_cast<shell::ListContainerViewController*>(list->topScreen()) : nullptr;
    auto* settings = container ? dynamic_cast<OvUIUXSettingViewController*>(container->contentVC()) : nullptr;
    if (!settings) return nullptr;
    settings->didSelectRow(*settings->indexPathFromSettingRow(OvUIUXSettingViewController::kRowLibrary));
    ui::settle();
    return librarySettings();
  }
  // The stack of the settings list.
  ui::NavStack* settingsList() const {
    if (host->presented().empty()) return nullptr;
    ui::Screen* settings = host->presented().front();
    if (auto* split = qobject_cast<shell::SplitViewController*>(settings)) return split->primary();
    return qobject_cast<ui::NavStack*>(settings);
  }
  // The stack the settings' pages open in: the one column of a folded split, else the second.
  ui::NavStack* pageColumn() const {
    if (host->presented().empty()) return nullptr;
    ui::Screen* settings = host->presented().front();
    if (auto* split = qobject_cast<shell::SplitViewController*>(settings))
      return split->isFolded() ? split->primary() : split->secondary();
    return qobject_cast<ui::NavStack*>(settings);
  }
  OvSettingLibraryViewController* librarySettings() const {
    ui::NavStack* stack = pageColumn();
    auto* container = stack ? dynamic_cast<shell::ListContainerViewController*>(stack->topScreen()) : nullptr;
    return container ? dynamic_cast<OvSettingLibraryViewController*>(container->contentVC()) : nullptr;
  }
  // The container on top of the topmost presented stack.
  shell::ListContainerViewController* presentedTop() const {
    auto* stack = host->presented().empty() ? nullptr : qobject_cast<ui::NavStack*>(host->presented().back());
    return stack ? dynamic_cast<shell::ListContainerViewController*>(stack->topScreen()) : nullptr;
  }

  std::shared_ptr<SignedInSpotify> spotify = std::make_shared<SignedInSpotify>();
  std::unique_ptr<ui::PresentationHost> host;
  shell::TopTabViewController* tabs = nullptr;
};

TEST_F(LibrarySignOutReach, ASignOutOpensOverTheSettingsAndClosesAloneWhenConfirmed) {
  struct Case {
    const char* name;
    bool pad;
    int64_t row, signOutType;
  };
  const Case cases[] = {
      {"Spotify, phone", false, OvSettingLibraryViewController::SettingRowSpotify, ViewTypeSpotifySignin},
      {"Spotify, wide", true, OvSettingLibraryViewController::SettingRowSpotify, ViewTypeSpotifySignin},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    spotify->loggedIn = true;
    OvSettingLibraryViewController* library = openLibrarySettings(c.pad);
    ASSERT_NE(library, nullptr);
    library->didSelectRow(*library->indexPathFromSettingRow(c.row));
    ui::settle();
    ASSERT_EQ(host->presented().size(), 2u) << "the sign-out opens over the settings";
    shell::ListContainerViewController* signOut = presentedTop();
    ASSERT_NE(signOut, nullptr);
    EXPECT_EQ(signOut->viewType(), c.signOutType);
    auto* screen = dynamic_cast<streamingui::SpotifyLogOutViewController*>(signOut->contentVC());
    ASSERT_NE(screen, nullptr);
    screen->logoutView()->click();
    const auto dialogs = host->findChildren<LogOutDialogView*>();
    ASSERT_EQ(dialogs.size(), 1u);
    dialogs.front()->oDeleteBtn()->click();
    ui::settle();

    ASSERT_EQ(host->presented().size(), 1u) << "the settings stay open";
    EXPECT_EQ(librarySettings(), library) << "on the library settings, where the user was";
    EXPECT_FALSE(spotify->loggedIn);
    host->dismiss(false);
    ui::settle();
  }
}

// A default install has no Spotify client id: the row says what is missing and where it is set,
// and the settings stay.
TEST_F(LibrarySignOutReach, SpotifyWithoutItsSettingsSaysWhatIsMissingAndWhereToSetIt) {
  OvSpotifyRemoteManager::setSharedManager(nullptr);  // the program's own account: not configured here
  ASSERT_FALSE(StreamingSettings::missingSpotifySettings().empty());
  OvSettingLibraryViewController* library = openLibrarySettings(false);
  ASSERT_NE(library, nullptr);
  library->didSelectRow(*library->indexPathFromSettingRow(OvSettingLibraryViewController::SettingRowSpotify));
  ui::settle();
  std::vector<OKCancelDialogView*> notices;
  for (auto* d : host->findChildren<OKCancelDialogView*>())
    if (!d->isDisimised()) notices.push_back(d);
  ASSERT_EQ(notices.size(), 1u);
  const QString text = notices.front()->oTitleLbl()->text();
  EXPECT_TRUE(text.contains("spotifyClientId")) << text.toStdString();
  EXPECT_TRUE(text.contains(QString::fromStdString(StreamingSettings::file().string()))) << text.toStdString();
  EXPECT_EQ(host->presented().size(), 1u);
  EXPECT_EQ(librarySettings(), library);
}

TEST_F(LibrarySignOutReach, AStoreSignInOutsideASplitViewOpensOverTheSettings) {
  OvSettingLibraryViewController* library = openLibrarySettings(false);
  ASSERT_NE(library, nullptr);
  library->didSelectRow(*library->indexPathFromSettingRow(OvSettingLibraryViewController::SettingRowEOrvalo));
  ui::settle();
  ASSERT_EQ(host->presented().size(), 2u);
  ASSERT_NE(presentedTop(), nullptr);
  EXPECT_EQ(presentedTop()->viewType(), ViewTypeEOrvaloSignin);
  EXPECT_EQ(librarySettings(), library);
  // The sign-in succeeds, closes the stack it is in and says so: the settings stay and open the
  // purchases.
  StoreAccounts::setEOrvaloToken("session");
  host->dismiss(false);
  platform::NotificationCenter::defaultCenter().post(EOrvaloSigninDidCloseNotification);
  ui::settle();
  ASSERT_EQ(host->presented().size(), 1u);
  ui::NavStack* settings = pageColumn();
  ASSERT_NE(settings, nullptr);
  auto* purchases = dynamic_cast<shell::ListContainerViewController*>(settings->topScreen());
  ASSERT_NE(purchases, nullptr);
  EXPECT_EQ(purchases->viewType(), ViewTypeImportEOrvaloList);
  StoreAccounts::clearEOrvaloToken();
}

// Beside the settings list the sign-in goes on top of the library settings in their column, so
// that they are still there when it succeeds and open the purchases in that column.
TEST_F(LibrarySignOutReach, AStoreSignInInASplitViewOpensThePurchasesBesideTheListWhenItSucceeds) {
  struct Case {
    const char* name;
    int64_t row, signIn, purchases;
    const char* closeNotification;
    std::function<void()> signInNow, signOut;
  };
  const Case cases[] = {
      {"mora", OvSettingLibraryViewController::SettingRowMora, ViewTypeMoraSignin, ViewTypeImportList,
       MoraSigninDidCloseNotification, [] { shell::listPlayManager().setMoraSessionInfo("session"); },
       [] { shell::listPlayManager().setMoraSessionInfo(std::nullopt); }},
      {"e-orvalo", OvSettingLibraryViewController::SettingRowEOrvalo, ViewTypeEOrvaloSignin, ViewTypeImportEOrvaloList,
       EOrvaloSigninDidCloseNotification, [] { StoreAccounts::setEOrvaloToken("session"); },
       [] { StoreAccounts::clearEOrvaloToken(); }},
      {"OTOTOY", OvSettingLibraryViewController::SettingRowOtotoy, ViewTypeOtotoySignin, ViewTypeImportOtotoyList,
       OtotoySigninDidCloseNotification, [] { shell::listPlayManager().setOtotoySessionInfo("session"); },
       [] { shell::listPlayManager().setOtotoySessionInfo(std::nullopt); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    OvSettingLibraryViewController* library = openLibrarySettings(true);
    ASSERT_NE(library, nullptr);
    ASSERT_TRUE(library->isInSplitView());
    library->didSelectRow(*library->indexPathFromSettingRow(c.row));
    ui::settle();
    auto* split = qobject_cast<shell::SplitViewController*>(host->presented().front());
    ASSERT_NE(split, nullptr);
    ASSERT_EQ(host->presented().size(), 1u) << "the sign-in is in the settings' second column";
    auto* signIn = dynamic_cast<shell::ListContainerViewController*>(split->secondary()->topScreen());
    ASSERT_NE(signIn, nullptr);
    EXPECT_EQ(signIn->viewType(), c.signIn);
    EXPECT_EQ(signIn->titleText(), ui::Strings::ids("IDS_LBL_PURCHASE_SECTION"));
    // The sign-in succeeds and says so (in a split view it does not close itself).
    c.signInNow();
    platform::NotificationCenter::defaultCenter().post(c.closeNotification);
    ui::settle();
    ASSERT_EQ(host->presented().size(), 1u);
    auto* purchases = dynamic_cast<shell::ListContainerViewController*>(split->secondary()->topScreen());
    ASSERT_NE(purchases, nullptr);
    EXPECT_EQ(purchases->viewType(), c.purchases);
    c.signOut();
    host->dismiss(false);
    ui::settle();
  }
}

}  // namespace
