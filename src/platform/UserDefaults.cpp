#include "platform/UserDefaults.h"

#include <cstdio>
#include <system_error>

#include "platform/DamagedFiles.h"
#include "platform/Paths.h"
#include "platform/PropertyList.h"

namespace platform {
namespace {

constexpr auto kPreferencesFileMode = std::filesystem::perms::owner_read | std::filesystem::perms::owner_write;

}  // namespace

UserDefaults& UserDefaults::standard() {
  static UserDefaults instance;
  instance.rebindIfHomeChanged();
  return instance;
}

UserDefaults::UserDefaults(std::filesystem::path file) : file_(std::move(file)) {
  std::lock_guard lock(mutex_);
  loadLocked();
}

UserDefaults::~UserDefaults() {
  std::error_code ec;
  if (!file_.empty() && generation_ != savedGeneration_ &&
      std::filesystem::is_directory(file_.parent_path(), ec))
    synchronize();
}

void UserDefaults::rebindIfHomeChanged() {
  std::filesystem::path wanted = Paths::home() / kFileName;
  {
    std::lock_guard lock(mutex_);
    if (wanted == file_) return;
  }
  std::unique_lock writeLock(writeMutex_);
  std::unique_lock lock(mutex_);
  if (wanted == file_) return;
  std::error_code ec;
  if (!file_.empty() && generation_ != savedGeneration_ &&
      std::filesystem::is_directory(file_.parent_path(), ec)) {
    Error error;
    if (!PropertyList::writeFile(Value(values_), file_, PropertyList::Format::Binary, &error,
                                 kPreferencesFileMode))
      std::fprintf(stderr, "UserDefaults: unsaved changes lost: %s\n", error.description.c_str());
  }
  file_ = std::move(wanted);
  loadLocked();
}

void UserDefaults::loadLocked() {
  values_.clear();
  generation_ = savedGeneration_ = 0;
  // A save cut short (a kill, a power loss) leaves its temporary file beside the preferences.
  if (!file_.empty()) DamagedFiles::removeInterruptedSaves(file_);
  std::error_code ec;
  if (!std::filesystem::exists(file_, ec)) return;
  Error error;
  std::optional<Value> root = PropertyList::readFile(file_, &error);
  if (root && root->isDictionary()) {
    values_ = std::move(root->mutableDictionary());
    return;
  }
  if (!root && error.code == PropertyList::kErrorIO) {
    std::fprintf(stderr, "UserDefaults: %s\n", error.description.c_str());
    return;
  }
  // Keep the damaged file for inspection rather than overwrite it with an empty store.
  std::filesystem::path aside = file_;
  aside += ".corrupt";
  std::filesystem::rename(file_, aside, ec);
  std::fprintf(stderr, "UserDefaults: %s is not a property-list dictionary; moved to %s\n",
               file_.c_str(), aside.c_str());
}

Value UserDefaults::objectForKey(const std::string& key) const {
  std::lock_guard lock(mutex_);
  auto it = values_.find(key);
  return it == values_.end() ? Value() : it->second;
}

bool UserDefaults::hasObjectForKey(const std::string& key) const {
  std::lock_guard lock(mutex_);
  return values_.count(key) != 0;
}

bool UserDefaults::boolForKey(const std::string& key, bool fallback) const {
  return objectForKey(key).toBool(fallback);
}

int64_t UserDefaults::integerForKey(const std::string& key, int64_t fallback) const {
  return objectForKey(key).toInt(fallback);
}

double UserDefaults::doubleForKey(const std::string& key, double fallback) const {
  return objectForKey(key).toDouble(fallback);
}

std::string UserDefaults::stringForKey(const std::string& key, const std::string& fallback) const {
  Value v = objectForKey(key);
  return v.isString() ? v.stringValue() : fallback;
}

Data UserDefaults::dataForKey(const std::string& key, const Data& fallback) const {
  Value v = objectForKey(key);
  return v.isData() ? v.dataValue() : fallback;
}

Array UserDefaults::arrayForKey(const std::string& key, const Array& fallback) const {
  Value v = objectForKey(key);
  return v.isArray() ? v.arrayValue() : fallback;
}

Dictionary UserDefaults::dictionaryForKey(const std::string& key,
                                          const Dictionary& fallback) const {
  Value v = objectForKey(key);
  return v.isDictionary() ? v.dictionaryValue() : fallback;
}

Date UserDefaults::dateForKey(const std::string& key, Date fallback) const {
  Value v = objectForKey(key);
  return v.isDate() ? v.dateValue() : fallback;
}

Dictionary UserDefaults::dictionaryRepresentation() const {
  std::lock_guard lock(mutex_);
  return values_;
}

bool UserDefaults::setObject(const Value& value, const std::string& key) {
  if (value.isNull()) {
    removeObject(key);
    return true;
  }
  if (!PropertyList::isRepresentable(value)) return false;
  store(key, value);
  return true;
}

void UserDefaults::setBool(bool value, const std::string& key) { store(key, Value(value)); }
void UserDefaults::setInteger(int64_t value, const std::string& key) { store(key, Value(value)); }
void UserDefaults::setDouble(double value, const std::string& key) { store(key, Value(value)); }
void UserDefaults::setString(const std::string& value, const std::string& key) {
  store(key, Value(value));
}

void UserDefaults::removeObject(const std::string& key) {
  std::lock_guard lock(mutex_);
  if (values_.erase(key)) ++generation_;
}

void UserDefaults::store(const std::string& key, Value value) {
  std::lock_guard lock(mutex_);
  values_[key] = std::move(value);
  ++generation_;
}

bool UserDefaults::synchronize(Error* error) {
  std::lock_guard writeLock(writeMutex_);
  std::optional<Data> bytes;
  uint64_t generation;
  std::filesystem::path file;
  {
    std::lock_guard lock(mutex_);
    if (generation_ == savedGeneration_) return true;
    // Serialized in place rather than copied out first: a large value (the last-played list)
    // is then gone through once per save, not twice.
    Value whole(std::move(values_));
    struct Restore {
      Dictionary& values;
      Value& whole;
      ~Restore() { values = std::move(whole.mutableDictionary()); }
    } restore{values_, whole};
    bytes = PropertyList::serialize(whole, PropertyList::Format::Binary, error);
    generation = generation_;
    file = file_;
  }
  if (!bytes || !PropertyList::writeBytes(*bytes, file, error, kPreferencesFileMode)) return false;
  std::lock_guard lock(mutex_);
  savedGeneration_ = generation;
  return true;
}

std::filesystem::path UserDefaults::filePath() const {
  std::lock_guard lock(mutex_);
  return file_;
}

}  // namespace platform
