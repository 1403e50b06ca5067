// The library settings: the DRM switch writes its preference, the plain defaults key and then
// tells the lists; the rebuild runs the real library build over a small folder behind a busy
// dialog and ends with one completion dialog (cancel starts nothing); the management row opens
// the editable album list of the imported files; the store rows open the purchase list when
// signed in, else the sign-in, and a sign-in that closes opens the list; the streaming row
// opens the account when signed in, else asks the service to sign in.
#include <FLAC/stream_encoder.h>

#include <gtest/gtest.h>

#include <QLabel>

#include "library/build/DocumentDataManager.h"
#include "library/db/DatabaseManager.h"
#include "library/prefs/PreferenceManager.h"
#include "platform/Paths.h"
#include "platform/UserDefaults.h"
#include "playback/control/ControllerTestSupport.h"
#include "screens/home/HomeServices.h"
#include "settings/ui/library/OvSettingLibraryViewController.h"
#include "shell/container/ListContainerViewController.h"
#include "shell/list/OvTableViewController.h"
#include "stores/account/StoreAccounts.h"
#include "stores/net/StoreNotifications.h"
#include "streaming/services/OvSpotifyRemoteManager.h"
#include "streaming/services/applemusic/AppleMusicTokens.h"
#include "support/TestSupport.h"
#include "ui/dialogs/OKCancelDialogView.h"
#include "ui/dialogs/ProgressDialogView.h"
#include "ui/kit/NavStack.h"
#include "ui/kit/PresentationHost.h"
#include "ui/kit/Settle.h"
#include "ui/stores/Strings.h"

using namespace settingsui;
using Screen = OvSettingLibraryViewController;

namespace {

bool writeFlac(const std::filesystem::path& path) {
  FLAC__StreamEncoder* encoder = FLAC__stream_encoder_new();
  FLAC__stream_encoder_set_channels(encoder, 2);
  FLAC__stream_encoder_set_bits_per_sample(encoder, 16);
  FLAC__stream_encoder_set_sample_rate(encoder, 44100);
  bool ok = FLAC__stream_encoder_init_file(encoder, path.c_str(), nullptr, nullptr) == FLAC__STREAM_ENCODER_INIT_STATUS_OK;
  std::vector<FLAC__int32> block(2 * 4410, 0);
  ok = ok && FLAC__stream_encoder_process_interleaved(encoder, block.data(), 4410);
  ok = FLAC__stream_encoder_finish(encoder) && ok;
  FLAC__stream_encoder_delete(encoder);
  return ok;
}

class SignedInStreaming final : public OvSpotifyRemoteManager {
 public:
  explicit SignedInStreaming(bool loggedIn) : loggedIn_(loggedIn) {}
  bool isLoggedIn() const override { return loggedIn_; }
  std::optional<std::string> getCountryCode() const override { return std::nullopt; }
  void login(LoginHandler handler) override {
    ++logins;
    if (handler) handler(std::nullopt, std::nullopt);
  }
  void logout(std::function<void()> completion) override {
    if (completion) completion();
  }
  bool handleUrlOpen(const platform::Url&) override { return false; }
  void applicationWillResignActive() override {}
  void applicationDidBecomeActive() override {}
  void setEventDelegate(OvSpotifyAppEventDelegate*) override {}
  int logins = 0;

