#include "platform/UserDefaults.h"

#include <cstdio>
#include <optional>
#include <system_error>
#include <vector>

#include "platform/DamagedFiles.h"
#include "platform/DispatchQueue.h"
#include "platform/NotificationCenter.h"
#include "platform/Paths.h"
#include "platform/PropertyList.h"

namespace fs = std::filesystem;

namespace platform {
namespace {

constexpr auto kPreferencesFileMode = fs::perms::owner_read | fs::perms::owner_write;

enum class StoreFileLoad { Missing, Read, Unreadable, SetAside };

// One of the store's files: its root value when it reads; set aside when it is damaged (not a
// property list, not the root it must have, something else in its place); Unreadable when it
// could not be read at all, with the reason.
StoreFileLoad loadStoreFile(const fs::path& file, bool wantsDictionary, Value* root, std::string* reason) {
  std::error_code ec;
  const fs::file_status status = fs::status(file, ec);
  // A missing file also sets the error.
  if (status.type() == fs::file_type::not_found) return StoreFileLoad::Missing;
  if (ec) {
    *reason = ec.message();
    return StoreFileLoad::Unreadable;
  }
  // Only a regular file is opened: a FIFO in its place would hold the start-up.
  if (fs::is_regular_file(status)) {
    Error error;
    std::optional<Value> read = PropertyList::readFile(file, &error);
    if (!read && error.code == PropertyList::kErrorIO) {
      *reason = error.description;
      return StoreFileLoad::Unreadable;
    }
    if (read && (!wantsDictionary || read->isDictionary())) {
      *root = std::move(*read);
      return StoreFileLoad::Read;
    }
  }
  if (DamagedFiles::setAside(file)) return StoreFileLoad::SetAside;
  // Damaged but kept in place: writing over it would lose it all the same.
  *reason = "damaged, and could not be moved aside";
  return StoreFileLoad::Unreadable;
}

// The file a save of `file` replaces: the one its symbolic links lead to (a link kept in the
// home for a settings file elsewhere stays a link), else `file` itself.
fs::path throughLinks(const fs::path& file) {
  fs::path path = file;
  // As many links as the system itself follows in one path.
  for (int hops = 0; hops < 40; ++hops) {
    std::error_code ec;
    if (!fs::is_symlink(fs::symlink_status(path, ec))) return path;
    const fs::path target = fs::read_symlink(path, ec);
    if (ec) return path;
    path = target.is_absolute() ? target : path.parent_path() / target;
  }
  return path;
}

}  // namespace

UserDefaults& UserDefaults::standard() {
  static UserDefaults instance;
  instance.rebindIfHomeChanged();
  return instance;
}

UserDefaults::UserDefaults(fs::path file) : file_(std::move(file)) {
  std::lock_guard lock(mutex_);
  loadLocked();
}

UserDefaults::~UserDefaults() {
  std::unique_ptr<DispatchQueue> writer;
  {
    std::lock_guard lock(writerMutex_);
    writer = std::move(writer_);
  }
  writer.reset();  // runs the saves asked for
  std::error_code ec;
  bool unsaved = false;
  {
    std::lock_guard lock(mutex_);
    unsaved = !readOnly_ && unsavedLocked();
  }
  if (!file_.empty() && unsaved && fs::is_directory(file_.parent_path(), ec)) synchronize();
}

void UserDefaults::keepApart(const std::string& key, const std::string& fileName) {
  std::lock_guard writeLock(writeMutex_);
  std::lock_guard lock(mutex_);
  auto kept = apart_.find(key);
  if (kept != apart_.end() && kept->second.fileName == fileName) return;
  Apart& apart = apart_[key];
  apart = Apart{fileName};
  loadApartLocked(key, apart);
}

void UserDefaults::rebindIfHomeChanged() {
  fs::path wanted = Paths::home() / kFileName;
  {
    std::lock_guard lock(mutex_);
    if (wanted == file_) return;
  }
  std::lock_guard writeLock(writeMutex_);
  fs::path old;
  bool readOnly = false;
  {
    std::lock_guard lock(mutex_);
    if (wanted == file_) return;
    old = file_;
    readOnly = readOnly_;
  }
  std::error_code ec;
  if (!old.empty() && !readOnly && fs::is_directory(old.parent_path(), ec)) {
    Error error;
    if (!writeChanges(&error))
      std::fprintf(stderr, "UserDefaults: unsaved changes lost: %s\n", error.description.c_str());
  }
  std::lock_guard lock(mutex_);
  file_ = std::move(wanted);
  loadLocked();
}

void UserDefaults::loadLocked() {
  values_.clear();
  generation_ = savedGeneration_ = 0;
  readOnly_ = false;
  for (auto& entry : apart_) entry.second = Apart{entry.second.fileName};
  if (file_.empty()) return;
  // A save cut short (a kill, a power loss) leaves its temporary file beside the preferences.
  DamagedFiles::removeInterruptedSaves(throughLinks(file_));
  Value root;
  std::string reason;
  switch (loadStoreFile(file_, true, &root, &reason)) {
    case StoreFileLoad::Read:
      values_ = std::move(root.mutableDictionary());
      break;
    case StoreFileLoad::Unreadable:
      readOnly_ = true;
      tellUnreadableLocked(file_, reason, {});
      break;
    case StoreFileLoad::Missing:
    case StoreFileLoad::SetAside:
      break;
  }
  for (auto& [key, apart] : apart_) loadApartLocked(key, apart);
}

void UserDefaults::loadApartLocked(const std::string& key, Apart& apart) {
  if (file_.empty()) return;
  const fs::path file = file_.parent_path() / apart.fileName;
  DamagedFiles::removeInterruptedSaves(throughLinks(file));
  const bool storeFileHeldIt = values_.count(key) != 0;
  Value root;
  std::string reason;
  switch (loadStoreFile(file, false, &root, &reason)) {
    case StoreFileLoad::Read:
      values_[key] = std::move(root);
      apart.ownFileHolds = true;
      // A move cut short between the two writes: the store's file lets go of its copy.
      if (storeFileHeldIt) ++generation_;
      break;
    case StoreFileLoad::Missing:
    case StoreFileLoad::SetAside:
      // The store's file holds it (an older version's file): it moves at the next save.
      if (storeFileHeldIt) ++apart.generation;
      break;
    case StoreFileLoad::Unreadable:
      // Only this key is off: the settings read and save as ever, and carry the key meanwhile.
      apart.unreadable = true;
      // A store that is read-only as a whole has told the user all there is to know.
      if (!readOnly_) tellUnreadableLocked(file, reason, key);
      break;
  }
}

void UserDefaults::tellUnreadableLocked(const fs::path& file, const std::string& reason, const std::string& key) {
  std::fprintf(stderr, "UserDefaults: %s could not be read (%s); it is kept as it is and not written\n", file.c_str(),
               reason.c_str());
  Dictionary info{{"path", Value(file.string())}, {"reason", Value(reason)}};
  if (!key.empty()) info.emplace("key", Value(key));
  NotificationCenter::defaultCenter().postOnMainQueue(UserDefaultsUnreadableNotification, nullptr, std::move(info));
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
  if (values_.erase(key)) changedLocked(key);
}

void UserDefaults::store(const std::string& key, Value value) {
  std::lock_guard lock(mutex_);
  auto it = values_.find(key);
  if (it != values_.end() && it->second == value) return;
  values_[key] = std::move(value);
  changedLocked(key);
}

void UserDefaults::changedLocked(const std::string& key) {
  auto apart = apart_.find(key);
  if (apart != apart_.end() && !apart->second.unreadable)
    ++apart->second.generation;
  else
    ++generation_;
}

bool UserDefaults::unsavedLocked() const {
  if (generation_ != savedGeneration_) return true;
  for (const auto& entry : apart_)
    if (entry.second.generation != entry.second.savedGeneration) return true;
  return false;
}

bool UserDefaults::synchronize(Error* error) {
  std::lock_guard writeLock(writeMutex_);
  Error failure;
  const bool saved = writeChanges(&failure);
  if (!saved && error) *error = failure;
  std::lock_guard lock(mutex_);
  if (saved) {
    saveFailureTold_ = false;
  } else if (!readOnly_ && !saveFailureTold_) {
    // Once for a run of failures: every later change would fail the same way until there is room.
    saveFailureTold_ = true;
    NotificationCenter::defaultCenter().postOnMainQueue(
        UserDefaultsSaveFailedNotification, nullptr,
        Dictionary{{"path", Value(file_.string())},
                   {"reason", Value(failure.description.empty() ? std::string("unknown error") : failure.description)}});
  }
  return saved;
}

bool UserDefaults::writeChanges(Error* error) {
  std::function<void()> willWrite;
  std::vector<std::string> apartKeys;
  {
    std::lock_guard lock(mutex_);
    if (readOnly_) {
      if (error)
        *error = Error{kErrorDomain, kErrorReadOnly,
                       file_.string() + " could not be read at start; it is kept as it is and not written", {}};
      return false;
    }
    if (!unsavedLocked()) return true;
    willWrite = willWrite_;
    for (const auto& [key, apart] : apart_)
      if (apart.generation != apart.savedGeneration) apartKeys.push_back(key);
  }
  if (willWrite) willWrite();
  bool whole = true;
  // Keys kept apart first: the store's file keeps such a key until its own file holds it.
  for (const std::string& key : apartKeys) {
    std::optional<Data> bytes;
    uint64_t generation = 0;
    fs::path file;
    bool present = false;
    {
      // Serialized in place rather than copied out first: the value may be megabytes.
      std::lock_guard lock(mutex_);
      const Apart& apart = apart_.at(key);
      generation = apart.generation;
      file = file_.parent_path() / apart.fileName;
      auto it = values_.find(key);
      present = it != values_.end();
      if (present) bytes = PropertyList::serialize(it->second, PropertyList::Format::Binary, error);
    }
    bool written = false;
    if (present) {
      written = bytes && PropertyList::writeBytes(*bytes, throughLinks(file), error, kPreferencesFileMode);
    } else {
      std::error_code ec;
      fs::remove(file, ec);
      written = !ec;
      if (ec && error) *error = Error{kErrorDomain, PropertyList::kErrorIO, file.string() + ": " + ec.message(), {}};
    }
    if (!written) {
      whole = false;
      continue;
    }
    std::lock_guard lock(mutex_);
    Apart& apart = apart_.at(key);
    apart.savedGeneration = generation;
    // Now held apart, or removed before it ever moved: either way the store's file lets go of
    // its older copy at its next write (else a later start would read that copy back).
    if (!apart.ownFileHolds) ++generation_;
    apart.ownFileHolds = present;
  }
  Dictionary kept;
  uint64_t generation = 0;
  fs::path file;
  {
    std::lock_guard lock(mutex_);
    if (generation_ == savedGeneration_) return whole;
    for (const auto& [key, value] : values_) {
      auto apart = apart_.find(key);
      if (apart == apart_.end() || !apart->second.ownFileHolds) kept.emplace(key, value);
    }
    generation = generation_;
    file = file_;
  }
  std::optional<Data> bytes = PropertyList::serialize(Value(std::move(kept)), PropertyList::Format::Binary, error);
  if (!bytes || !PropertyList::writeBytes(*bytes, throughLinks(file), error, kPreferencesFileMode)) return false;
  std::lock_guard lock(mutex_);
  savedGeneration_ = generation;
  return whole;
}

DispatchQueue& UserDefaults::writer() {
  std::lock_guard lock(writerMutex_);
  if (!writer_) writer_ = std::make_unique<DispatchQueue>("UserDefaults.save");
  return *writer_;
}

void UserDefaults::synchronizeInBackground() {
  {
    std::lock_guard lock(mutex_);
    if (readOnly_ || backgroundSavePending_ || !unsavedLocked()) return;
    backgroundSavePending_ = true;
  }
  writer().async([this] {
    {
      // Cleared before the write: a change made from here on asks for a save of its own.
      std::lock_guard lock(mutex_);
      backgroundSavePending_ = false;
    }
    Error error;
    if (!synchronize(&error)) std::fprintf(stderr, "UserDefaults: %s\n", error.description.c_str());
  });
}

void UserDefaults::waitForBackgroundSaves() {
  DispatchQueue* writer = nullptr;
  {
    // Not held while waiting: a save asked for meanwhile must not wait behind this caller.
    std::lock_guard lock(writerMutex_);
    writer = writer_.get();
  }
  if (writer) writer->sync([] {});
}

bool UserDefaults::isReadOnly() const {
  std::lock_guard lock(mutex_);
  return readOnly_;
}

fs::path UserDefaults::filePath() const {
  std::lock_guard lock(mutex_);
  return file_;
}

void UserDefaults::setWillWriteForTesting(std::function<void()> hook) {
  std::lock_guard lock(mutex_);
  willWrite_ = std::move(hook);
}

}  // namespace platform
