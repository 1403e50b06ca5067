// The streaming sign-ins of the window against the fakes: Apple Music's pasted token checked by
// the service behind a busy dialog, then one completion dialog however many sign-ins end while
// it is up; each way it can fail said in a dialog with nothing kept; the services screen's rows
// following both services, and a sign-out there leaving the screen where it is.

#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <vector>

#include "StreamingFixture.h"
#include "shell/vocabulary/ShellTypes.h"
#include "streaming/services/applemusic/AppleMusicManager.h"
#include "streaming/services/applemusic/AppleMusicTokens.h"
#include "platform/NotificationCenter.h"
#include "streaming/services/StreamingKeys.h"
#include "streaming/services/web/StreamingSettings.h"
#include "support/ScopedEnv.h"
#include "support/TestSupport.h"
#include "streaming/ui/LogOutDialogView.h"
#include "streaming/ui/OvStreamingViewController.h"
#include "streaming/ui/StreamingScreenEnvironment.h"
#include "streaming/ui/StreamingSignIn.h"
#include "streaming/ui/StreamingTableCell.h"
#include "ui/dialogs/EditTextDialogView.h"
#include "ui/dialogs/OKCancelDialogView.h"
#include "ui/dialogs/ProgressDialogView.h"
#include "ui/kit/NavStack.h"
#include "ui/stores/Strings.h"

namespace {

using streamingscreens::StreamingScreenTest;
using streamingui::OvStreamingViewController;
using streamingui::StreamingSignIn;

// Runs Apple Music sign-ins through the real dialogs against a fake server, then checks which
// dialogs are open, what the token store holds and what the row says. The usual path is a click on
// the row's status button, tokenDialog() to wait for the text dialog, submit() to send a token,
// and noticeTitles() to read the outcome. The fixture starts signed out of Apple Music and
// registers its own manager and network check with the sign-in code. Those registrations are
// global, so they are undone before the fixture's members go. Notices must be closed between
// attempts, because the helpers look at whatever is open in the window.
template <class Dialog>
std::vector<Dialog*> openDialogs() {
  std::vector<Dialog*> open;
  for (auto* d : DialogBaseView::hostWindow()->findChildren<Dialog*>())
    if (d->isInWindow() && !d->isDisimised()) open.push_back(d);
  return open;
}

// The one-button notices open now (sign-out confirmations and text dialogs are not).
std::vector<QString> noticeTitles() {
  std::vector<QString> titles;
  // findChildren also returns subclasses, so the sign-out and settings dialogs have to be filtered
  // out by type.
  for (auto* d : openDialogs<OKCancelDialogView>())
    if (!qobject_cast<LogOutDialogView*>(d) && !qobject_cast<SettingsDialogView*>(d)) titles.push_back(d->oTitleLbl()->text());
  return titles;
}

// Gives each test a manager aimed at the fake server and a network switch it can flip, on top of
// the signed-in accounts of the base fixture.
class StreamingSignInTest : public StreamingScreenTest {
 protected:
  StreamingSignInTest() {
    // Drops the Apple Music token so that the row offers a sign-in; Spotify's session is left as
    // the base fixture made it.
    AppleMusicTokens().removeUserToken();
    FetchResponse::Options options;
    options.worker = worker;
    options.apiBase = apple.apiBase();
    options.serverUrl = apple.serverUrl();
    manager = std::make_unique<AppleMusicManager>(options);
    // Only a raw pointer is handed over. The fixture keeps ownership and must clear the
    // registration before the manager is destroyed.
    StreamingSignIn::setAppleMusicManager(manager.get());
    StreamingScreenEnvironment environment;
    // Reads online through this at the time of the check, so a test can go offline after the
    // screen is already open.
    environment.networkReachable = [this] { return online; };
    installStreamingScreenEnvironment(environment);
  }
  ~StreamingSignInTest() override {
    // A sign-in still waiting ends before its manager goes.
    apple.server().releaseStalls();
    // A held answer would keep its busy dialog up and its sign-in running on the manager, so the
    // stalls are released first and the dialogs awaited. The screen goes next, and the
    // registrations last.
    waitFor([] { return openDialogs<ProgressDialogView>().empty(); });
    shown = {};
    settle();
    // Members are destroyed after this body ends, so the manager and the check that captures this
    // are unregistered while both still exist.
    StreamingSignIn::setAppleMusicManager(nullptr);
    installStreamingScreenEnvironment({});
  }

