/*
 * Stores, reads and removes secrets by key, through libsecret when a session bus is found and
 * otherwise in a property list file. get(), set() and remove() each check the key, take the
 * store's mutex, try the service if the backend allows it, and then either stop there or go on to
 * the file. The helpers in the unnamed namespace take no lock, so file changes, which read the
 * whole dictionary, alter it and write it back, rely on the mutex their caller holds.
 */
#include "platform/SecretStore.h"

#include <libsecret/secret.h>
#include <sys/stat.h>

#include <cstdlib>
#include <system_error>

#include "platform/Paths.h"
#include "platform/PropertyList.h"
#include "platform/Value.h"

namespace fs = std::filesystem;

namespace platform {
namespace {

// Mode 0600: new files are written with it, and readFile() checks existing ones against it.
constexpr auto kFileMode = fs::perms::owner_read | fs::perms::owner_write;

// Built once, on first use. The zeroed struct leaves the attribute after "key" null, which ends
// the list for libsecret; the name "key" must match the one passed in the lookup, store and clear
// calls below.
const SecretSchema& schema() {
  static const SecretSchema instance = [] {
    SecretSchema s{};
    s.name = SecretStore::kSchemaName;
    s.flags = SECRET_SCHEMA_NONE;
    s.attributes[0] = {"key", SECRET_SCHEMA_ATTRIBUTE_STRING};
    return s;
  }();
  return instance;
}

// Without a session bus glib would try to launch one; the service is not asked then.
bool hasSessionBus() {
  if (const char* address = std::getenv("DBUS_SESSION_BUS_ADDRESS"); address && *address) return true;
  const char* runtime = std::getenv("XDG_RUNTIME_DIR");
  if (!runtime || !*runtime) return false;
  struct stat st {};
  return ::stat((fs::path(runtime) / "bus").c_str(), &st) == 0 && S_ISSOCK(st.st_mode);
}

// libsecret takes C strings, so a key such as "a\0b" would reach it as "a" and name another
// secret.
bool validText(std::string_view text) { return text.find('\0') == std::string_view::npos; }

// Keeps an error apart from an answer that found nothing: get() goes on to the file after either,
// while isServiceAvailable() looks only at the first field.
struct Lookup {
  bool answered = false;  // false: no service answered
  std::optional<std::string> secret;
};

Lookup serviceLookup(const std::string& key) {
  GError* error = nullptr;
  // A null result without an error means that no item matches, so the error alone decides whether
  // the service answered.
  gchar* found = secret_password_lookup_sync(&schema(), nullptr, &error, "key", key.c_str(), nullptr);
  Lookup result;
  if (error) {
    g_error_free(error);
    return result;
  }
  result.answered = true;
  if (found) {
    result.secret = std::string(found);
    // The string belongs to the caller; this call wipes it before freeing it.
    secret_password_free(found);
  }
  return result;
}

bool serviceStore(const std::string& key, const std::string& secret) {
  GError* error = nullptr;
  const std::string label = "Orvalo: " + key;
  const gboolean ok = secret_password_store_sync(&schema(), SECRET_COLLECTION_DEFAULT, label.c_str(),
                                                 secret.c_str(), nullptr, &error, "key", key.c_str(),
                                                 nullptr);
  if (error) g_error_free(error);
  return ok;
}

bool serviceClear(const std::string& key) {
  GError* error = nullptr;
  // The call returns FALSE also when nothing matched, so only an error counts as failure.
  secret_password_clear_sync(&schema(), nullptr, &error, "key", key.c_str(), nullptr);
  if (!error) return true;
  g_error_free(error);
  return false;
}

// Gives an empty dictionary when the file is missing or yields no dictionary. Mode 0644 masked
// with ~0600 leaves 0044, so such a file is set to 0600 before it is read.
Dictionary readFile(const fs::path& file) {
  std::error_code ec;
  if (!fs::exists(file, ec)) return {};
  // A file that others may read is narrowed before anything else happens to it.
  if ((fs::status(file, ec).permissions() & ~kFileMode) != fs::perms::none)
    fs::permissions(file, kFileMode, fs::perm_options::replace, ec);
  const auto value = PropertyList::readFile(file);
  return value && value->isDictionary() ? value->dictionaryValue() : Dictionary{};
}

// The parent folder is set to 0700 even if it existed before, so a store with a path of its own
// changes the mode of the folder around it.
bool writeFile(const fs::path& file, const Dictionary& secrets, Error* error) {
  const fs::path folder = file.parent_path();
  std::error_code ec;
  fs::create_directories(folder, ec);
  fs::permissions(folder, fs::perms::owner_all, fs::perm_options::replace, ec);
  Error writeError;
  if (PropertyList::writeFile(Value(secrets), file, PropertyList::Format::Binary, &writeError, kFileMode))
    return true;
  return setError(error, SecretStore::kErrorDomain, SecretStore::kErrorIO,
                  "The secrets file could not be written: " + writeError.description);
}

}  // namespace

SecretStore& SecretStore::shared() {
  // The environment is read once, at the first call. Any value but exactly "file" gives Automatic.
  static SecretStore instance([] {
    const char* choice = std::getenv("ORVALO_SECRET_STORE");
    return choice && std::string_view(choice) == "file" ? Backend::File : Backend::Automatic;
  }());
  return instance;
}

SecretStore::SecretStore(Backend backend, fs::path file) : backend_(backend), file_(std::move(file)) {}

fs::path SecretStore::filePath() const {
  return file_.empty() ? Paths::home() / "Private" / "Secrets.plist" : file_;
}

bool SecretStore::isServiceAvailable() { return hasSessionBus() && serviceLookup("").answered; }

// Says only that there is a bus to ask, not that a service answers, so callers still handle a
// failed call.
bool SecretStore::useService() const { return backend_ != Backend::File && hasSessionBus(); }

// False for the SecretService backend even without a bus, because that backend never falls back to
// the file.
bool SecretStore::keepsInFileOnly() const { return backend_ != Backend::SecretService && !useService(); }

std::optional<std::string> SecretStore::get(std::string_view keyView) const {
  const std::string key(keyView);
  if (key.empty() || !validText(key)) return std::nullopt;
  std::lock_guard lock(mutex_);
  if (useService()) {
    Lookup found = serviceLookup(key);
    // In Automatic, no answer and no match both lead on to the file.
    if (found.secret) return found.secret;
  }
  if (backend_ == Backend::SecretService) return std::nullopt;
  const Dictionary secrets = readFile(filePath());
  const auto it = secrets.find(key);
  if (it == secrets.end() || !it->second.isString()) return std::nullopt;
  return it->second.stringValue();
}

bool SecretStore::set(std::string_view keyView, std::string_view secretView, Error* error) {
  const std::string key(keyView), secret(secretView);
  if (key.empty() || !validText(key) || !validText(secret))
    return setError(error, kErrorDomain, kErrorInvalid, "A secret needs a key, and neither may hold NUL.");
  std::lock_guard lock(mutex_);
  // A failed store is not yet an error in Automatic: control drops to the file steps below.
  if (useService() && serviceStore(key, secret)) {
    // The service holds it now: no copy stays behind in the file.
    if (backend_ == Backend::Automatic) {
      Dictionary secrets = readFile(filePath());
      // Rewritten only if the key was there, so a successful service store does not create a file.
      if (secrets.erase(key) > 0) writeFile(filePath(), secrets, nullptr);
    }
    return true;
  }
  if (backend_ == Backend::SecretService)
    return setError(error, kErrorDomain, kErrorService, "The secret service did not store the secret.");
  // The other secrets are written back along with the new one; the lock keeps two threads from
  // losing each other's changes.
  Dictionary secrets = readFile(filePath());
  secrets[key] = Value(secret);
  return writeFile(filePath(), secrets, error);
}

bool SecretStore::remove(std::string_view keyView, Error* error) {
  const std::string key(keyView);
  if (key.empty() || !validText(key))
    return setError(error, kErrorDomain, kErrorInvalid, "A secret needs a key, and it may not hold NUL.");
  std::lock_guard lock(mutex_);
  bool serviceOk = true;
  if (useService()) serviceOk = serviceClear(key) || backend_ == Backend::Automatic;
  if (backend_ == Backend::SecretService) {
    return serviceOk ? true
                     : setError(error, kErrorDomain, kErrorService, "The secret service did not remove the secret.");
  }
  Dictionary secrets = readFile(filePath());
  // An absent key returns before the write, so removing nothing creates no file.
  if (secrets.erase(key) == 0) return true;
  return writeFile(filePath(), secrets, error);
}

}  // namespace platform
