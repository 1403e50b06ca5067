/*
 * Stacks a message label over a busy bar in the dialog base's contents view and sizes the view to
 * fit them.
 */
#include "storage/ui/wifi/NetworkSettingDialogView.h"

#include <QLabel>
#include <QProgressBar>
#include <QVBoxLayout>

#include "ui/dialogs/DialogParts.h"
#include "ui/stores/Strings.h"

namespace storageui {

NetworkSettingDialogView::NetworkSettingDialogView(QWidget* window) : DialogBaseView(0, window) {
  setObjectName(QStringLiteral("NetworkSettingDialogView"));
  messageLbl_ = dialogparts::messageLabel(oContentsView());
  messageLbl_->setText(ui::Strings::ids("IDS_LBL_NETWORK_SETTING_CONNECTING"));
  auto* indicator = new QProgressBar(oContentsView());
  indicator->setObjectName(QStringLiteral("oIndicator"));
  indicator->setRange(0, 0);  // busy: the device tells no progress
  indicator->setTextVisible(false);
  contentsLayout()->addWidget(messageLbl_);
  contentsLayout()->addWidget(indicator);
  // Comes last because the height is worked out from the layout, which must already hold both
  // widgets.
  setContentsHeight(dialogparts::designedHeight(contentsLayout()));
}

NetworkSettingDialogView* NetworkSettingDialogView::showWithAnimated(bool animated) {
  auto* dialog = new NetworkSettingDialogView;
  // The base class must be named here: unqualified, the call would find this class's own static
  // function and create dialogs without end.
  dialog->DialogBaseView::showWithAnimated(animated);
  return dialog;
}

}  // namespace storageui