 private:
  bool loggedIn_;
};

class LibrarySettings : public testing::Test {
 protected:
  LibrarySettings() {
    window.resize(375, 667);
    DialogBaseView::setHostWindow(&window);
    shell::installListPlayManager(controller.manager.get());
    screen = new Screen;
    // The list in a stack under a presentation host, as the settings are: some screens open over it.
    stack = new ui::NavStack(screen);
    host = std::make_unique<ui::PresentationHost>();
    host->setRoot(stack);
    screen->loadViewIfNeeded();
  }
  ~LibrarySettings() override {
    host.reset();
    ui::settle();
    shell::installListPlayManager(nullptr);
    DialogBaseView::setHostWindow(nullptr);
  }
  ui::IndexPath pathOf(int64_t row) { return *screen->indexPathFromSettingRow(row); }
  template <typename D>
  std::vector<D*> shown() {
    std::vector<D*> list;
    for (auto* d : window.findChildren<D*>())
      if (!d->isDisimised()) list.push_back(d);
    return list;
  }
  shell::ListContainerViewController* top() {
    ui::settle();
    return dynamic_cast<shell::ListContainerViewController*>(stack->topScreen());
  }
  // The container on top of the stack presented over the list; none when nothing is.
  shell::ListContainerViewController* presented() {
    ui::settle();
    auto* over = host->presented().empty() ? nullptr : qobject_cast<ui::NavStack*>(host->presented().back());
    return over ? dynamic_cast<shell::ListContainerViewController*>(over->topScreen()) : nullptr;
  }
  void popToList() {
    stack->popToRoot(false);
    ui::settle();
  }

  QWidget window;
  controltest::Controller controller;
  Screen* screen;
  std::unique_ptr<ui::PresentationHost> host;
  ui::NavStack* stack;
};

}  // namespace

TEST_F(LibrarySettings, TheDRMSwitchWritesThePreferenceAndTheDefaultsKeyBeforeTellingTheLists) {
  const auto drm = pathOf(Screen::SettingRowDisplayDRMSongs);
  EXPECT_TRUE(screen->cellMap(drm).value("switchOn").toBool());  // shown until switched off
  struct Seen {
    bool preference, defaults;
    const void* sender;
  };
  std::vector<Seen> seen;
  auto token = platform::NotificationCenter::defaultCenter().addObserver(
      "displayDRMsongsNotification", nullptr, [&](const platform::Notification& n) {
        seen.push_back({PreferenceManager::sharedManager().displayDRMSongsOn(),
                        platform::UserDefaults::standard().boolForKey("displayDRMSongs", true), n.object});
      });
  for (bool on : {false, true}) {
    seen.clear();
    screen->settingCellDidChangeSwitchOn(drm, on);
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0].preference, on);
    EXPECT_EQ(seen[0].defaults, on);
    EXPECT_EQ(seen[0].sender, screen);
    EXPECT_EQ(screen->cellMap(drm).value("switchOn").toBool(), on);
    // Written to the file, so a restart finds it.
    platform::UserDefaults::standard().waitForBackgroundSaves();
    platform::UserDefaults reread(platform::Paths::home() / platform::UserDefaults::kFileName);
    EXPECT_EQ(reread.boolForKey(PreferenceManager::kPrefKeyDisplayDRMSongsOn, !on), on);
  }
  // A row that is no switch changes nothing.
  seen.clear();
  screen->settingCellDidChangeSwitchOn(pathOf(Screen::SettingRowUpdateLibrary), false);
  EXPECT_TRUE(seen.empty());
}

