// The storage manager of the running program: the Wi-Fi storage's back-end registered with the
// file facade (its URLs, its discovery and name), and the app storage manager over the shared
// external storage, the Wi-Fi storage session and the play controller, installed as the
// storage manager every screen calls.
#pragma once

#include <memory>

#include "storage/manager/AppStorageFileManager.h"

namespace storagemanager {

// Installs everything and answers the manager; the application counts as active from here.
std::shared_ptr<AppStorageFileManager> installLiveStorageManager();
// Closes the external storage (unless a storage file plays) and uninstalls.
void uninstallLiveStorageManager(std::shared_ptr<AppStorageFileManager>& manager);

}  // namespace storagemanager
