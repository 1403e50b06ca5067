/*
 * Ties the view types of the quick-function screens to makers, each of which returns a new screen
 * every time it is called.
 */
#include "extras/ui/quick/QuickScreens.h"

#include "extras/ui/quick/OvQuickFunctionListViewController.h"
#include "extras/ui/quick/OvQuickFunctionSettingViewController.h"
#include "extras/ui/quick/OvQuickPlaySettingViewController.h"
#include "extras/ui/quick/OvQuickSettingItemSelectViewController.h"
#include "shell/content/ViewTypeFactory.h"
#include "shell/vocabulary/ViewType.h"

namespace quickui {

// Registering builds no screen; the constructors run when a maker is called.
void registerQuickScreens() {
  shell::registerContentScreenMaker(ViewTypeSettingsQuickPlay, [] { return new OvQuickPlaySettingViewController; });
  shell::registerContentScreenMaker(ViewTypeQuickList, [] { return new OvQuickFunctionListViewController; });
  shell::registerContentScreenMaker(ViewTypeSettingsQuickFunction, [] { return new OvQuickFunctionSettingViewController; });
  // The action and repeat-mode screens share one class, so the constructor argument alone decides
  // which setting the screen edits.
  shell::registerContentScreenMaker(ViewTypeSettingsQuickAction, [] {
    return new OvQuickSettingItemSelectViewController(OvQuickSettingItemSelectViewController::SettingTypeAction);
  });
  shell::registerContentScreenMaker(ViewTypeSettingsQuickRepeatMode, [] {
    return new OvQuickSettingItemSelectViewController(OvQuickSettingItemSelectViewController::SettingTypeRepeatMode);
  });
}

}  // namespace quickui
