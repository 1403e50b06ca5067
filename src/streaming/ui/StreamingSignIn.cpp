/*
 * Leads the user through signing in and out of Apple Music and Spotify with a chain of dialogs. An
 * Apple Music sign-in passes the settings check, the network check, the token dialog and then the
 * manager's login; Spotify's is left to its manager. Login results hop to the main queue before
 * they touch a dialog. The busy dialog and the completion dialog are remembered in static pointers
 * shared by the sign-ins, and the completion and error dialogs take the busy one down first.
 */
#include "streaming/ui/StreamingSignIn.h"

#include <QPointer>
#include <QStringList>

#include "platform/MainQueue.h"
#include "screens/home/HomeServices.h"
#include "shell/vocabulary/ShellTypes.h"
#include "shell/vocabulary/ViewType.h"
#include "streaming/services/OvSpotifyRemoteManager.h"
#include "streaming/services/applemusic/AppleMusicManager.h"
#include "streaming/services/web/StreamingSettings.h"
#include "streaming/ui/LogOutDialogView.h"
#include "streaming/ui/StreamingScreenEnvironment.h"
#include "ui/dialogs/EditTextDialogView.h"
#include "ui/dialogs/OKCancelDialogView.h"
#include "ui/dialogs/ProgressDialogView.h"
#include "ui/stores/Strings.h"

