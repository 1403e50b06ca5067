// The user's defaults: a thread-safe store of property-list values by key, kept in one
// binary property-list file (standard(): $ORVALO_HOME/Preferences.plist). Changes live in
// memory until synchronize() writes the whole store; the file is replaced atomically
// (temporary file, fsync, rename) and has mode 0600, so a failed write leaves the previous
// file whole and other users cannot read it.
//
// Home changes: standard() compares the current Paths::home() with the folder it was loaded
// from on every call; when they differ (tests give each case its own $ORVALO_HOME) it writes
// unsaved changes to the old file while that folder still exists, then reloads from the new
// home. References to standard() stay valid across the switch.
//
// A file that cannot be parsed is moved aside to "Preferences.plist.corrupt" (one line on
// stderr) and the store starts empty, so nothing overwrites it unseen.
#pragma once

#include <cstdint>
#include <filesystem>
#include <mutex>
#include <string>

#include "platform/Error.h"
#include "platform/Value.h"

namespace platform {

class UserDefaults {
 public:
  static constexpr const char* kFileName = "Preferences.plist";

  static UserDefaults& standard();

  // A store over its own file, loaded at once (used by standard() and by tests).
  explicit UserDefaults(std::filesystem::path file);
  ~UserDefaults();
  UserDefaults(const UserDefaults&) = delete;
  UserDefaults& operator=(const UserDefaults&) = delete;

  // Null when absent.
  Value objectForKey(const std::string& key) const;
  // Whether a value is stored under `key`, without copying it (the last-played list is large).
  bool hasObjectForKey(const std::string& key) const;
  // Numbers convert between bool, integer and real; any other type, or no value, gives the
  // fallback.
  bool boolForKey(const std::string& key, bool fallback = false) const;
  int64_t integerForKey(const std::string& key, int64_t fallback = 0) const;
  double doubleForKey(const std::string& key, double fallback = 0) const;
  // The value when it has the type asked for, else the fallback.
  std::string stringForKey(const std::string& key, const std::string& fallback = {}) const;
  Data dataForKey(const std::string& key, const Data& fallback = {}) const;
  Array arrayForKey(const std::string& key, const Array& fallback = {}) const;
  Dictionary dictionaryForKey(const std::string& key, const Dictionary& fallback = {}) const;
  Date dateForKey(const std::string& key, Date fallback = {}) const;
  // Every stored key and value.
  Dictionary dictionaryRepresentation() const;

  // A null value removes the key. A value the file cannot hold (null inside a collection,
  // a date out of range) is refused: false, and the store keeps its previous value.
  bool setObject(const Value& value, const std::string& key);
  void setBool(bool value, const std::string& key);
  void setInteger(int64_t value, const std::string& key);
  void setDouble(double value, const std::string& key);
  void setString(const std::string& value, const std::string& key);
  void removeObject(const std::string& key);

  // Writes unsaved changes to the file; true when the file holds every change made so far.
  bool synchronize(Error* error = nullptr);

  std::filesystem::path filePath() const;

 private:
  UserDefaults() = default;
  void loadLocked();
  void rebindIfHomeChanged();
  void store(const std::string& key, Value value);

  mutable std::mutex mutex_;       // guards every member below but writeMutex_
  std::mutex writeMutex_;          // orders whole writes of the file; taken before mutex_
  std::filesystem::path file_;
  Dictionary values_;
  uint64_t generation_ = 0;        // counts changes
  uint64_t savedGeneration_ = 0;   // the change count the file holds
};

}  // namespace platform
