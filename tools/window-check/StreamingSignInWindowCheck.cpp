// streaming-signin-window: both streaming services signed in and out in the program's real
// window at its default size, by clicks and keys alone, against the fake services. A fresh home;
// the home screen's Apple Music button asks for the user token, which is pasted (Ctrl+V) and
// sent with Return: a token the service refuses is told as such; for the right one the
// completion dialog says it is done and the button then opens the service's categories. The
// Spotify button signs in through the desktop browser (a stand-in
// xdg-open that reads the address from the sign-in's page file it is given and follows the
// authorisation page's redirect) and the same dialog shows. Settings, Streaming Services: Apple
// Music's row, the only one, offers the sign-out and is signed out through its confirmation;
// Spotify is signed out, in a window narrowed to 440 px, from the library settings' row through
// its sign-out screen, whose bar shows the service's mark; the rows say
// so; the home's Apple Music button asks for a token again.
//   streaming-signin-window [--out DIR]   (under xvfb-run; CTest runs it)
// Exit status 0 when every step holds, 77 without XTest or curl.
#include <QApplication>
#include <QClipboard>
#include <QLabel>
#include <QFontMetricsF>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <X11/keysym.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>

#include "UserSteps.h"
#include "WindowCheck.h"
#include "app/MainWindow.h"
#include "fakes/streaming/FakeAppleMusic.h"
#include "fakes/streaming/FakeSpotify.h"
#include "screens/home/HomeCards.h"
#include "settings/ui/combined/OvUIUXSettingViewController.h"
#include "settings/ui/library/OvSettingLibraryViewController.h"
#include "shell/frame/TopTabViewController.h"
#include "shell/vocabulary/ListViewDefine.h"
#include "shell/vocabulary/ShellTypes.h"
#include "shell/FormFactor.h"
#include "shell/title/NaviTitleView.h"
#include "streaming/services/OvSpotifyRemoteManager.h"
#include "streaming/services/applemusic/AppleMusicTokens.h"
#include "streaming/ui/LogOutDialogView.h"
#include "streaming/ui/OvStreamingDetailViewController.h"
#include "streaming/ui/OvStreamingViewController.h"
#include "streaming/ui/SpotifyLogOutViewController.h"
#include "streaming/ui/StreamingScreens.h"
#include "streaming/ui/StreamingTableCell.h"
#include "ui/dialogs/EditTextDialogView.h"
#include "ui/dialogs/OKCancelDialogView.h"
#include "ui/kit/PresentationHost.h"
#include "ui/stores/Strings.h"
#include "ui/table/TableView.h"

