/*
 * Gives the frame two replaceable access points, one for services and one for application hooks.
 * Each current() returns the installed object, or a default built on first use and kept from then
 * on. The defaults still do real work for library reloads, quick function steps and alerts.
 */
#include "shell/ShellServices.h"

#include <QString>
#include <memory>

#include "extras/quick/QuickFunctionNotifications.h"
#include "library/build/DocumentDataManager.h"
#include "library/music/MusicFolderLibrary.h"
#include "shell/quick/QuickFunctionStore.h"
#include "ui/dialogs/AlertView.h"
#include "ui/dialogs/DialogBaseView.h"
#include "ui/stores/Strings.h"

namespace shell {
namespace {

// Not owned: an installed object must outlive its use here, or be replaced through install, before
// it is destroyed.
ShellServices* gServices = nullptr;
ApplicationHooks* gHooks = nullptr;

}  // namespace

ShellServices& ShellServices::current() {
  static ShellServices defaults;
  return gServices ? *gServices : defaults;
}

void ShellServices::install(ShellServices* services) { gServices = services; }

std::optional<std::vector<QuickLocationStep>> ShellServices::quickLocationSteps(const platform::Notification& notification) {
  auto found = notification.userObjects.find(OvQuickFunctionItemKey);
  if (found == notification.userObjects.end()) return std::nullopt;
  // The pointer form of any_cast gives null on another type instead of throwing. The stored type
  // must match exactly, and the shared pointer inside may itself be null.
  const auto* item = std::any_cast<std::shared_ptr<QuickFunction>>(&found->second);
  if (!item || !*item) return std::nullopt;
  // A quick function without steps gives an empty vector, which callers can tell from nullopt, the
  // answer when no quick function was carried.
  return (*item)->locationItems();
}

void ShellServices::reloadDocumentLibrary() { DocumentDataManager::sharedManager().reloadInBackground(); }

bool ShellServices::isDocumentLibraryLoading() { return DocumentDataManager::sharedManager().isLoading(); }

void ShellServices::reloadMusicFolderLibrary() { MusicFolderLibrary::sharedManager().reloadInBackground(); }

bool ShellServices::isMusicFolderLibraryLoading() { return MusicFolderLibrary::sharedManager().isLoading(); }

ApplicationHooks& ApplicationHooks::current() {
  static ApplicationHooks defaults;
  return gHooks ? *gHooks : defaults;
}

void ApplicationHooks::install(ApplicationHooks* hooks) { gHooks = hooks; }

void ApplicationHooks::showAlert(const std::string& message) {
  auto alert = std::make_shared<AlertView>(QString(), QString::fromStdString(message), nullptr,
                                           ui::Strings::ids("IDS_ERROR_OK_BTN"), QStringList{});
  alert->showInViewController(nullptr);
}

}  // namespace shell
