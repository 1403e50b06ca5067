#include "app/startup/DamagedFileMessages.h"

#include "extras/quick/db/QFDatabaseManager.h"
#include "library/db/DatabaseManager.h"
#include "playback/control/MusicPlayManager.h"
#include "platform/UserDefaults.h"

DamagedFileMessage DamagedFileMessages::messageFor(const platform::DamagedFile& file) {
  const std::string name = file.original.filename().string();
  const char* key = kFileMessageKey;
  if (name == DatabaseManager::kUserDatabaseName)
    key = kLibraryMessageKey;
  else if (name == QFDatabaseManager::kUserDatabaseName)
    key = kQuickFunctionMessageKey;
  else if (name == MusicPlayManager::kSaveMediaFileName || name == MusicPlayManager::kLastPlayedListFileName)
    key = kLastPlayedMessageKey;
  else if (name == platform::UserDefaults::kFileName)
    key = kPreferencesMessageKey;
  return {key, {name, file.setAside.filename().string()}};
}