namespace {

using windowcheck::Hands;
using windowcheck::shown;
using windowcheck::waitFor;

constexpr const char* kWho = "streaming-signin-window";
constexpr int kSkip = 77;

int fail(const std::string& what) { return windowcheck::fail(kWho, what); }

// A click goes where the widget is seen, once it stays put and nothing lies over it; the widget
// is looked up again at every look.
bool clickWidget(Hands& hands, const std::function<QWidget*()>& find) {
  return windowcheck::clickWhenSteady(hands, find);
}

OKCancelDialogView* dialogTitled(const QString& title) {
  return shown<OKCancelDialogView>([&](OKCancelDialogView* d) {
    return !d->isDisimised() && !qobject_cast<LogOutDialogView*>(d) && d->oTitleLbl()->text() == title;
  });
}

// The dialog titled `title` answered by its one button, and gone.
bool closeDialogTitled(Hands& hands, const QString& title) {
  if (!waitFor([&] { return dialogTitled(title) != nullptr; })) return false;
  QPointer<OKCancelDialogView> dialog(dialogTitled(title));
  if (!clickWidget(hands, [&]() -> QWidget* { return dialog ? dialog->oOnlyBtn() : nullptr; })) return false;
  return waitFor([&] { return !dialog || !dialog->isVisible(); });
}

EditTextDialogView* tokenDialog() {
  return shown<EditTextDialogView>([](EditTextDialogView* d) { return !d->isDisimised(); });
}

// Escape, a screen at a time, until nothing is presented over the tabs and no dialog is open.
bool closeEverything(Hands& hands, MainWindow& window) {
  for (int press = 0; press < 8; ++press) {
    if (window.host()->presented().empty() && !shown<DialogBaseView>()) return true;
    hands.key(XK_Escape);
    waitFor([&] { return window.host()->presented().empty() && !shown<DialogBaseView>(); }, std::chrono::seconds(3));
  }
  return window.host()->presented().empty() && !shown<DialogBaseView>();
}

screens::AppleMusicTableViewCell* streamingCard(MainWindow& window) {
  return windowcheck::visible<screens::AppleMusicTableViewCell>(window);
}

// The home tab, nothing over it, its streaming card in sight.
bool goHome(Hands& hands, MainWindow& window) {
  if (!closeEverything(hands, window)) return false;
  if (!clickWidget(hands, [&]() -> QWidget* { return window.tabs()->itemButton(TabTypeHome); })) return false;
  return waitFor([&] { return streamingCard(window) != nullptr; });
}

// Settings from the home tab's settings button, then its Streaming Services row.
streamingui::OvStreamingViewController* openStreamingServices(Hands& hands, MainWindow& window) {
  if (!goHome(hands, window)) return nullptr;
  settingsui::OvUIUXSettingViewController* settings = windowcheck::openSettings(hands, window);
  if (!settings) return nullptr;
  const auto row = settings->indexPathFromSettingRow(settingsui::OvUIUXSettingViewController::kRowStreaming);
  if (!row || !windowcheck::clickRow(hands, settings, *row)) return nullptr;
  streamingui::OvStreamingViewController* services = nullptr;
  waitFor([&] { return (services = shown<streamingui::OvStreamingViewController>()) != nullptr; });
  return services;
}

// Apple Music's row, the only one, shows `signedIn`: its status label, under its button.
std::string rowsSay(streamingui::OvStreamingViewController* services, bool signedIn) {
  const QString status = ui::Strings::ids(signedIn ? "IDS_LOGOUT" : "IDS_LOGIN");
  int rows = 0;
  for (auto* cell : services->findChildren<streamingui::StreamingTableCell*>()) rows += cell->isVisible();
  if (rows != 1) return std::to_string(rows) + " service rows are shown";
  auto* cell = services->appleMusicCell();
  if (!cell || !cell->isVisible()) return "Apple Music's row is not shown";
  if (cell->statusLabel()->text() != status || !cell->statusLabel()->isVisible())
    return "Apple Music's row says \"" + cell->statusLabel()->text().toStdString() + "\"";
  // Name and label each whole inside the row.
  const QRect row = cell->streamingView()->rect();
  for (QWidget* part : {static_cast<QWidget*>(cell->titleLabel()), static_cast<QWidget*>(cell->statusBtn())}) {
    const QRect at(part->mapTo(cell->streamingView(), QPoint(0, 0)), part->size());
    if (!row.contains(at)) return "Apple Music's row cuts a part of it";
  }
  if (cell->titleLabel()->width() < cell->titleLabel()->sizeHint().width()) return "Apple Music's name is cut";
  if (cell->statusLabel()->width() < cell->statusLabel()->sizeHint().width()) return "Apple Music's label is cut";
  return "";
}

bool rowsSayWithin(streamingui::OvStreamingViewController* services, bool signedIn, std::string& why) {
  const bool held = waitFor([&] { return (why = rowsSay(services, signedIn)).empty(); }, std::chrono::seconds(20));
  return held;
}

// The library settings' Spotify row opened from Settings: the service's sign-out screen, shown.
streamingui::SpotifyLogOutViewController* openSpotifySignOut(Hands& hands, MainWindow& window, std::string& why) {
  if (!goHome(hands, window)) return why = "the home screen did not come back", nullptr;
  auto* settings = windowcheck::openSettings(hands, window);
  const auto libraryRow = settings ? settings->indexPathFromSettingRow(settingsui::OvUIUXSettingViewController::kRowLibrary)
                                   : std::nullopt;
  if (!libraryRow || !windowcheck::clickRow(hands, settings, *libraryRow)) return why = "Settings has no Library row to click", nullptr;
  settingsui::OvSettingLibraryViewController* library = nullptr;
  if (!waitFor([&] { return (library = shown<settingsui::OvSettingLibraryViewController>()) != nullptr; }))
    return why = "the Library row did not open the library settings", nullptr;
  const auto spotifyRow = library->indexPathFromSettingRow(settingsui::OvSettingLibraryViewController::SettingRowSpotify);
  if (!spotifyRow || !windowcheck::clickRow(hands, library, *spotifyRow))
    return why = "the library settings have no Spotify row", nullptr;
  streamingui::SpotifyLogOutViewController* signOut = nullptr;
  if (!waitFor([&] { return (signOut = shown<streamingui::SpotifyLogOutViewController>()) != nullptr; }))
    return why = "Spotify's row opened no sign-out screen", nullptr;
  if (!waitFor([&] { return signOut->isVisible(); })) return why = "the sign-out screen did not show", nullptr;
  return signOut;
}

// The sign-out area runs across the screen's list, and its label has the room its text needs.
std::string signOutCut(streamingui::SpotifyLogOutViewController* signOut) {
  QPushButton* area = signOut->logoutView();
  QLabel* label = signOut->oLogoutLabel();
  if (!area || !label || !area->isVisible() || !label->isVisible()) return "the sign-out area is not shown";
  const QRect list(signOut->tableView()->mapTo(signOut, QPoint(0, 0)), signOut->tableView()->size());
  const QRect at(area->mapTo(signOut, QPoint(0, 0)), area->size());
  if (at.width() != list.width() || !signOut->rect().contains(at))
    return "the sign-out area is " + std::to_string(at.width()) + " px wide across a list of " + std::to_string(list.width());
  const QRect labelAt(label->mapTo(area, QPoint(0, 0)), label->size());
  const double needs = QFontMetricsF(label->font()).horizontalAdvance(label->text());
  if (!area->rect().contains(labelAt) || label->contentsRect().width() < needs)
    return "\"" + label->text().toStdString() + "\" is cut to " + std::to_string(label->contentsRect().width()) +
           " px of its " + std::to_string(int(std::ceil(needs)));
  return "";
}

// The same, once the screen's layout has had its turn.
std::string signOutWhole(streamingui::SpotifyLogOutViewController* signOut) {
  std::string why;
  waitFor([&] { return (why = signOutCut(signOut)).empty(); }, std::chrono::seconds(5));
  return why;
}

}  // namespace

