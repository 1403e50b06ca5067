// Secrets of the user (store passwords, tokens) by key, kept out of the preferences file.
//
// Where the desktop's secret service (the freedesktop Secret Service API, reached through
// libsecret) answers on the session bus, secrets live there, under the schema kSchemaName with
// the key as the attribute "key". Otherwise they live in a binary property list (a dictionary
// of key → string) at $ORVALO_HOME/Private/Secrets.plist: the folder has mode 0700, the file
// 0600, and it is replaced atomically. Nothing the app serves lies in that folder. A secret
// written to the file while no service answered is still found there later, and moves to the
// service at its next write.
//
// Secrets are never logged. Thread-safe.
#pragma once

#include <filesystem>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "platform/Error.h"

namespace platform {

class SecretStore {
 public:
  static constexpr const char* kSchemaName = "org.orvalo.Orvalo.Secret";
  static constexpr const char* kErrorDomain = "SecretStoreErrorDomain";
  enum ErrorCode : long {
    kErrorIO = 1,       // the file could not be written
    kErrorService = 2,  // the secret service refused the change
    kErrorInvalid = 3,  // an empty key, or a NUL character in a key or secret
  };

  enum class Backend {
    Automatic,      // the secret service when it answers, else the file
    File,           // the file only (headless machines, tests)
    SecretService,  // the service only; fails when none answers
  };

  // The app's store: Automatic, or File when $ORVALO_SECRET_STORE is "file". Its file follows
  // the current $ORVALO_HOME.
  static SecretStore& shared();

  // `file` empty: $ORVALO_HOME/Private/Secrets.plist, looked up at every call.
  explicit SecretStore(Backend backend = Backend::Automatic, std::filesystem::path file = {});
  SecretStore(const SecretStore&) = delete;
  SecretStore& operator=(const SecretStore&) = delete;

  // None when the key holds no secret (or no backend can be read).
  std::optional<std::string> get(std::string_view key) const;
  // An empty secret is stored as such; use remove() to forget one.
  bool set(std::string_view key, std::string_view secret, Error* error = nullptr);
  // Removing an absent key succeeds.
  bool remove(std::string_view key, Error* error = nullptr);

  // Where the file backend keeps its secrets.
  std::filesystem::path filePath() const;
  // Whether a secret service answers on the session bus now.
  static bool isServiceAvailable();
  // Whether secrets can only go to the file (the file backend, or no session bus to ask a
  // service on); answered without asking the bus.
  bool keepsInFileOnly() const;

 private:
  bool useService() const;

  Backend backend_;
  std::filesystem::path file_;
  mutable std::mutex mutex_;
};

}  // namespace platform