  OvStreamingViewController* services() {
    shown = show(ViewTypeStreamingView, 0, 560);
    return qobject_cast<OvStreamingViewController*>(shown.container->contentVC());
  }

  // Waits for a text dialog, since it may open some time after the click, and returns the last one
  // found. If none comes before the wait gives up, the result is null, which callers assert on or
  // pass to submit().
  EditTextDialogView* tokenDialog() {
    EditTextDialogView* dialog = nullptr;
    waitFor([&] {
      auto open = openDialogs<EditTextDialogView>();
      dialog = open.empty() ? nullptr : open.back();
      return dialog != nullptr;
    });
    return dialog;
  }

  // The token typed into the dialog and sent; true once the busy dialog went.
  bool submit(EditTextDialogView* dialog, const std::string& token) {
    // Lets a test nest tokenDialog() in the call: a dialog that did not open becomes a failed
    // assertion, not a crash.
    if (!dialog) return false;
    dialog->oTextField()->setText(QString::fromStdString(token));
    dialog->oSaveBtn()->click();
    // Both conditions are needed. Just after the click the busy dialog may not be up yet, so its
    // absence alone could end the wait before the sign-in has even begun.
    return waitFor([] { return openDialogs<ProgressDialogView>().empty() && !noticeTitles().empty(); });
  }

