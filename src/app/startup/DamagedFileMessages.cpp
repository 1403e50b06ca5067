#include "app/startup/DamagedFileMessages.h"

#include "library/db/DatabaseManager.h"

DamagedFileMessage DamagedFileMessages::messageFor(const platform::DamagedFile& file) {
  const bool library = file.original.filename() == DatabaseManager::kUserDatabaseName;
  return {library ? kLibraryMessageKey : kFileMessageKey,
          {file.original.filename().string(), file.setAside.filename().string()}};
}
