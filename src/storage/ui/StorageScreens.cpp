#include "storage/ui/StorageScreens.h"

#include "shell/content/ViewTypeFactory.h"
#include "storage/ui/lists/OvEditStorageFileListViewController.h"
#include "storage/ui/lists/OvStorageFileListViewController.h"
#include "storage/ui/settings/OvSettingStorageViewController.h"
#include "storage/ui/status/OvStorageStatusViewController.h"

namespace storageui {

void registerStorageScreens() {
  shell::registerContentScreenMaker(ViewTypeStorageFileList, [] { return new OvStorageFileListViewController; });
  shell::registerContentScreenMaker(ViewTypeEditStorageFileList, [] { return new OvEditStorageFileListViewController; });
  shell::registerContentScreenMaker(ViewTypeStorageStatus, [] { return new OvStorageStatusViewController; });
  shell::registerContentScreenMaker(ViewTypeSettingsStorage, [] { return new OvSettingStorageViewController; });
}

}  // namespace storageui
