// The store accounts the clients keep: the mail address in the preferences (the sign-in form
// shows it again), the password and the session (mora's cookie, OTOTOY's token) in the secret
// store only, never in the preferences file or a log. Signing out forgets password and session.
// The keys are the preference keys the play controller's store accessors use.
#pragma once

#include <optional>
#include <string>

namespace StoreAccounts {

struct Keys {
  const char* mailAddress;
  const char* password;
  const char* session;
};

inline constexpr Keys kMora{"dPrefKeyMoraMailAddress", "dPrefKeyMoraPassword", "dPrefKeyMoraSessionInfo"};
inline constexpr Keys kOtotoy{"dPrefKeyOtotoyMailAddress", "dPrefKeyOtotoyPassword", "dPrefKeyOtotoySessionInfo"};

std::optional<std::string> mailAddress(const Keys& keys);
std::optional<std::string> password(const Keys& keys);
std::optional<std::string> session(const Keys& keys);
// Stores all three after a sign-in.
void signedIn(const Keys& keys, const std::string& mailAddress, const std::string& password, const std::string& session);
// Forgets the password and the session (and any plain copy an older version left behind). The
// mail address stays for the next sign-in form; the password does not: no screen reads it back,
// and a signed-out account's password kept for nothing would lie in the private file where no
// secret service answers.
void signOut(const Keys& keys);

// The e-orvalo device token, which stands for the registered device: secret store only.
inline constexpr const char* kEOrvaloSessionKey = "dPrefKeyEOrvaloSessionInfo";
std::optional<std::string> eOrvaloToken();
void setEOrvaloToken(const std::string& token);
void clearEOrvaloToken();

}  // namespace StoreAccounts