  bool online = true;
  std::unique_ptr<AppleMusicManager> manager;
};

// Takes one screen through a dropped connection, a successful sign-in, a second one under an open
// notice and a third after it was closed.
TEST_F(StreamingSignInTest, APastedTokenSignsInBehindABusyDialogAndOneDialogSaysItIsDone) {
  auto* screen = services();
  ASSERT_NE(screen, nullptr);
  auto* cell = screen->appleMusicCell();
  EXPECT_EQ(cell->statusLabel()->text(), ui::Strings::ids("IDS_LOGIN"));
  // The storefront's answer held: busy until the connection drops, then the network notice.
  fakehttp::Response held = fakehttp::Response::json(R"({"data": [{"id": "jp", "type": "storefronts"}]})");
  // Holds the reply from its first byte. Releasing it drops the connection, so the storefront in
  // the body does not reach the sign-in.
  held.stallAt = 0;
  // Scripted before the click so that it answers the first request the sign-in makes.
  apple.scriptNext(held);
  cell->statusBtn()->click();
  auto* dialog = tokenDialog();
  ASSERT_NE(dialog, nullptr);
  // The spaces and the newline imitate a careless paste. The token stored later must equal the
  // bare one, so they have to be trimmed.
  dialog->oTextField()->setText(QString::fromStdString("  " + apple.userToken() + "\n"));
  dialog->oSaveBtn()->click();
  ASSERT_TRUE(waitFor([&] {
    // A zero timeout just asks whether the request is stalled; waitFor does the repeating, which
    // lets the busy dialog appear in the meantime.
    return apple.server().waitForStalls(1, std::chrono::milliseconds(0)) && openDialogs<ProgressDialogView>().size() == 1;
  })) << "busy while the service checks";
  EXPECT_TRUE(noticeTitles().empty());
  apple.server().releaseStalls();
  const QString network = ui::Strings::ids("IDS_LBL_NETWORK_ERROR_RECONFIRM");
  ASSERT_TRUE(waitFor([&] { return noticeTitles() == std::vector<QString>{network}; }));
  EXPECT_TRUE(openDialogs<ProgressDialogView>().empty());
  EXPECT_FALSE(AppleMusicTokens().userToken().has_value());
  // Closed before the next attempt, since the later checks compare the complete list of open
  // notices.
  openDialogs<OKCancelDialogView>().back()->oOnlyBtn()->click();
  ASSERT_TRUE(waitFor([] { return noticeTitles().empty(); }));

  cell->statusBtn()->click();
  ASSERT_TRUE(submit(tokenDialog(), "  " + apple.userToken() + "\n"));
  const QString complete = ui::Strings::ids("IDS_LOGIN_COMPLETE");
  ASSERT_TRUE(waitFor([&] { return noticeTitles() == std::vector<QString>{complete}; }));
  EXPECT_TRUE(openDialogs<ProgressDialogView>().empty());
  EXPECT_EQ(AppleMusicTokens().userToken(), apple.userToken());
  // The held reply was spent on the failed attempt, so this value comes from the fake's own answer
  // to the second one.
  EXPECT_EQ(AppleMusicTokens().storefront(), "jp");
  EXPECT_EQ(cell->statusLabel()->text(), ui::Strings::ids("IDS_LOGOUT"));

  // A second sign-in ending while the dialog is up adds none; once closed, the next shows again.
  StreamingSignIn::loginAppleMusic(screen);
  ASSERT_TRUE(submit(tokenDialog(), apple.userToken()));
  // submit() is already satisfied by the notice still open from before, so this gives a second one
  // the chance to show up before the list is compared.
  settle();
  EXPECT_EQ(noticeTitles(), std::vector<QString>{complete});
  openDialogs<OKCancelDialogView>().back()->oOnlyBtn()->click();
  ASSERT_TRUE(waitFor([] { return noticeTitles().empty(); }));
  // Closing the notice must also end its suppression of others: the third sign-in has to bring up
  // a new one.
  StreamingSignIn::loginAppleMusic(screen);
  ASSERT_TRUE(submit(tokenDialog(), apple.userToken()));
  EXPECT_EQ(noticeTitles(), std::vector<QString>{complete});
}

// A refused token is reported with the general network text, while a token server that is down has
// its own message passed on. In both cases the token stays out of the store and the row still
// offers a sign-in.
TEST_F(StreamingSignInTest, AFailedSignInSaysWhyAndKeepsNothing) {
  struct Case {
    const char* name;
    std::string token;
    bool tokenServerDown;
    QString said;
  };
  const Case cases[] = {
      {"the service refuses the token", "a-token-nobody-issued", false,
       ui::Strings::ids("IDS_LBL_NETWORK_ERROR_RECONFIRM")},
      {"the token server is down", apple.userToken(), true, QStringLiteral("The token service is down for maintenance.")},
  };
  auto* screen = services();
  ASSERT_NE(screen, nullptr);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Set in both passes, so the outcome depends on the case and not on what the previous pass
    // left behind.
    apple.setTokenServerError(c.tokenServerDown);
    screen->appleMusicCell()->statusBtn()->click();
    ASSERT_TRUE(submit(tokenDialog(), c.token));
    EXPECT_EQ(noticeTitles(), std::vector<QString>{c.said});
    EXPECT_FALSE(AppleMusicTokens().userToken().has_value());
    EXPECT_EQ(screen->appleMusicCell()->statusLabel()->text(), ui::Strings::ids("IDS_LOGIN"));
    openDialogs<OKCancelDialogView>().back()->oOnlyBtn()->click();
    ASSERT_TRUE(waitFor([] { return noticeTitles().empty(); }));
  }
}

// A space inside the token is refused on the spot, unlike the spaces around it that the first test
// pastes. Being offline is noticed earlier still, before the text dialog opens.
TEST_F(StreamingSignInTest, ATokenThatCannotBeSentOffersAnotherAndOfflineNothingIsAsked) {
  auto* screen = services();
  ASSERT_NE(screen, nullptr);
  screen->appleMusicCell()->statusBtn()->click();
  auto* dialog = tokenDialog();
  ASSERT_NE(dialog, nullptr);
  dialog->oTextField()->setText(QStringLiteral("two words"));
  dialog->oSaveBtn()->click();
  // This dialog is left out of noticeTitles(), so it is awaited by its type.
  SettingsDialogView* denied = nullptr;
  ASSERT_TRUE(waitFor([&] {
    auto open = openDialogs<SettingsDialogView>();
    denied = open.empty() ? nullptr : open.back();
    return denied != nullptr;
  }));
  EXPECT_EQ(denied->oTitleLbl()->text(), ui::Strings::ids("IDS_LBL_DIALOG_APPLE_ACCESS_DENIED"));
  EXPECT_TRUE(openDialogs<ProgressDialogView>().empty());
  // Fetching a developer token is a call to the token server, so a count of zero shows that the
  // refusal came before it was contacted.
  EXPECT_EQ(apple.developerTokenCalls(), 0) << "nothing was sent";
  // Its OK asks for a token again.
  denied->oDeleteBtn()->click();
  ASSERT_NE(tokenDialog(), nullptr);
  tokenDialog()->oCancelBtn()->click();
  // Asking for the base class covers all dialog types, so nothing from the first half can be
  // mistaken for the offline notice.
  ASSERT_TRUE(waitFor([] { return openDialogs<DialogBaseView>().empty(); }));

  online = false;
  screen->appleMusicCell()->statusBtn()->click();
  ASSERT_TRUE(waitFor([] { return !noticeTitles().empty(); }));
  EXPECT_EQ(noticeTitles(), std::vector<QString>{ui::Strings::ids("IDS_LBL_NETWORK_ERROR_RECONFIRM")});
  EXPECT_TRUE(openDialogs<EditTextDialogView>().empty());
  EXPECT_FALSE(AppleMusicTokens().userToken().has_value());
}

