// The user's defaults: a thread-safe store of property-list values by key, kept in one
// binary property-list file (standard(): $ORVALO_HOME/Preferences.plist). Changes live in
// memory until a save writes the file; the file is replaced atomically (temporary file,
// fsync, rename) and has mode 0600, so a failed write leaves the previous file whole and other
// users cannot read it. Storing a value equal to the stored one is no change: it writes nothing.
// A file that is a symbolic link stays one: the save replaces the file it leads to, beside it.
//
// A key may be kept apart, in a file of its own beside the store's (keepApart): a large value
// (the last-played list) is then rewritten only when it changes, and a setting's change does
// not rewrite it. A value an older store file holds under such a key moves to its own file at
// the next save; the store's file lets go of it only once its own file holds it.
//
// Saves: synchronize() writes on the calling thread and returns once the file holds every
// change; synchronizeInBackground() has the store's own thread write, and requests made while
// one waits are joined into one write. The destructor writes what is left unsaved.
//
// Home changes: standard() compares the current Paths::home() with the folder it was loaded
// from on every call; when they differ (tests give each case its own $ORVALO_HOME) it writes
// unsaved changes to the old file while that folder still exists, then reloads from the new
// home. References to standard() stay valid across the switch.
//
// A file that is no property-list dictionary is set aside as damaged (DamagedFiles) and the
// store starts empty. A file that exists but cannot be read (no permission, owned by another
// user) is never written over: when it is the store's file, the store starts empty and stays
// read-only for the rest of the session (saves fail and write nothing); when it is a key's own
// file, only that key starts unset and its file is left alone, and the key's value goes into the
// store's file meanwhile. Either way UserDefaultsUnreadableNotification is posted once.
//
// A save that fails (a full disk) keeps the changes in memory for the next save, and posts
// UserDefaultsSaveFailedNotification once until a save succeeds again.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>

#include "platform/Error.h"
#include "platform/Value.h"

namespace platform {

class DispatchQueue;

// Posted on the main queue when a store's file could not be read; userInfo: "path" (the file),
// "reason" (why, as the system says it) and, for a key's own file, "key" (the key left unset).
inline constexpr const char* UserDefaultsUnreadableNotification = "UserDefaultsUnreadableNotification";
// Posted on the main queue when saves began to fail; userInfo: "path" (the store's file) and
// "reason" (why, as the system says it).
inline constexpr const char* UserDefaultsSaveFailedNotification = "UserDefaultsSaveFailedNotification";

class UserDefaults {
 public:
  static constexpr const char* kFileName = "Preferences.plist";
  static constexpr const char* kErrorDomain = "UserDefaultsErrorDomain";
  static constexpr long kErrorReadOnly = 1;  // the file could not be read at load: never written

  static UserDefaults& standard();

  // A store over its own file, loaded at once (used by standard() and by tests).
  explicit UserDefaults(std::filesystem::path file);
  ~UserDefaults();
  UserDefaults(const UserDefaults&) = delete;
  UserDefaults& operator=(const UserDefaults&) = delete;

  // Keeps `key` in the file `fileName` beside the store's file, from now on and across home
  // changes; its value is read from there at once (that file wins over a copy the store's file
  // still holds). Call it before the key is used.
  void keepApart(const std::string& key, const std::string& fileName);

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

  // Writes unsaved changes to the files; true when they hold every change made so far.
  bool synchronize(Error* error = nullptr);
  // Has the store's own thread write unsaved changes, soon (failures are logged). The calling
  // thread never waits on the disk.
  void synchronizeInBackground();
  // Waits until the saves asked for in the background so far have run.
  void waitForBackgroundSaves();

  // Whether the file could not be read at load, so nothing is written for this session.
  bool isReadOnly() const;

  std::filesystem::path filePath() const;

  // Run on the writing thread before each write of a file (tests hold a write with it).
  void setWillWriteForTesting(std::function<void()> hook);

 private:
  struct Apart {
    std::string fileName;
    uint64_t generation = 0;     // counts changes of the key
    uint64_t savedGeneration = 0;
    bool ownFileHolds = false;   // its own file holds the key (perhaps an older value)
    bool unreadable = false;     // its own file could not be read: never written this session
  };

  UserDefaults() = default;
  void loadLocked();
  void loadApartLocked(const std::string& key, Apart& apart);
  void tellUnreadableLocked(const std::filesystem::path& file, const std::string& reason, const std::string& key);
  void rebindIfHomeChanged();
  void store(const std::string& key, Value value);
  void changedLocked(const std::string& key);
  bool unsavedLocked() const;
  // With writeMutex_ held.
  bool writeChanges(Error* error);
  DispatchQueue& writer();

  mutable std::mutex mutex_;       // guards every member below but writeMutex_ and writer_
  std::mutex writeMutex_;          // orders whole writes of the files; taken before mutex_
  std::filesystem::path file_;
  Dictionary values_;
  std::map<std::string, Apart> apart_;  // keys kept in files of their own
  uint64_t generation_ = 0;        // counts changes of the keys kept in file_
  uint64_t savedGeneration_ = 0;   // the change count the file holds
  bool readOnly_ = false;
  bool backgroundSavePending_ = false;
  bool saveFailureTold_ = false;   // saves fail and the user was told; cleared by a save
  std::function<void()> willWrite_;
  std::mutex writerMutex_;         // guards writer_
  std::unique_ptr<DispatchQueue> writer_;
};

}  // namespace platform