TEST_F(LibrarySettings, ARebuildRunsTheLibraryBuildBehindABusyDialogAndEndsWithOneCompletion) {
  const auto docs = testsupport::makeTempDir("Documents");
  ASSERT_TRUE(writeFlac(docs / "one.flac"));
  std::filesystem::create_directories(docs / "album");
  ASSERT_TRUE(writeFlac(docs / "album" / "two.flac"));
  DatabaseManager database(docs, DatabaseManager::templatePath());
  DocumentLibraryConfig config;
  config.rootFolder = docs;
  config.database = &database;
  DocumentDataManager library(config);
  screen->setDocumentDataManager(&library);

  // Cancel starts nothing.
  screen->didSelectRow(pathOf(Screen::SettingRowUpdateLibrary));
  ui::settle();
  auto asks = shown<OKCancelDialogView>();
  ASSERT_EQ(asks.size(), 1u);
  EXPECT_EQ(asks[0]->oTitleLbl()->text(), ui::Strings::ids("IDS_LBL_DIALOG_UPDATEHDLIBRARY_TITLE"));
  asks[0]->cancel();
  ui::settle();
  EXPECT_TRUE(shown<ProgressDialogView>().empty());
  EXPECT_FALSE(library.isLoading());
  EXPECT_EQ(library.lastSummary().examined, 0u);

  screen->didSelectRow(pathOf(Screen::SettingRowUpdateLibrary));
  ui::settle();
  asks = shown<OKCancelDialogView>();
  ASSERT_EQ(asks.size(), 1u);
  asks[0]->deleteAction();
  ASSERT_NE(screen->progressDialog(), nullptr);
  const bool done = platform::RunLoop::main().runUntil(
      [&] {
        ui::settle();
        return !shown<OKCancelDialogView>().empty();
      },
      std::chrono::seconds(60));
  ASSERT_TRUE(done) << "no completion dialog";
  ui::settle();
  const auto completions = shown<OKCancelDialogView>();
  ASSERT_EQ(completions.size(), 1u);
  EXPECT_EQ(completions[0]->oTitleLbl()->text(), ui::Strings::ids("IDS_LBL_DIALOG_UPDATEDHDLIBRARY_TITLE"));
  EXPECT_TRUE(shown<ProgressDialogView>().empty());
  EXPECT_EQ(screen->progressDialog(), nullptr);
  const DocumentBuildSummary summary = library.lastSummary();
  EXPECT_TRUE(summary.completed);
  EXPECT_EQ(summary.added, 2u);
}

TEST_F(LibrarySettings, TheManagementRowOpensTheEditableAlbumsOfTheImportedFiles) {
  screen->didSelectRow(pathOf(Screen::SettingRowLibraryManagement));
  auto* opened = top();
  ASSERT_NE(opened, nullptr);
  EXPECT_EQ(opened->viewType(), ViewTypeEditHDAlbumList);
  EXPECT_EQ(opened->deviceType(), 1);
  EXPECT_NE(opened->filter(), nullptr);  // pushed: an empty filter
  EXPECT_EQ(opened->titleText(), ui::Strings::ids("IDS_LBL_SETTING_ROW_HDLIBRARY_MANAGEMET"));
}

