#include "screens/library/LibraryNotices.h"

#include "library/db/DatabaseManager.h"
#include "platform/NotificationCenter.h"
#include "shell/ShellServices.h"
#include "ui/stores/Strings.h"

namespace screens {

void observeLibraryNotices() {
  // Kept for the life of the program: the library can be held at any time.
  static const platform::ObserverToken locked = platform::NotificationCenter::defaultCenter().addObserver(
      DatabaseManagerDatabaseLockedNotification, nullptr, [](const platform::Notification&) {
        shell::ApplicationHooks::current().showAlert(ui::Strings::ids(kLibraryLockedMessageKey).toStdString());
      });
  (void)locked;
}

}  // namespace screens
