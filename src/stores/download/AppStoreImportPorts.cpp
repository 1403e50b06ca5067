/*
 * Answers the store downloads' questions about storage and library by forwarding them to the
 * application's objects, or to the parts given at construction. That choice is made anew at each
 * call, so nothing found earlier is kept. With no storage manager, the storage queries and the
 * move answer false.
 */
#include "stores/download/AppStoreImportPorts.h"

#include "library/build/DocumentDataManager.h"
#include "platform/Url.h"
#include "playback/control/MusicPlayManager.h"
#include "storage/manager/AppStorageFileManager.h"

int64_t AppStoreImportPorts::importStorageLocation() {
  return parts_.location ? parts_.location() : MusicPlayManager::sharedManager().importStorageLocation();
}

std::shared_ptr<AppStorageFileManager> AppStoreImportPorts::storage() const {
  return parts_.storage ? parts_.storage : AppStorageFileManager::installed();
}

// A given library is held as a plain pointer and not owned, so it must outlive the calls made
// through this object.
DocumentDataManager& AppStoreImportPorts::library() const {
  return parts_.library ? *parts_.library : DocumentDataManager::sharedManager();
}

bool AppStoreImportPorts::isConnectedExternalStorage() {
  // The local shared pointer keeps the manager alive until the call returns.
  const auto manager = storage();
  return manager && manager->isConnectedExternalStorage();
}

bool AppStoreImportPorts::isDiscoveredWirelessStorage() {
  const auto manager = storage();
  return manager && manager->isDiscoveredWirelessStorage();
}

bool AppStoreImportPorts::fileExistsOnExternalStorage(StoreFolder store, const std::string& fileName) {
  const auto manager = storage();
  if (!manager) return false;
  // Each store has its own lookup in the manager; the one for Mora is the call without a store in
  // its name.
  switch (store) {
    case StoreFolder::Mora: return manager->fileExistsFileName(fileName);
    case StoreFolder::EOrvalo: return manager->fileExistsEOrvaloFileName(fileName);
    case StoreFolder::Ototoy: return manager->fileExistsOtotoyFileName(fileName);
  }
  // Reached only for a value outside the three enumerators.
  return false;
}

bool AppStoreImportPorts::moveToStorage(StoreFolder store, const std::filesystem::path& file, int64_t storageType) {
  const auto manager = storage();
  if (!manager) return false;
  // Both lists go in empty and are not read afterwards: one file is moved at a time, and the
  // returned flag alone tells the caller how it went.
  std::vector<platform::Url> to, done;
  const std::vector<platform::Url> from{platform::Url::fileUrl(file)};
  switch (store) {
    case StoreFolder::Mora: return manager->moveMoraFromHDLibraryFileURLs(from, to, done, storageType);
    case StoreFolder::EOrvalo: return manager->moveEOrvaloFromHDLibraryFileURLs(from, to, done, storageType);
    case StoreFolder::Ototoy: return manager->moveOtotoyFromHDLibraryFileURLs(from, to, done, storageType);
  }
  return false;
}

void AppStoreImportPorts::libraryDidAddFiles(const std::vector<std::string>& paths) { library().reloadWithDatas(paths); }

// A build over given paths only adds; the full build is what drops the rows of gone files.
void AppStoreImportPorts::libraryDidRemoveFile(const std::string&) { library().reloadWithDatas({}); }
