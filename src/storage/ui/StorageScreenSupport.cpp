/*
 * Looks up what the storage screens need at the moment they ask: the installed manager and the
 * enclosing container are found anew on each call and not remembered here.
 */
#include "storage/ui/StorageScreenSupport.h"

#include "platform/MainQueue.h"
#include "shell/container/ListContainerViewController.h"

namespace storageui {

std::shared_ptr<AppStorageFileManager> storageManager() { return AppStorageFileManager::installed(); }

shell::ListContainerViewController* containerOf(QWidget* screen) {
  // The search starts at the parent, so a screen that is itself a container gets the one around
  // it; a null screen gives null.
  for (QWidget* w = screen ? screen->parentWidget() : nullptr; w; w = w->parentWidget())
    if (auto* container = qobject_cast<shell::ListContainerViewController*>(w)) return container;
  return nullptr;
}

void onMainThread(const std::function<void()>& task) {
  if (platform::MainQueue::isMainThread()) task();
  else platform::MainQueue::sync(task);
}

bool applicationActive() {
  auto manager = storageManager();
  return manager && manager->openAvailable();
}

}  // namespace storageui
