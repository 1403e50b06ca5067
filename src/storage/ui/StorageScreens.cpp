/*
 * Connects the storage view types to their screens by handing the shell a maker for each.
 * Registering creates no screen: a maker is a lambda without captures that builds a new controller
 * with its default constructor when it is called, so the screens share no state through this
 * function.
 */
#include "storage/ui/StorageScreens.h"

#include "shell/content/ViewTypeFactory.h"
#include "storage/ui/lists/OvEditStorageFileListViewController.h"
#include "storage/ui/lists/OvStorageFileListViewController.h"
#include "storage/ui/settings/OvSettingStorageViewController.h"
#include "storage/ui/status/OvStorageStatusViewController.h"
#include "storage/ui/top/OvExternalStorageViewController.h"
#include "storage/ui/wifi/OvWirelessStorageWifiManualSecurityViewController.h"
#include "storage/ui/wifi/OvWirelessStorageWifiManualSettingViewController.h"
#include "storage/ui/wifi/OvWirelessStorageWifiSettingViewController.h"

namespace storageui {

void registerStorageScreens() {
  // The maker returns a bare pointer to an object without a parent, so whoever calls it has to
  // take charge of the screen.
  shell::registerContentScreenMaker(ViewTypeStorageFileList, [] { return new OvStorageFileListViewController; });
  shell::registerContentScreenMaker(ViewTypeEditStorageFileList, [] { return new OvEditStorageFileListViewController; });
  shell::registerContentScreenMaker(ViewTypeStorageStatus, [] { return new OvStorageStatusViewController; });
  shell::registerContentScreenMaker(ViewTypeSettingsStorage, [] { return new OvSettingStorageViewController; });
  shell::registerContentScreenMaker(ViewTypeExternalStorageView, [] { return new OvExternalStorageViewController; });
  shell::registerContentScreenMaker(ViewTypeWirelessStorageWifiSetting,
                                    [] { return new OvWirelessStorageWifiSettingViewController; });
  shell::registerContentScreenMaker(ViewTypeWirelessStorageWifiManualSetting,
                                    [] { return new OvWirelessStorageWifiManualSettingViewController; });
  // The names differ here: the view type ends in WifiSecuritySetting, the class in
  // WifiManualSecurityViewController, so a search for one does not find the other.
  shell::registerContentScreenMaker(ViewTypeWirelessStorageWifiSecuritySetting,
                                    [] { return new OvWirelessStorageWifiManualSecurityViewController; });
}

}  // namespace storageui
