// What the storage screens share: the storage manager they work through (the installed one, or
// one a test hands them), the list container that shows a screen, and running a screen's
// handler on the main thread when a notification comes from elsewhere.
#pragma once

#include <QWidget>
#include <functional>
#include <memory>

#include "storage/manager/AppStorageFileManager.h"

namespace shell {
class ListContainerViewController;
}

namespace storageui {

// The installed app storage manager; null while none is (the screens then show no storage).
std::shared_ptr<AppStorageFileManager> storageManager();

// The list container around `screen`, if any.
shell::ListContainerViewController* containerOf(QWidget* screen);

// Runs `task` on the main thread: at once there, else synchronously on the main queue.
void onMainThread(const std::function<void()>& task);

// Whether the application is active (on the desktop: while it runs and may open the volume).
bool applicationActive();

}  // namespace storageui
