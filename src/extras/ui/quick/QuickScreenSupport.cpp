/*
 * Connects the quick-function screens to the window around them: a walk up the parents finds the
 * presentation host, and the recording screen is built and presented there.
 */
#include "extras/ui/quick/QuickScreenSupport.h"

#include <QVBoxLayout>
#include <QWidget>

#include "extras/quick/OvQuickFunctionManager.h"
#include "shell/frame/TopTabViewController.h"
#include "shell/container/TabContentsNavigationController.h"
#include "shell/vocabulary/ShellTypes.h"
#include "ui/dialogs/OKCancelDialogView.h"
#include "ui/kit/PresentationHost.h"
#include "ui/stores/Strings.h"

namespace quickui {

// The walk starts at the parent, so a widget that is itself a host does not find itself.
ui::PresentationHost* quickHostOf(QWidget& widget) {
  for (QObject* p = widget.parent(); p; p = p->parent())
    if (auto* host = qobject_cast<ui::PresentationHost*>(p)) return host;
  return nullptr;
}

void showQuickMessage(const char* titleKey) {
  OKCancelDialogView::showWithTitle(ui::Strings::ids(titleKey), QString(), ui::Strings::ids("IDS_BTN_OK"), QString(),
                                    [](DialogBaseView&, int64_t) {});
}

QuickLocationEditScreen::QuickLocationEditScreen(ui::Screen* library, QWidget* parent)
    : ui::Screen(parent), library_(library) {
  setObjectName(QStringLiteral("QuickLocationEditScreen"));
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  // Reparenting hands the library to this screen, which deletes it along with itself, as Qt
  // parents do.
  library_->setParent(this);
  layout->addWidget(library_);
}

void presentQuickLocationEdit(QWidget& from) {
  ui::PresentationHost* host = quickHostOf(from);
  if (!host) return;
  // Recording starts only once a host is found, so a widget outside any host leaves the manager
  // untouched.
  OvQuickFunctionManager::sharedManager().startLocationEditQuickFunction();
  auto* stack = new shell::RotateNavigationController(new shell::TopTabViewController(VCModeQuickLocation));
  stack->setBarHidden(true);
  host->present(new QuickLocationEditScreen(stack), true);
}

QString quickListIconName(const OvQuickFunctionItem& item) {
  return item.actionType == QuickFunctionActionTypeOpen ? QStringLiteral("icon_quick_library")
                                                       : QStringLiteral("icon_quick_quick");
}

}  // namespace quickui
