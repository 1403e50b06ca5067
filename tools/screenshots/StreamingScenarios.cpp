// The streaming screens against the fake services run in this process: the services screen
// signed in and out, the sign-out screen with its confirmation, a service's category list (also
// while reordering), the saved songs list with rows, signed out and refused, and an album grid.
// In the program's own window at the desktop's sizes: the settings' streaming services signed in
// and out, and each dialog of the Apple Music sign-in over them.

#include <QAction>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTemporaryDir>
#include <chrono>
#include <functional>
#include <memory>

#include "Scenarios.h"
#include "app/MainWindow.h"
#include "support/IdleSpotifySession.h"
#include "fakes/ManualClock.h"
#include "fakes/streaming/FakeAppleMusic.h"
#include "fakes/streaming/FakeSpotify.h"
#include "platform/NotificationCenter.h"
#include "platform/net/HttpWorker.h"
#include "screens/ScreenRegistry.h"
#include "screens/library/LibraryScreens.h"
#include "screens/library/OvAlbumListViewController.h"
#include "screens/library/OvMusicListViewController.h"
#include "screens/library/StreamingPageSources.h"
#include "settings/ui/SettingsScreens.h"
#include "settings/ui/combined/OvUIUXSettingViewController.h"
#include "shell/container/ListContainerViewController.h"
#include "shell/frame/TopTabViewController.h"
#include "shell/vocabulary/ListViewDefine.h"
#include "shell/vocabulary/ShellTypes.h"
#include "streaming/services/applemusic/AppleMusicManager.h"
#include "streaming/services/applemusic/AppleMusicTokens.h"
#include "streaming/services/applemusic/FetchResponse.h"
#include "streaming/services/spotify/OvSpotifyApiClient.h"
#include "streaming/services/spotify/OvSpotifyRemoteAccount.h"
#include "streaming/services/spotify/SpotifyTokenStore.h"
#include "streaming/ui/LogOutDialogView.h"
#include "streaming/ui/OvAppleMusicForYouViewController.h"
#include "streaming/ui/OvStreamingViewController.h"
#include "streaming/ui/SpotifyLogOutViewController.h"
#include "streaming/ui/StreamingScreens.h"
#include "streaming/ui/StreamingSignIn.h"
#include "streaming/ui/StreamingTableCell.h"
#include "ui/dialogs/EditTextDialogView.h"
#include "ui/dialogs/OKCancelDialogView.h"
#include "ui/dialogs/ProgressDialogView.h"
#include "ui/kit/Settle.h"
#include "ui/stores/Strings.h"