int main(int argc, char* argv[]) {
  const QString out = windowcheck::outFolder(argc, argv);
  const windowcheck::FreshHome home;
  if (!home.ok()) return fail("no temporary folder");
  if (!windowcheck::onPath("curl")) {
    std::fprintf(stderr, "%s: SKIPPED: no curl to stand in for the browser of the sign-in\n", kWho);
    return kSkip;
  }
  FakeSpotify spotify;
  FakeAppleMusic apple;
  if (!windowcheck::installSignInBrowser(std::filesystem::path(home.root()) / "bin")) return fail("cannot install the browser stand-in");
  ::setenv("ORVALO_SPOTIFY_ACCOUNTS_BASE_URL", spotify.accountsBase().c_str(), 1);
  ::setenv("ORVALO_SPOTIFY_CLIENT_ID", spotify.clientId().c_str(), 1);
  ::setenv("ORVALO_SPOTIFY_API_BASE_URL", spotify.baseUrl().c_str(), 1);
  ::setenv("ORVALO_APPLE_MUSIC_SERVER_URL", apple.serverUrl().c_str(), 1);
  ::setenv("ORVALO_APPLE_MUSIC_API_BASE_URL", apple.apiBase().c_str(), 1);
  ::setenv("ORVALO_NET_INTERFACE", "lo", 1);

  windowcheck::Program program(argc, argv, windowcheck::Program::Screens::Settings);
  streamingui::registerStreamingScreens();
  Hands hands;
  if (!hands.ok()) return windowcheck::skipWithoutXTest(kWho);
  MainWindow* window = nullptr;
  if (std::string wrong = windowcheck::launchInFront(program, window); !wrong.empty()) return fail(wrong);
  std::fprintf(stderr, "%s: the window is %dx%d\n", kWho, window->width(), window->height());
  if (!goHome(hands, *window)) return fail("the home screen shows no streaming card");
  auto account = OvSpotifyRemoteManager::sharedManager();
  const QString complete = ui::Strings::ids("IDS_LOGIN_COMPLETE");

  // Apple Music: a token the service refuses is told as every refused request; none is kept.
  const QString refused = ui::Strings::ids("IDS_LBL_NETWORK_ERROR_RECONFIRM");
  if (!clickWidget(hands, [&]() -> QWidget* { auto* c = streamingCard(*window); return c ? c->appleMusicView() : nullptr; }))
    return fail("the Apple Music button could not be clicked");
  if (!waitFor([] { return tokenDialog() != nullptr && tokenDialog()->oTextField()->hasFocus(); }))
    return fail("the Apple Music button did not ask for the token");
  QApplication::clipboard()->setText(QStringLiteral("a-token-nobody-issued"));
  hands.chord(XK_v, true);
  if (!waitFor([&] { return tokenDialog() && tokenDialog()->oTextField()->text() == QStringLiteral("a-token-nobody-issued"); }))
    return fail("the pasted token did not arrive in the field");
  hands.key(XK_Return);
  if (!waitFor([&] { return dialogTitled(refused) != nullptr; })) return fail("no dialog said the refused token was not accepted");
  windowcheck::settle();  // the progress dialog's fade ended, so the shot shows the words
  windowcheck::screenshot(out, "0-apple-music-token-refused");
  if (AppleMusicTokens().userToken()) return fail("a refused token was kept");
  if (!closeDialogTitled(hands, refused)) return fail("the refusal's dialog could not be closed");

  // Apple Music: the token pasted into the dialog the home button opens.
  if (!clickWidget(hands, [&]() -> QWidget* { auto* c = streamingCard(*window); return c ? c->appleMusicView() : nullptr; }))
    return fail("the Apple Music button could not be clicked");
  if (!waitFor([] { return tokenDialog() != nullptr && tokenDialog()->oTextField()->hasFocus(); }))
    return fail("the Apple Music button did not ask for the token");
  QApplication::clipboard()->setText(QString::fromStdString(apple.userToken()));
  hands.chord(XK_v, true);
  if (!waitFor([&] { return tokenDialog() && tokenDialog()->oTextField()->text().toStdString() == apple.userToken(); }))
    return fail("the pasted token did not arrive in the field");
  windowcheck::screenshot(out, "1-apple-music-token");
  hands.key(XK_Return);
  if (!waitFor([&] { return dialogTitled(complete) != nullptr; })) return fail("no dialog said the Apple Music sign-in was done");
  windowcheck::screenshot(out, "2-apple-music-signed-in");
  if (AppleMusicTokens().userToken() != apple.userToken()) return fail("the pasted token was not kept");
  if (!closeDialogTitled(hands, complete)) return fail("the completion dialog could not be closed");
  // Signed in, the button opens the service's categories.
  if (!clickWidget(hands, [&]() -> QWidget* { auto* c = streamingCard(*window); return c ? c->appleMusicView() : nullptr; }))
    return fail("the Apple Music button could not be clicked again");
  if (!waitFor([&] {
        auto* c = shown<streamingui::OvStreamingDetailViewController>();
        return c && c->deviceType() == 6;
      }))
    return fail("the signed-in Apple Music button did not open its categories");

  // Spotify: through the browser, then the same completion dialog.
  if (!goHome(hands, *window)) return fail("the home screen did not come back");
  if (!clickWidget(hands, [&]() -> QWidget* { auto* c = streamingCard(*window); return c ? c->spotifyView() : nullptr; }))
    return fail("the Spotify button could not be clicked");
  if (!waitFor([&] { return account->isLoggedIn(); })) return fail("the sign-in through the browser did not sign in");
  if (!waitFor([&] { return dialogTitled(complete) != nullptr; })) return fail("no dialog said the Spotify sign-in was done");
  windowcheck::screenshot(out, "3-spotify-signed-in");
  if (!closeDialogTitled(hands, complete)) return fail("the completion dialog could not be closed");

  // Settings, Streaming Services: both signed in.
  auto* services = openStreamingServices(hands, *window);
  if (!services) return fail("Settings did not open Streaming Services");
  std::string why;
  if (!rowsSayWithin(services, true, why)) return fail("signed in: " + why);
  windowcheck::screenshot(out, "4-services-signed-in");

  // Apple Music signed out through its label and the confirmation.
  QPointer<streamingui::OvStreamingViewController> screen(services);
  if (!clickWidget(hands, [&]() -> QWidget* { return screen ? screen->appleMusicCell()->statusBtn() : nullptr; }))
    return fail("Apple Music's sign-out label could not be clicked");
  if (!windowcheck::clickDialogButton<LogOutDialogView>(hands, "oDeleteBtn")) return fail("Apple Music's sign-out could not be confirmed");
  if (!waitFor([] { return !AppleMusicTokens().userToken().has_value(); })) return fail("Apple Music stayed signed in");
  if (!screen || !rowsSayWithin(screen, false, why)) return fail("signed out: " + why);
  windowcheck::screenshot(out, "5-services-signed-out");

  // The sign-out screen at 1280 px first, looked at and left.
  const QSize wide = window->size();
  if (!windowcheck::resizeWindow(*window, 1280)) return fail("the window did not take 1280 px");
  if (auto* wideSignOut = openSpotifySignOut(hands, *window, why); !wideSignOut)
    return fail("at 1280 px: " + why);
  else if (std::string wrong = signOutWhole(wideSignOut); !wrong.empty())
    return fail("at 1280 px: " + wrong);
  windowcheck::settle();
  windowcheck::screenshot(out, "6-spotify-sign-out-screen-1280");
  if (!closeEverything(hands, *window)) return fail("the sign-out screen at 1280 px could not be closed");

  // Spotify signed out where its sign-in stays: the library settings' row, its sign-out screen,
  // in a narrow window, where the screen's bar shows the service's mark.
  if (!windowcheck::resizeWindow(*window, 440) || !waitFor([] { return !shell::isPad(); }))
    return fail("the window did not narrow to 440 px");
  auto* signOut = openSpotifySignOut(hands, *window, why);
  if (!signOut) return fail("in the narrow window: " + why);
  if (std::string wrong = windowcheck::checkTitleMark(signOut, shell::NaviTitleView::SpotifySetting, "logo_spotify", out,
                                                     "6-spotify-mark");
      !wrong.empty())
    return fail("the sign-out screen's title: " + wrong);
  windowcheck::settle();
  windowcheck::screenshot(out, "6-spotify-sign-out-screen");
  if (std::string wrong = signOutWhole(signOut); !wrong.empty()) return fail("at 440 px: " + wrong);
  if (!clickWidget(hands, [&]() -> QWidget* {
        auto* shownSignOut = shown<streamingui::SpotifyLogOutViewController>();
        return shownSignOut ? shownSignOut->logoutView() : nullptr;
      }))
    return fail("Spotify's sign-out area could not be clicked");
  if (!windowcheck::clickDialogButton<LogOutDialogView>(hands, "oDeleteBtn")) return fail("Spotify's sign-out could not be confirmed");
  if (!waitFor([&] { return !account->isLoggedIn(); })) return fail("Spotify stayed signed in");
  windowcheck::screenshot(out, "6-spotify-signed-out");
  window->resize(wide);
  if (!waitFor([&] { return window->size() == wide; })) return fail("the window did not take its width back");

  // Signed out, the home's Apple Music button asks for a token again; Escape leaves it.
  if (!goHome(hands, *window)) return fail("the home screen did not come back at the end");
  if (!clickWidget(hands, [&]() -> QWidget* { auto* c = streamingCard(*window); return c ? c->appleMusicView() : nullptr; }))
    return fail("the Apple Music button could not be clicked after the sign-out");
  if (!waitFor([] { return tokenDialog() != nullptr; })) return fail("signed out, the Apple Music button did not ask for a token");
  hands.key(XK_Escape);
  if (!waitFor([] { return tokenDialog() == nullptr; })) return fail("Escape did not close the token dialog");
  if (AppleMusicTokens().userToken()) return fail("a cancelled token dialog signed in");
  std::fprintf(stderr, "%s: every step held\n", kWho);
  program.quit();
  return 0;
}