namespace streamingui {
namespace {

// Borrowed, not owned: whoever sets it must keep it alive while sign-ins run, because appleMusic()
// looks it up afresh on each call, also when a login reports back.
AppleMusicManager* chosenManager = nullptr;
AppleMusicManager& appleMusic() { return chosenManager ? *chosenManager : AppleMusicManager::sharedManager(); }

// A QPointer turns null by itself when the dialog is deleted, so the callers' null checks hold
// however the dialog went away.
QPointer<ProgressDialogView>& progressDlg() {
  static QPointer<ProgressDialogView> dialog;
  return dialog;
}

// The completion dialog on screen, if any: a second sign-in ending meanwhile adds none.
QPointer<OKCancelDialogView>& loginCompleteDlg() {
  static QPointer<OKCancelDialogView> dialog;
  return dialog;
}

// Does nothing while a busy dialog is tracked, so a second sign-in shares the one on screen.
void showProgressDlg() {
  if (!progressDlg()) progressDlg() = ProgressDialogView::show();
}

void dismissProgressDlg() {
  if (progressDlg()) progressDlg()->dismissWithAnimated(true);
  // Forgotten at once, not when the widget is deleted: a sign-in started while the old dialog is
  // still closing gets a new one.
  progressDlg() = nullptr;
}

// The empty text makes showErrorMsgDlg put up the network notice.
void showConnectionError() { StreamingSignIn::showErrorMsgDlg(QString()); }

// Declared ahead because the calls form a ring: askForUserToken, signInWith, showAccessDenied and,
// if the user agrees, askForUserToken again.
void askForUserToken();

// The token was refused before it left: offers to paste another.
void showAccessDenied() {
  dismissProgressDlg();
  SettingsDialogView::showWithTitle(ui::Strings::ids("IDS_LBL_DIALOG_APPLE_ACCESS_DENIED"), QString(),
                                    ui::Strings::ids("IDS_LBL_DIALOG_APPLE_ACCESS_ALLOWED"),
                                    ui::Strings::ids("IDS_LBL_DIALOG_APPLE_ACCESS_DISALLOWED"),
                                    [](DialogBaseView& dialog, int64_t index) {
                                      if (index != dialog.cancelButtonIndex()) askForUserToken();
                                    });
}

// Puts the busy dialog up before the login starts; each way out of the callback ends in a dialog
// that dismisses it.
void signInWith(const QString& token) {
  showProgressDlg();
  appleMusic().loginAppleMusic(token.toStdString(), [](const std::optional<platform::Error>& error) {
    // The error is captured by value, since the callback's reference need not outlive the
    // callback, while this block runs later.
    platform::MainQueue::async([error] {
      if (!error) return StreamingSignIn::showLoginCompleteDialog();
      // The domain is compared along with the code, as a code has meaning only within its domain.
      // This test comes before the settings check, so a refusal offers another token even if
      // settings are missing.
      if (error->domain == AppleMusicManagerErrorDomain && error->code == kAppleMusicAccessRestricted)
        return showAccessDenied();
      // The settings went while the token was asked for: that, not the network, is the cause.
      if (!appleMusic().missingSettings().empty())
        return StreamingSignIn::showErrorMsgDlg(StreamingSignIn::appleMusicNotConfiguredText());
      // An error with an empty description shows as the network notice, because showErrorMsgDlg
      // replaces empty text.
      StreamingSignIn::showErrorMsgDlg(QString::fromStdString(error->description));
    });
  });
}

void askForUserToken() {
  // A token is a secret: the field does not show it.
  EditPasswordTextDialogView::showWithTitle(
      ui::Strings::ids("IDS_LBL_APPLE_MUSIC_TOKEN_TITLE"), ui::Strings::ids("IDS_LBL_APPLE_MUSIC_TOKEN_MESSAGE"),
      QString(), QString(), true, ui::Strings::ids("IDS_LOGIN"), ui::Strings::ids("IDS_BTN_CANCEL"),
      [](DialogBaseView& dialog, int64_t index) {
        // Only button 1 goes on; any other index ends the sign-in without a message.
        if (index != 1) return;
        // The cast is unchecked: the dialog shown above has to remain a kind of
        // EditTextDialogView. The text is copied here, while the dialog is at hand.
        const QString token = static_cast<EditTextDialogView&>(dialog).editText();
        // The network may have gone while the user looked for the token.
        if (!streamingScreenEnvironment().networkReachable()) return showConnectionError();
        signInWith(token);
      });
}

}  // namespace

void StreamingSignIn::install() {
  screens::HomeServices::setStreamingSignIn(
      {.appleMusic = [](QWidget* presenter) { loginAppleMusic(presenter); },
       .spotify = [](QWidget* presenter, std::function<void()> finished) { loginSpotify(presenter, std::move(finished)); }});
}

void StreamingSignIn::setAppleMusicManager(AppleMusicManager* manager) { chosenManager = manager; }

// The checks run from the cause the user can't cure by waiting to the one that may pass: settings,
// then network, then the token question. The presenter is not used.
void StreamingSignIn::loginAppleMusic(QWidget*) {
  // Without its addresses no token can be checked: asking for one would end in a network error.
  if (!appleMusic().missingSettings().empty()) return showErrorMsgDlg(appleMusicNotConfiguredText());
  if (!streamingScreenEnvironment().networkReachable()) return showConnectionError();
  askForUserToken();
}

// `signedOut` runs directly after the manager's logout call returns, and not at all when the user
// cancels. An empty function is allowed.
void StreamingSignIn::logoutAppleMusic(std::function<void()> signedOut) {
  LogOutDialogView::showWithTitle(ui::Strings::ids("IDS_LOGOUT_ALERT"), QString(), ui::Strings::ids("IDS_BTN_OK"),
                                  ui::Strings::ids("IDS_BTN_CANCEL"), ViewTypeAppleMusicSignin,
                                  [signedOut = std::move(signedOut)](DialogBaseView& dialog, int64_t index) {
                                    if (index == dialog.cancelButtonIndex()) return;
                                    appleMusic().logoutAppleMusic();
                                    if (signedOut) signedOut();
                                  });
}

// With no shared manager nothing starts, and `finished` is not called either.
void StreamingSignIn::loginSpotify(QWidget*, std::function<void()> finished) {
  auto spotify = OvSpotifyRemoteManager::sharedManager();
  if (!spotify) return;
  spotify->login([finished = std::move(finished)](const std::optional<std::string>& token,
                                                  const std::optional<platform::Error>& error) {
    // Worked out here, because `error` is a reference and only plain values travel to the main
    // queue. Any other failure leaves both flags false, so just `finished` runs.
    const bool notConfigured = error && error->domain == OvSpotifyRemoteManagerErrorDomain &&
                               error->code == OvSpotifyRemoteManagerNotConfiguredErrorCode;
    platform::MainQueue::async([signedIn = token.has_value(), notConfigured, finished] {
      // A refused account is told by the account's own notices; only a sign-in that held is,
      // and a sign-in that could not start for want of settings, which nothing else tells.
      if (signedIn) showLoginCompleteDialog();
      if (notConfigured) showSpotifyNotConfigured();
      // Last, so the caller is told after the dialog has been asked for.
      if (finished) finished();
    });
  });
}

QString StreamingSignIn::spotifyNotConfiguredText() {
  QStringList missing;
  for (const std::string& key : StreamingSettings::missingSpotifySettings()) missing << QString::fromStdString(key);
  // The keys are all there and yet no account was made: the settings changed since the start.
  if (missing.isEmpty()) missing << QStringLiteral("spotifyClientId");
  // Both values go in through one arg call: a percent sign and digit inside the file's path is
  // then not taken for a place to fill.
  return ui::Strings::ids("IDS_LBL_SPOTIFY_NOT_CONFIGURED")
      .arg(missing.join(QStringLiteral(", ")), QString::fromStdString(StreamingSettings::file().string()));
}

// Asks the manager in use for the missing keys, so one set through setAppleMusicManager decides
// what is listed.
QString StreamingSignIn::appleMusicNotConfiguredText() {
  QStringList missing;
  for (const std::string& key : appleMusic().missingSettings()) missing << QString::fromStdString(key);
  // Keeps the message from naming nothing when the settings are complete by the time it is built.
  if (missing.isEmpty()) missing << QStringLiteral("appleMusicServerUrl");
  return ui::Strings::ids("IDS_LBL_APPLE_MUSIC_NOT_CONFIGURED")
      .arg(missing.join(QStringLiteral(", ")), QString::fromStdString(StreamingSettings::file().string()));
}

// Unlike showErrorMsgDlg, this leaves a busy dialog alone; an Apple Music login may still be under
// way behind it.
void StreamingSignIn::showSpotifyNotConfigured() {
  OKCancelDialogView::showWithTitle(spotifyNotConfiguredText(), QString(), ui::Strings::ids("IDS_BTN_OK"), QString(),
                                    nullptr);
}

void StreamingSignIn::logoutSpotify(std::function<void()> signedOut) {
  auto spotify = OvSpotifyRemoteManager::sharedManager();
  if (!spotify) return;
  LogOutDialogView::showWithTitle(ui::Strings::ids("IDS_LOGOUT_ALERT"), QString(), ui::Strings::ids("IDS_BTN_OK"),
                                  ui::Strings::ids("IDS_BTN_CANCEL"), ViewTypeSpotifySignin,
                                  [spotify, signedOut = std::move(signedOut)](DialogBaseView& dialog, int64_t index) {
                                    if (index == dialog.cancelButtonIndex()) return;
                                    // Here `signedOut` waits for the manager's own completion,
                                    // where Apple Music's follows the call directly.
                                    spotify->logout([signedOut] {
                                      if (signedOut) signedOut();
                                    });
                                  });
}

void StreamingSignIn::showLoginCompleteDialog() {
  // Before the early return below, so the busy dialog goes even when a completion dialog is
  // already up.
  dismissProgressDlg();
  // The pointer can outlast the dismissal until the widget is deleted, hence the second test;
  // without it a new sign-in could end with no dialog.
  if (loginCompleteDlg() && !loginCompleteDlg()->isDisimised()) return;
  loginCompleteDlg() = OKCancelDialogView::showWithTitle(ui::Strings::ids("IDS_LOGIN_COMPLETE"), QString(),
                                                         ui::Strings::ids("IDS_BTN_OK"), QString(), nullptr);
}

// Works with or without a busy dialog on screen. Calls are not merged: each one opens a dialog of
// its own.
void StreamingSignIn::showErrorMsgDlg(const QString& text) {
  dismissProgressDlg();
  OKCancelDialogView::showWithTitle(text.isEmpty() ? ui::Strings::ids("IDS_LBL_NETWORK_ERROR_RECONFIRM") : text,
                                    QString(), ui::Strings::ids("IDS_BTN_OK"), QString(), nullptr);
}

}  // namespace streamingui
