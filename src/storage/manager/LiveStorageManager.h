// The storage manager of the running program: the Wi-Fi storage's back-end registered with the
// file facade (its URLs, its discovery and name), and the app storage manager over the shared
// external storage, the Wi-Fi storage session and the play controller, installed as the
// storage manager every screen calls.
#pragma once

#include <functional>
#include <memory>

#include "storage/manager/AppStorageFileManager.h"

class MusicPlayManager;

namespace storagemanager {

// The play controller whose song is stopped when its storage goes away: the one the lists play
// through (the shared controller unless another is installed for them).
using PlayerOfLists = std::function<MusicPlayManager&()>;

// Installs everything and answers the manager; the application counts as active from here.
std::shared_ptr<AppStorageFileManager> installLiveStorageManager(PlayerOfLists player = {});
// Closes the external storage (unless a storage file plays) and uninstalls.
void uninstallLiveStorageManager(std::shared_ptr<AppStorageFileManager>& manager);

// The program quits: the Wi-Fi storage's calls to its device end at once and no later one waits
// for it (for good), so a device that stopped answering cannot hold the quit.
void endStorageCallsForQuit();

}  // namespace storagemanager