TEST_F(LibrarySettings, StoreRowsOpenThePurchaseListWhenSignedInElseTheSignIn) {
  struct Case {
    int64_t row;
    Screen::Store store;
    int64_t signIn, purchases;
    const char* closeNotification;
    std::function<void(MusicPlayManager&)> signInNow;
  };
  const Case cases[] = {
      {Screen::SettingRowMora, Screen::Store::Mora, ViewTypeMoraSignin, ViewTypeImportList,
       MoraSigninDidCloseNotification, [](MusicPlayManager& m) { m.setMoraSessionInfo("session"); }},
      {Screen::SettingRowEOrvalo, Screen::Store::EOrvalo, ViewTypeEOrvaloSignin, ViewTypeImportEOrvaloList,
       EOrvaloSigninDidCloseNotification, [](MusicPlayManager&) { StoreAccounts::setEOrvaloToken("session"); }},
      {Screen::SettingRowOtotoy, Screen::Store::Ototoy, ViewTypeOtotoySignin, ViewTypeImportOtotoyList,
       OtotoySigninDidCloseNotification, [](MusicPlayManager& m) { m.setOtotoySessionInfo("session"); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.row);
    EXPECT_FALSE(screen->cellMap(pathOf(c.row)).value("titleImage").toString().isEmpty());
    screen->didSelectRow(pathOf(c.row));
    // The sign-in opens over the list: it closes its own stack when it is done.
    ASSERT_NE(presented(), nullptr);
    EXPECT_EQ(presented()->viewType(), c.signIn);
    EXPECT_EQ(presented()->titleText(), ui::Strings::ids("IDS_LBL_PURCHASE_SECTION"));
    EXPECT_EQ(stack->count(), 1u);
    // The sign-in succeeds and closes (its notice may come from another thread): the list opens.
    c.signInNow(*controller.manager);
    host->dismiss(false);
    platform::NotificationCenter::defaultCenter().post(c.closeNotification);
    ASSERT_NE(top(), nullptr);
    EXPECT_EQ(top()->viewType(), c.purchases);
    popToList();
    // Signed in: a tap opens the list at once.
    screen->didSelectRow(pathOf(c.row));
    ASSERT_NE(top(), nullptr);
    EXPECT_EQ(top()->viewType(), c.purchases);
    popToList();
  }
}

TEST_F(LibrarySettings, TheStreamingRowOpensTheAccountWhenSignedInElseAsksToSignIn) {
  auto signedOut = std::make_shared<SignedInStreaming>(false);
  OvSpotifyRemoteManager::setSharedManager(signedOut);
  screen->didSelectRow(pathOf(Screen::SettingRowLibraryManagement));  // the highlight on another row
  popToList();
  ASSERT_NE(screen->selectedIndexPath(), pathOf(Screen::SettingRowSpotify));
  screen->didSelectRow(pathOf(Screen::SettingRowSpotify));
  ui::settle();
  EXPECT_EQ(signedOut->logins, 1);
  EXPECT_EQ(stack->count(), 1u);
  // Signed out as well as in, the clicked row keeps the highlight, not the one clicked before.
  EXPECT_EQ(screen->selectedIndexPath(), pathOf(Screen::SettingRowSpotify));

  auto signedIn = std::make_shared<SignedInStreaming>(true);
  OvSpotifyRemoteManager::setSharedManager(signedIn);
  screen->didSelectRow(pathOf(Screen::SettingRowSpotify));
  ASSERT_NE(presented(), nullptr) << "the sign-out opens over the list";
  EXPECT_EQ(presented()->viewType(), ViewTypeSpotifySignin);
  EXPECT_EQ(stack->count(), 1u);
  EXPECT_EQ(signedIn->logins, 0);
  OvSpotifyRemoteManager::setSharedManager(nullptr);
}

// The Apple Music row keeps its place highlighted and hands the screen to the service's sign-in,
// signed in or not; the streaming rows show their logos alone.
TEST_F(LibrarySettings, TheAppleMusicRowAsksTheServiceToSignIn) {
  struct Logins : screens::HomeServices {
    std::vector<QWidget*> presenters;
    Logins() { install(this); }
    ~Logins() override { install(nullptr); }
    void loginAppleMusic(QWidget* presenter) override { presenters.push_back(presenter); }
  } logins;
  for (bool signedIn : {false, true}) {
    SCOPED_TRACE(signedIn ? "signed in" : "signed out");
    if (signedIn)
      AppleMusicTokens().setUserToken("user-token");
    else
      AppleMusicTokens().removeUserToken();
    ASSERT_NE(screen->selectedIndexPath(), pathOf(Screen::SettingRowAppleMusic));
    logins.presenters.clear();
    screen->didSelectRow(pathOf(Screen::SettingRowAppleMusic));
    EXPECT_EQ(logins.presenters, std::vector<QWidget*>{screen});
    EXPECT_EQ(screen->selectedIndexPath(), pathOf(Screen::SettingRowAppleMusic));
    EXPECT_EQ(presented(), nullptr);
    screen->didSelectRow(pathOf(Screen::SettingRowLibraryManagement));  // the highlight moves on
    popToList();
    EXPECT_EQ(stack->count(), 1u);
    for (int64_t row : {Screen::SettingRowSpotify, Screen::SettingRowAppleMusic}) {
      const QVariantMap cell = screen->cellData(pathOf(row)).toMap();
      EXPECT_FALSE(cell.contains("itemTitle")) << row;
      EXPECT_FALSE(cell.value("titleImage").toString().isEmpty()) << row;
    }
  }
  AppleMusicTokens().removeUserToken();
}
