// The store downloads' view of the running application: the import location of the play
// controller, the installed storage manager and the imported-file library. Each piece can be
// given instead (tools and tests run without a play controller or with their own library).
#pragma once

#include <functional>
#include <memory>

#include "stores/download/StoreImportPorts.h"

class AppStorageFileManager;
class DocumentDataManager;

class AppStoreImportPorts final : public StoreImportPorts {
 public:
  struct Parts {
    std::function<int64_t()> location;              // the play controller's setting when empty
    std::shared_ptr<AppStorageFileManager> storage;  // the installed manager when null
    DocumentDataManager* library = nullptr;          // the shared imported-file library when null
  };

  AppStoreImportPorts() = default;
  explicit AppStoreImportPorts(Parts parts) : parts_(std::move(parts)) {}

  int64_t importStorageLocation() override;
  bool isConnectedExternalStorage() override;
  bool isDiscoveredWirelessStorage() override;
  bool fileExistsOnExternalStorage(StoreFolder store, const std::string& fileName) override;
  bool moveToStorage(StoreFolder store, const std::filesystem::path& file, int64_t storageType) override;
  void libraryDidAddFiles(const std::vector<std::string>& paths) override;
  void libraryDidRemoveFile(const std::string& path) override;

 private:
  std::shared_ptr<AppStorageFileManager> storage() const;
  DocumentDataManager& library() const;

  Parts parts_;
};