// A default install sets no Apple Music addresses: the sign-in names the missing settings and
// the file they go in, before a token is asked for (a network error once it was pasted misled);
// set in that file, the token is asked for.
TEST_F(StreamingSignInTest, WithoutItsSettingsAppleMusicSaysWhatIsMissingAndWhereBeforeAskingForAToken) {
  // Moves the configuration folder into the test's home, so the settings of whoever runs the tests
  // are neither read nor overwritten. The two address variables are unset for the same reason:
  // either could supply what the first case needs missing.
  const testsupport::ScopedEnv config("XDG_CONFIG_HOME", (testsupport::testHome() / "config").string());
  const testsupport::ScopedEnv server("ORVALO_APPLE_MUSIC_SERVER_URL", nullptr);
  const testsupport::ScopedEnv api("ORVALO_APPLE_MUSIC_API_BASE_URL", nullptr);
  struct Case {
    const char* name;
    bool serverGiven, settingsFile;
    // The keys the message must contain and those it must not. An empty first list marks the
    // configured case, where the token dialog is expected in place of a message.
    std::vector<QString> named, notNamed;
  };
  // The case that writes the settings file comes last, because the file stays and would configure
  // the cases after it.
  const Case cases[] = {
      {"nothing set", false, false, {"appleMusicServerUrl", "appleMusicApiBaseUrl"}, {}},
      {"the token server alone", true, false, {"appleMusicApiBaseUrl"}, {"appleMusicServerUrl"}},
      {"both in the settings file", false, true, {}, {}},
  };
  auto* screen = services();
  ASSERT_NE(screen, nullptr);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    if (c.settingsFile) {
      // Opening an ofstream does not create folders. The temporary stream closes at the end of its
      // statement, so the file is complete before the manager below is built.
      std::filesystem::create_directories(StreamingSettings::file().parent_path());
      std::ofstream(StreamingSettings::file()) << R"({"appleMusicServerUrl": ")" << apple.serverUrl()
                                               << R"(", "appleMusicApiBaseUrl": ")" << apple.apiBase() << R"("})";
    }
    FetchResponse::Options options;
    options.worker = worker;
    if (c.serverGiven) options.serverUrl = apple.serverUrl();
    AppleMusicManager unconfigured(options);
    StreamingSignIn::setAppleMusicManager(&unconfigured);
    screen->appleMusicCell()->statusBtn()->click();
    // Waits for either outcome, so a wrong one fails in the checks that follow instead of running
    // out the wait.
    ASSERT_TRUE(waitFor([] { return !noticeTitles().empty() || !openDialogs<EditTextDialogView>().empty(); }));
    if (c.named.empty()) {
      ASSERT_NE(tokenDialog(), nullptr) << "configured: the token is asked for";
      EXPECT_TRUE(noticeTitles().empty());
      tokenDialog()->oCancelBtn()->click();
    } else {
      EXPECT_TRUE(openDialogs<EditTextDialogView>().empty()) << "no token is asked for";
      ASSERT_FALSE(noticeTitles().empty());
      const QString said = noticeTitles().front();
      // Equality with the helper's text alone would pass for a vague message, so the keys and the
      // file's path are checked in it as well.
      EXPECT_EQ(said, StreamingSignIn::appleMusicNotConfiguredText());
      for (const QString& key : c.named) EXPECT_TRUE(said.contains(key)) << said.toStdString();
      for (const QString& key : c.notNamed) EXPECT_FALSE(said.contains(key)) << said.toStdString();
      EXPECT_TRUE(said.contains(QString::fromStdString(StreamingSettings::file().string()))) << said.toStdString();
      EXPECT_FALSE(said.contains(ui::Strings::ids("IDS_LBL_NETWORK_ERROR_RECONFIRM")));
      openDialogs<OKCancelDialogView>().back()->oOnlyBtn()->click();
    }
    ASSERT_TRUE(waitFor([] { return openDialogs<DialogBaseView>().empty(); }));
    EXPECT_EQ(apple.developerTokenCalls(), 0) << "nothing was sent";
    // The local manager dies at the end of this pass, so the fixture's own is registered again
    // first.
    StreamingSignIn::setAppleMusicManager(manager.get());
  }
}