namespace shots {
namespace {

// State shared by the scenarios of this group, apart from the world in
// StreamingReachScenarios.cpp. The clock must stay declared before the worker: members are
// initialised in order and the worker is created from it, and in the reverse order of destruction
// the clock goes after this hold on the worker. No scenario here advances that clock.
struct StreamingWorld {
  ManualClock clock;
  std::shared_ptr<platform::HttpWorker> worker = platform::HttpWorker::create(clock);
  std::unique_ptr<FakeSpotify> spotify;
  std::unique_ptr<FakeAppleMusic> apple;
  std::shared_ptr<OvSpotifyRemoteAccount> account;
};

StreamingWorld& streamingWorld() {
  static StreamingWorld w;
  return w;
}

// Settles until the condition holds, for at most 20 seconds. The limit is measured on the steady
// clock and not on the world's ManualClock, so it passes although nobody moves the latter. After a
// timeout the callers carry on, and the picture shows whatever is there.
bool settleStreamingUntil(const std::function<bool()>& done) {
  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (!done()) {
    if (std::chrono::steady_clock::now() > end) return false;
    ui::settle();
  }
  return true;
}

// Both services running here, signed in to both unless told otherwise.
// The program's window keeps its secrets in a home of its own: the tokens a scenario sets go there.
void useWindowHome() {
  // One directory for the whole run, so tokens left by one scenario are still there for the next.
  // That is why signedIn writes or removes both tokens each time. The variable is set again on
  // each call because it is process-wide and other scenarios set it too.
  static QTemporaryDir home;
  qputenv("ORVALO_HOME", home.path().toUtf8());
}

// Brings both services to the requested state, whatever the scenario before left behind. The home
// is chosen first so the tokens land in it. The fakes, the account and the page sources are made
// on the first call only; the tokens are redone on every call.
StreamingWorld& signedIn(bool spotify = true, bool apple = true) {
  useWindowHome();
  screens::registerLibraryScreens();
  streamingui::registerStreamingScreens();
  StreamingWorld& w = streamingWorld();
  if (!w.spotify) {
    FakeSpotify::Options options;
    options.libraryTotal = 2000;
    w.spotify = std::make_unique<FakeSpotify>(options);
    w.apple = std::make_unique<FakeAppleMusic>();
    w.account = OvSpotifyRemoteAccount::create(std::make_unique<IdleSpotifySession>(), SpotifyTokenStore(),
                                               {w.worker, w.spotify->baseUrl(), platform::Date::now});
    OvSpotifyRemoteManager::setSharedManager(w.account);
    screens::StreamingClients clients;
    // These callbacks capture nothing and look the world up when they are called, so the single
    // registration below serves every later scenario.
    clients.spotifyGet = [](const std::string& url, screens::StreamingClients::Handler handler) {
      StreamingWorld& s = streamingWorld();
      OvSpotifyApiClient(s.account, s.worker, s.spotify->baseUrl()).fetchSpotifyData(url, std::move(handler));
    };
    clients.appleMusicGet = [](const std::string& url, screens::StreamingClients::Handler handler) {
      StreamingWorld& s = streamingWorld();
      FetchResponse::Options options;
      options.worker = s.worker;
      options.apiBase = s.apple->apiBase();
      options.serverUrl = s.apple->serverUrl();
      FetchResponse::create(options)->fetchAppleMusicData(url, std::move(handler));
    };
    // Asked at the time of use, not stored, so signing in or out between scenarios takes effect
    // without registering the sources again.
    clients.spotifySignedIn = [] { return streamingWorld().account->isLoggedIn(); };
    clients.appleMusicSignedIn = [] { return AppleMusicTokens().userToken().has_value(); };
    clients.spotifyCountry = [] { return std::string("JP"); };
    screens::registerStreamingPageSources(std::move(clients));
  }
  SpotifyTokenStore tokens;
  // Signing out has to be done actively: merely not setting a token would leave the one an earlier
  // scenario stored. The expiry is 3600 seconds ahead by the real clock, which is also the
  // account's clock.
  if (spotify) {
    tokens.setAccessToken(w.spotify->issueAccessToken());
    tokens.setExpirationDate(platform::Date{platform::Date::now().secondsSince1970 + 3600});
    tokens.setCountryCode("JP");
  } else {
    tokens.clear();
  }
  if (apple)
    AppleMusicTokens().setUserToken(w.apple->userToken());
  else
    AppleMusicTokens().removeUserToken();
  // The storefront is written in both cases, so a signed-out scenario differs only by its missing
  // user token.
  AppleMusicTokens().setStorefront("jp");
  return w;
}

shell::ListContainerViewController* streamingContainer(Stage& stage, int64_t viewType, int64_t source,
                                                       const QString& title) {
  auto* container = new shell::ListContainerViewController(viewType);
  // The source and the title are set before the container is presented, so it is never shown
  // without them. Callers pass 5 for Spotify, 6 for Apple Music and 0 for the screen that covers
  // both.
  container->setDeviceType(source);
  container->setHeaderTitle(title);
  presentInNavigation(stage, container);
  return container;
}

screens::OvMusicListViewController* savedSongs(Stage& stage, int64_t source) {
  auto* container = streamingContainer(stage, ViewTypeMusicList, source, ui::Strings::ids("IDS_TABTITLE_MUSICLIST"));
  auto* list = qobject_cast<screens::OvMusicListViewController*>(container->contentVC());
  // Either outcome ends the wait: songs have arrived, or the error label is showing. Without the
  // second test the signed-out and refused scenarios would sit through the whole 20 seconds. The
  // label is checked for null because the list may not have one yet.
  if (list)
    settleStreamingUntil([&] { return !list->streamingSongs().empty() || (list->streamingErrorLabel() && list->streamingErrorLabel()->isVisible()); });
  return list;
}

// The program's window at `size` with the settings opened from the home tab and their streaming
// services row chosen, as a user gets there; the services screen.
streamingui::OvStreamingViewController* servicesInWindow(Stage& stage, QSize size) {
  // Leaves the tokens alone, so the caller must have called signedIn with the state it wants
  // before coming here.
  useWindowHome();
  screens::registerScreens();
  settingsui::registerSettingsScreens();
  streamingui::registerStreamingScreens();
  auto* window = new MainWindow(false, stage.window);
  // Keeps the window top-level although it has a parent, which still owns it. The flag comes
  // before show() because changing it hides a widget.
  window->setWindowFlag(Qt::Window);
  window->setGeometry(QRect(QPoint(0, 0), size));
  window->show();
  // Set before any step that can fail, so the dialog lookups that search from stage.captured have
  // a window even when this function returns null.
  stage.captured = window;
  DialogBaseView::setHostWindow(window);
  ui::settle();
  window->tabs()->didSelectTabItem(TabTypeHome);
  ui::settle();
  // The window can hold several list containers, so the one wanted is the visible home view that
  // has a right-hand action. Triggering that action opens the settings. The loop stops there
  // because the trigger may change the widgets being walked.
  for (auto* c : window->findChildren<shell::ListContainerViewController*>())
    if (c->isVisible() && c->viewType() == ViewTypeHomeView && !c->navigationItem().rightActions.isEmpty()) {
      c->navigationItem().rightActions.front()->trigger();
      break;
    }
  ui::settle();
  settingsui::OvUIUXSettingViewController* settings = nullptr;
  for (auto* s : window->findChildren<settingsui::OvUIUXSettingViewController*>())
    if (s->isVisible()) settings = s;
  if (!settings) return nullptr;
  // The row is asked for by its identity, since its position depends on which settings rows are
  // present. If it is not found nothing is selected, and the wait below ends with null.
  if (auto row = settings->indexPathFromSettingRow(settingsui::OvUIUXSettingViewController::kRowStreaming))
    settings->didSelectRow(*row);
  streamingui::OvStreamingViewController* services = nullptr;
  settleStreamingUntil([&] {
    for (auto* s : window->findChildren<streamingui::OvStreamingViewController*>())
      if (s->isVisible()) services = s;
    return services != nullptr;
  });
  ui::settle();
  return services;
}

// The Apple Music sign-in of the window through a manager of the fake's, its token dialog open.
EditTextDialogView* tokenDialogIn(Stage& stage, QSize size, const std::string& serverUrl, const std::string& apiBase) {
  // Signed out of both, so that the button pressed below begins a sign-in; with a token stored the
  // same button leads to the sign-out dialog. The callers have often done this already, and
  // repeating it is harmless.
  signedIn(false, false);
  auto* services = servicesInWindow(stage, size);
  if (!services) return nullptr;
  FetchResponse::Options options;
  options.worker = streamingWorld().worker;
  options.serverUrl = serverUrl;
  options.apiBase = apiBase;
  // Kept for the rest of the run: a sign-in a scenario left waiting may still answer it.
  static std::vector<std::unique_ptr<AppleMusicManager>> managers;
  // The vector may move its elements as it grows, but only the owning pointers move. The managers
  // stay where they are, so the plain pointer handed to the sign-in remains valid.
  managers.push_back(std::make_unique<AppleMusicManager>(options));
  // Must come before the click, which starts the sign-in with whichever manager is set at that
  // moment.
  streamingui::StreamingSignIn::setAppleMusicManager(managers.back().get());
  services->appleMusicCell()->statusBtn()->click();
  EditTextDialogView* dialog = nullptr;
  // A dialog that has been dismissed may still be visible for a while, so both states are checked
  // before one is taken as open.
  settleStreamingUntil([&] {
    for (auto* d : stage.captured->findChildren<EditTextDialogView*>())
      if (d->isVisible() && !d->isDisimised()) dialog = d;
    return dialog != nullptr;
  });
  return dialog;
}

// The token typed (the user pastes it) and the sign-in started.
void submitToken(EditTextDialogView* dialog, const std::string& token) {
  // Null means the token dialog never appeared. Nothing is submitted then, and the caller's wait
  // for the next dialog runs out.
  if (!dialog) return;
  dialog->oTextField()->setText(QString::fromStdString(token));
  dialog->oSaveBtn()->click();
  ui::settle();
}

// Waits for an open dialog of the given class. `matches` separates uses of one class, as with
// OKCancelDialogView, which both the completion and the refusal use. It reports nothing back, and
// it needs stage.captured to be set, which servicesInWindow does.
template <class Dialog>
void settleUntilShown(Stage& stage, const std::function<bool(Dialog*)>& matches) {
  settleStreamingUntil([&] {
    for (auto* d : stage.captured->findChildren<Dialog*>())
      if (d->isVisible() && !d->isDisimised() && matches(d)) return true;
    return false;
  });
  ui::settle();
}

// Adds the eight window scenarios for one size. `tag` becomes part of each name, so it must differ
// between calls.
void addWindowScenarios(std::vector<Scenario>& list, const char* tag, QSize size) {
  auto name = [tag](const char* what) {
    // The scenario keeps only the character pointer. Each string is held through its own
    // allocation because a short string stores its text inside the object, and a vector of plain
    // strings would move that text as it grew. A name comes out as streaming-window-1066-token.
    static std::vector<std::unique_ptr<std::string>> names;
    names.push_back(std::make_unique<std::string>(std::string("streaming-window-") + tag + "-" + what));
    return names.back()->c_str();
  };
  list.push_back({name("signed-out"), "Settings, Streaming Services in the program's window, signed out of both",
                  [size](Stage& s) {
                    signedIn(false, false);
                    servicesInWindow(s, size);
                  }});
  list.push_back({name("signed-in"), "Settings, Streaming Services in the program's window, signed in to both",
                  [size](Stage& s) {
                    signedIn(true, true);
                    servicesInWindow(s, size);
                  }});
  list.push_back({name("token"), "The Apple Music sign-in asking for the user token, one pasted",
                  [size](Stage& s) {
                    StreamingWorld& w = signedIn(false, false);
                    auto* dialog = tokenDialogIn(s, size, w.apple->serverUrl(), w.apple->apiBase());
                    // The token is filled in but not saved, so the dialog stays open for the
                    // picture.
                    if (dialog) dialog->oTextField()->setText(QString::fromStdString(w.apple->userToken()));
                    ui::settle();
                  }});
  list.push_back({name("progress"), "The Apple Music sign-in while the service checks the token",
                  [size](Stage& s) {
                    // A service that never answers: the busy dialog stays.
                    static FakeAppleMusic* silent = [] {
                      // Made once, shared by both window sizes and never deleted, so a request
                      // still held when a scenario ends keeps its server. A fake of its own also
                      // keeps the held replies away from the world's fake, which the other
                      // scenarios need answering.
                      auto* fake = new FakeAppleMusic;
                      fakehttp::Response held = fakehttp::Response::json("{}");
                      held.stallAt = 0;
                      // Several held replies are queued because one fake serves both sizes, and
                      // each request uses one up. Past the eighth the fake would answer in its
                      // usual way and the busy dialog could close.
                      for (int i = 0; i < 8; ++i) fake->scriptNext(held);
                      return fake;
                    }();
                    auto* dialog = tokenDialogIn(s, size, silent->serverUrl(), silent->apiBase());
                    submitToken(dialog, silent->userToken());
                    settleUntilShown<ProgressDialogView>(s, [](ProgressDialogView*) { return true; });
                  }});
  list.push_back({name("complete"), "The Apple Music sign-in done: the completion dialog over the signed-in rows",
                  [size](Stage& s) {
                    StreamingWorld& w = signedIn(false, false);
                    auto* dialog = tokenDialogIn(s, size, w.apple->serverUrl(), w.apple->apiBase());
                    submitToken(dialog, w.apple->userToken());
                    // The completion dialog shares its class with others, so it is recognised by
                    // its title, taken from the string table to follow the current language.
                    const QString complete = ui::Strings::ids("IDS_LOGIN_COMPLETE");
                    settleUntilShown<OKCancelDialogView>(s, [&](OKCancelDialogView* d) { return d->oTitleLbl()->text() == complete; });
                  }});
  list.push_back({name("refused"), "The Apple Music sign-in refused: the service's own words",
                  [size](Stage& s) {
                    StreamingWorld& w = signedIn(false, false);
                    auto* dialog = tokenDialogIn(s, size, w.apple->serverUrl(), w.apple->apiBase());
                    // A single word, so it can be sent and the refusal comes from the service. It
                    // is recognised by the dialog showing its single button.
                    submitToken(dialog, "a-token-the-service-does-not-know");
                    settleUntilShown<OKCancelDialogView>(s, [](OKCancelDialogView* d) { return d->oOnlyBtn()->isVisible(); });
                  }});
  list.push_back({name("denied"), "The Apple Music sign-in with a token that cannot be sent: another is offered",
                  [size](Stage& s) {
                    StreamingWorld& w = signedIn(false, false);
                    auto* dialog = tokenDialogIn(s, size, w.apple->serverUrl(), w.apple->apiBase());
                    // The space is what matters: this token is turned down before a request is
                    // made, and a SettingsDialogView appears in place of the service's refusal.
                    submitToken(dialog, "two words");
                    settleUntilShown<SettingsDialogView>(s, [](SettingsDialogView*) { return true; });
                  }});
  list.push_back({name("signout"), "Apple Music's sign-out asking for a confirmation", [size](Stage& s) {
                    signedIn(true, true);
                    // The same button as in the sign-in scenarios. Signed in, it asks for a
                    // confirmation, so the token state set on the line before decides which dialog
                    // opens.
                    if (auto* services = servicesInWindow(s, size)) services->appleMusicCell()->statusBtn()->click();
                    settleUntilShown<LogOutDialogView>(s, [](LogOutDialogView*) { return true; });
                  }});
}

}  // namespace

// Appends the window scenarios for both sizes, then the single screens, which are presented in the
// stage's navigation without a MainWindow. Only the functions are stored here; each sets its own
// sign-in state when it runs, so they can run in any order.
void addStreamingScenarios(std::vector<Scenario>& list) {
  addWindowScenarios(list, "1066", QSize(1066, 667));
  addWindowScenarios(list, "1920", QSize(1920, 1080));
  list.push_back({"streaming-services", "The streaming services screen, signed in to the second service", [](Stage& s) {
                    signedIn();
                    streamingContainer(s, ViewTypeStreamingView, 0, ui::Strings::ids("IDS_LBL_SETTING_ROW_STREAMING"));
                  }});
  list.push_back({"streaming-services-signed-out", "The streaming services screen, signed out", [](Stage& s) {
                    // Spotify stays signed in; only the Apple Music token is removed.
                    signedIn(true, false);
                    streamingContainer(s, ViewTypeStreamingView, 0, ui::Strings::ids("IDS_LBL_SETTING_ROW_STREAMING"));
                  }});
  list.push_back({"streaming-signout", "The sign-out screen of the first service", [](Stage& s) {
                    signedIn();
                    streamingContainer(s, ViewTypeSpotifySignin, 5, ui::Strings::ids("IDS_SPOTIFY"));
                  }});
  list.push_back({"streaming-signout-dialog", "The sign-out screen asking for a confirmation", [](Stage& s) {
                    signedIn();
                    auto* c = streamingContainer(s, ViewTypeSpotifySignin, 5, ui::Strings::ids("IDS_SPOTIFY"));
                    // The cast gives null if the container holds another kind of screen, and the
                    // picture is then taken without the dialog.
                    if (auto* screen = qobject_cast<streamingui::SpotifyLogOutViewController*>(c->contentVC()))
                      screen->logoutView()->click();
                    ui::settle();
                  }});
  list.push_back({"streaming-categories", "The first service's categories in their default order", [](Stage& s) {
                    signedIn();
                    streamingContainer(s, ViewTypeStreamingDetailView, 5, ui::Strings::ids("IDS_SPOTIFY"));
                  }});
  list.push_back({"streaming-categories-sorting", "The second service's categories while reordered", [](Stage& s) {
                    signedIn();
                    auto* c = streamingContainer(s, ViewTypeStreamingDetailView, 6, ui::Strings::ids("IDS_APPLE_MUSIC"));
                    // Posted after the container is presented, so that its screen is already there
                    // to hear it. The container goes along as the notification's object, which
                    // tells this list apart from others.
                    platform::NotificationCenter::defaultCenter().post("sortStreamingListItem", c);
                    ui::settle();
                  }});
  list.push_back({"streaming-songs", "The first service's saved songs, first page", [](Stage& s) {
                    signedIn();
                    savedSongs(s, 5);
                  }});
  list.push_back({"streaming-songs-apple", "The second service's library songs, first page", [](Stage& s) {
                    signedIn();
                    savedSongs(s, 6);
                  }});
  list.push_back({"streaming-songs-signed-out", "The saved songs while signed out", [](Stage& s) {
                    // Only Spotify is signed out, and the list asked for is Spotify's, so the wait
                    // in savedSongs ends on the error label.
                    signedIn(false, true);
                    savedSongs(s, 5);
                  }});
  list.push_back({"streaming-songs-refused", "The saved songs when the service refuses", [](Stage& s) {
                    StreamingWorld& w = signedIn();
                    // The reply is scripted after signedIn, which creates the fake, and before the
                    // list opens, so that the first page request takes it. Status 429 is HTTP's
                    // Too Many Requests, and the body repeats it as JSON.
                    fakehttp::Response busy;
                    busy.status = 429;
                    busy.headers = {{"Content-Type", "application/json"}};
                    busy.body = R"({"error": {"status": 429, "message": "API rate limit exceeded"}})";
                    w.spotify->scriptNext(busy);
                    savedSongs(s, 5);
                  }});
  list.push_back({"streaming-for-you", "The second service's For You sections", [](Stage& s) {
                    signedIn();
                    auto* c = streamingContainer(s, ViewTypeAppleMusicForYou, 6, ui::Strings::ids("IDS_FORYOU"));
                    auto* screen = qobject_cast<streamingui::OvAppleMusicForYouViewController*>(c->contentVC());
                    // The sections fill in one after another, so the wait asks for at least two
                    // and does not stop at the first. With fewer, the picture is taken after the
                    // time limit.
                    if (screen) settleStreamingUntil([&] { return screen->forYouCategoryArray().size() >= 2; });
                    ui::settle();
                  }});
  list.push_back({"streaming-albums", "The first service's saved albums as a grid", [](Stage& s) {
                    signedIn();
                    auto* c = streamingContainer(s, ViewTypeAlbumList, 5, ui::Strings::ids("IDS_TABTITLE_ALBUM"));
                    auto* albums = qobject_cast<screens::OvAlbumListViewController*>(c->contentVC());
                    // The paging object may not exist yet on the first passes, so it is tested
                    // before its tiles are read.
                    if (albums) settleStreamingUntil([&] { return albums->paging() && !albums->paging()->tiles().empty(); });
                  }});
}

}  // namespace shots
