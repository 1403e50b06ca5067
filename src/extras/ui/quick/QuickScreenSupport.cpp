#include "extras/ui/quick/QuickScreenSupport.h"

#include <QLabel>
#include <QVBoxLayout>
#include <QWidget>

#include "extras/quick/OvQuickFunctionManager.h"
#include "shell/frame/TopTabViewController.h"
#include "shell/container/TabContentsNavigationController.h"
#include "shell/vocabulary/ShellTypes.h"
#include "ui/dialogs/OKCancelDialogView.h"
#include "ui/kit/Appearance.h"
#include "ui/kit/PresentationHost.h"
#include "ui/stores/Strings.h"
#include "ui/stores/TypeScale.h"

namespace quickui {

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
    : ui::Screen(parent), instruction_(new QLabel(this)), library_(library) {
  setObjectName(QStringLiteral("QuickLocationEditScreen"));
  // The library alone does not say that it is recording, nor how the recording ends.
  instruction_->setObjectName(QStringLiteral("oQuickLocationInstruction"));
  instruction_->setText(ui::Strings::ids("IDS_LBL_QUICK_LOCATION_GUIDE"));
  instruction_->setWordWrap(true);
  instruction_->setFont(ui::TypeScale::font(14));
  instruction_->setContentsMargins(16, 10, 16, 10);
  instruction_->setAutoFillBackground(true);
  QPalette palette = instruction_->palette();
  palette.setColor(QPalette::Window, ui::Appearance::panelGround());
  palette.setColor(QPalette::WindowText, ui::Appearance::text());
  instruction_->setPalette(palette);
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(0);
  layout->addWidget(instruction_);
  library_->setParent(this);
  layout->addWidget(library_, 1);
}

void presentQuickLocationEdit(QWidget& from) {
  ui::PresentationHost* host = quickHostOf(from);
  if (!host) return;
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
