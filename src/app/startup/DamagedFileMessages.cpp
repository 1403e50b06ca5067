/*
 * Chooses a message key and its arguments from the bare file name of what was set aside. The
 * library database goes to libraryMessage, which also reads the carry-over entries in the file's
 * userInfo; every other name only changes the key and keeps the same two arguments. The order of
 * the tests in libraryMessage matters, since several entries may be present at once and the first
 * match decides.
 */
#include "app/startup/DamagedFileMessages.h"

#include <cstdint>
#include <string>
#include <vector>

#include "extras/quick/db/QFDatabaseManager.h"
#include "library/db/DatabaseManager.h"
#include "playback/control/MusicPlayManager.h"
#include "platform/UserDefaults.h"

namespace {

// The library's message: what the carry-over the record tells of wrote, and only that.
DamagedFileMessage libraryMessage(const std::string& name, const std::string& kept, const platform::Dictionary& info) {
  // A missing key reads as false here and as 0 in count, so an empty record needs no case of its
  // own.
  auto flag = [&](const char* key) {
    const auto it = info.find(key);
    return it != info.end() && it->second.toBool();
  };
  auto count = [&](const char* key) {
    const auto it = info.find(key);
    return it == info.end() ? int64_t{0} : it->second.toInt();
  };
  const std::vector<std::string> counts = {std::to_string(count(DatabaseManager::kCarriedPlaylistsKey)),
                                           std::to_string(count(DatabaseManager::kCarriedMembersKey)),
                                           std::to_string(count(DatabaseManager::kCarriedFavoritesKey))};
  if (flag(DatabaseManager::kCarryUnreadableKey)) return {DamagedFileMessages::kLibraryUnreadableMessageKey, {kept}};
  // Tells a missing entry from a stored false, which flag cannot: missing ends in the plain
  // rebuild message, a stored false in the not-carried one.
  const bool told = info.count(DatabaseManager::kCarriedKey) > 0;
  const bool carried = flag(DatabaseManager::kCarriedKey);
  if (flag(DatabaseManager::kCarriedLaterKey)) {
    if (!carried) return {DamagedFileMessages::kLibraryNotCarriedLaterMessageKey, {kept}};
    std::vector<std::string> arguments = {kept};
    arguments.insert(arguments.end(), counts.begin(), counts.end());
    return {DamagedFileMessages::kLibraryCarriedLaterMessageKey, arguments};
  }
  if (told && !carried) return {DamagedFileMessages::kLibraryNotCarriedMessageKey, {name, kept}};
  // Nothing read (or nothing to read, as in the Music folder's index): the rebuild alone.
  if (!told || counts == std::vector<std::string>{"0", "0", "0"}) return {DamagedFileMessages::kLibraryMessageKey, {name, kept}};
  // With 2 playlists, 30 songs and 1 favourite the arguments are name, kept, "2", "30", "1"; one
  // count above zero is enough to get here.
  std::vector<std::string> arguments = {name, kept};
  arguments.insert(arguments.end(), counts.begin(), counts.end());
  return {DamagedFileMessages::kLibraryCarriedMessageKey, arguments};
}

}  // namespace

DamagedFileMessage DamagedFileMessages::messageFor(const platform::DamagedFile& file) {
  const std::string name = file.original.filename().string();
  const char* key = kFileMessageKey;
  if (name == DatabaseManager::kUserDatabaseName)
    return libraryMessage(name, file.setAside.filename().string(), file.userInfo);
  // The whole name is compared, so the database's name with the suffix does not match the test
  // above.
  if (name == std::string(DatabaseManager::kUserDatabaseName) + DatabaseManager::kCarryOverRecordSuffix)
    key = kCarryOverRecordMessageKey;
  else if (name == QFDatabaseManager::kUserDatabaseName)
    key = kQuickFunctionMessageKey;
  else if (name == MusicPlayManager::kSaveMediaFileName || name == MusicPlayManager::kLastPlayedListFileName)
    key = kLastPlayedMessageKey;
  else if (name == platform::UserDefaults::kFileName)
    key = kPreferencesMessageKey;
  return {key, {name, file.setAside.filename().string()}};
}
