// The storage screens with no storage accessory present: the storage status (this machine's
// space), the storage settings (the caption and the status row) and the external storage tab.
#include <QVBoxLayout>

#include "Scenarios.h"
#include "playback/control/MusicPlayManager.h"
#include "shell/list/OvTableViewController.h"
#include "storage/ui/settings/OvSettingStorageViewController.h"
#include "storage/ui/status/OvStorageStatusViewController.h"
#include "storage/ui/top/OvExternalStorageViewController.h"

namespace shots {
namespace {

template <typename Screen>
void showStorageScreen(Stage& stage, Screen* screen) {
  shell::installListPlayManager(&samplePlaying(stage));
  auto* layout = new QVBoxLayout(stage.window);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->addWidget(screen);
  screen->loadViewIfNeeded();
  screen->beginAppearanceTransition(true, false);
  screen->endAppearanceTransition();
}

}  // namespace

void addStorageScenarios(std::vector<Scenario>& list) {
  list.push_back({"storage-status", "The storage status with no accessory: this machine's space",
                  [](Stage& stage) { showStorageScreen(stage, new storageui::OvStorageStatusViewController); }});
  list.push_back({"storage-settings", "The storage settings with no accessory: the caption and the status row",
                  [](Stage& stage) { showStorageScreen(stage, new storageui::OvSettingStorageViewController); }});
  list.push_back({"external-storage-top", "The external storage tab with no storage and no media server",
                  [](Stage& stage) { showStorageScreen(stage, new storageui::OvExternalStorageViewController); }});
}

}  // namespace shots