TEST_F(StreamingSignInTest, TheAppleMusicRowFollowsItsSessionAndASignOutLeavesTheScreenOpen) {
  auto* screen = services();
  ASSERT_NE(screen, nullptr);
  // Writes the token straight to the store, without the sign-in dialogs, and then asks the screen
  // to read it again.
  AppleMusicTokens().setUserToken(apple.userToken());
  screen->updateCells();
  // Needed for the later check that Spotify is still signed in to mean anything.
  ASSERT_TRUE(account->isLoggedIn());
  // One row, Apple Music's, even with Spotify signed in too.
  EXPECT_EQ(screen->findChildren<streamingui::StreamingTableCell*>().size(), 1);
  auto* cell = screen->appleMusicCell();
  EXPECT_EQ(cell->titleLabel()->text(), ui::Strings::ids("IDS_APPLE_MUSIC"));
  EXPECT_EQ(cell->statusLabel()->text(), ui::Strings::ids("IDS_LOGOUT"));
  // Every confirmed sign-out posts its notice; only a sign-out screen acts on it.
  int notices = 0;
  auto token = platform::NotificationCenter::defaultCenter().addObserver(
      closeLogOutView, nullptr, [&](const platform::Notification&) { ++notices; });
  cell->statusBtn()->click();
  LogOutDialogView* confirm = nullptr;
  ASSERT_TRUE(waitFor([&] {
    auto open = openDialogs<LogOutDialogView>();
    confirm = open.empty() ? nullptr : open.back();
    return confirm != nullptr;
  }));
  confirm->oDeleteBtn()->click();
  ASSERT_TRUE(waitFor([&] { return !AppleMusicTokens().userToken().has_value(); }));
  // The token store and the row are awaited separately: the first shows that the session ended,
  // the second that the screen noticed.
  ASSERT_TRUE(waitFor([&] { return cell->statusLabel()->text() == ui::Strings::ids("IDS_LOGIN"); }));
  EXPECT_TRUE(account->isLoggedIn()) << "the screen left Spotify's session alone";
  EXPECT_EQ(notices, 1);
  // Shown modally, the screen stays after a sign-out.
  auto* modal = new shell::ListContainerViewController(ViewTypeStreamingView);
  shown.host->present(new ui::NavStack(modal), false);
  settle();
  auto* presented = qobject_cast<OvStreamingViewController*>(modal->contentVC());
  ASSERT_NE(presented, nullptr);
  // The first half ended the session, so it is restored for the modal screen to have something to
  // sign out of.
  AppleMusicTokens().setUserToken(apple.userToken());
  presented->updateCells();
  presented->appleMusicCell()->statusBtn()->click();
  ASSERT_TRUE(waitFor([] { return !openDialogs<LogOutDialogView>().empty(); }));
  openDialogs<LogOutDialogView>().back()->oDeleteBtn()->click();
  ASSERT_TRUE(waitFor([] { return !AppleMusicTokens().userToken().has_value(); }));
  // A screen that wrongly closes would do so after the token is gone, so pending events run before
  // the presented list is checked. The notice count then reads 2, one for each confirmed sign-out.
  settle();
  EXPECT_EQ(shown.host->presented().size(), 1u) << "the services screen closed under the user";
  EXPECT_EQ(notices, 2);
}

}  // namespace
