// What the store downloads need of the rest of the application: where the user wants store
// files to go (the imported library, the external storage or the Wi-Fi storage), whether those
// storages are there, the moves onto them (into the store's folder under "Orvalo", under a free
// name) and the library that takes in files arriving in the Documents folder. The application's
// implementation is AppStoreImportPorts; tests hand in their own.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

// The store a file belongs to, which names its folder on a storage.
enum class StoreFolder { Mora, EOrvalo, Ototoy };

// The import locations (the play controller's "importStorageLocation").
inline constexpr int64_t kStoreImportLibrary = 0;
inline constexpr int64_t kStoreImportExternal = 1;
inline constexpr int64_t kStoreImportWireless = 2;

class StoreImportPorts {
 public:
  virtual ~StoreImportPorts() = default;
  virtual int64_t importStorageLocation() = 0;
  virtual bool isConnectedExternalStorage() = 0;
  virtual bool isDiscoveredWirelessStorage() = 0;
  // A file of that name in the store's folder of the external storage.
  virtual bool fileExistsOnExternalStorage(StoreFolder store, const std::string& fileName) = 0;
  // Moves the local file into the store's folder of the storage (1 external, 2 Wi-Fi) under a
  // free name; false when it did not arrive whole (the storage keeps nothing of it then).
  virtual bool moveToStorage(StoreFolder store, const std::filesystem::path& file, int64_t storageType) = 0;
  // Files that arrived in the library folder: their songs are added.
  virtual void libraryDidAddFiles(const std::vector<std::string>& paths) = 0;
  // A file of the library folder was removed: its song goes.
  virtual void libraryDidRemoveFile(const std::string& path) = 0;
};
