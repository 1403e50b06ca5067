// The streaming services' sign-in and sign-out as the window offers them, with the dialogs that
// tell the user how they went. Apple Music: no platform authority grants a music user token on
// this desktop, so the user pastes one into a dialog (offline: the network notice instead);
// a busy dialog stays up while the sign-in checks it, then a dialog says it is done, or why not.
// Spotify signs in through the system browser; once it did, the same completion dialog shows.
// Without its settings (a default install has no client id) Spotify cannot start a sign-in:
// a dialog names the settings missing and the file they go in; so does Apple Music's sign-in
// without the token server's and the API's addresses, before any token is asked for.
// The completion dialog shows once however many sign-ins end while it is up.
#pragma once

#include <QString>
#include <functional>

class AppleMusicManager;
class QWidget;

namespace streamingui {

class StreamingSignIn {
 public:
  // Lends the sign-ins to the home screen and the settings (HomeServices); once is enough.
  static void install();

  // The manager the Apple Music sign-in goes through (null: the shared one); tests give theirs.
  static void setAppleMusicManager(AppleMusicManager* manager);

  static void loginAppleMusic(QWidget* presenter);
  // The confirmation, then the sign-out; `signedOut` runs after a confirmed one. The screen that
  // asked stays open.
  static void logoutAppleMusic(std::function<void()> signedOut = {});
  // `finished` runs on the main queue once the sign-in ended, signed in or not.
  static void loginSpotify(QWidget* presenter, std::function<void()> finished = {});
  // The confirmation, then the sign-out; `signedOut` runs once the account is gone.
  static void logoutSpotify(std::function<void()> signedOut = {});

  static void showLoginCompleteDialog();
  // What is missing for Spotify and where it is set; the dialog that says it.
  static QString spotifyNotConfiguredText();
  static void showSpotifyNotConfigured();
  // What is missing for Apple Music and where it is set.
  static QString appleMusicNotConfiguredText();
  // A dialog titled `text` (the network notice when empty) with one OK button.
  static void showErrorMsgDlg(const QString& text);
};

}  // namespace streamingui
