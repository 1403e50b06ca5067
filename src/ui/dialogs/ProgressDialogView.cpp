/*
 * Shows a busy panel, either with the indicator alone or with a message and a button that calls
 * the work off. The constructor puts in the indicator, and showWithMessage() adds the rest below
 * it before showing. Nothing here dismisses the dialog, not even a press of the button.
 */
#include "ui/dialogs/ProgressDialogView.h"

#include <QFrame>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>
#include <utility>

#include "ui/controls/BusyIndicator.h"
#include "ui/dialogs/DialogParts.h"
#include "ui/stores/Strings.h"

ProgressDialogView::ProgressDialogView(QWidget* window) : DialogBaseView(0, window) {
  setObjectName(QStringLiteral("ProgressDialogView"));
  // No amount is known while waiting: a turning indicator, not a bar that suggests one.
  auto* indicator = new ui::BusyIndicator(oContentsView());
  contentsLayout()->addWidget(indicator, 0, Qt::AlignCenter);
  // Height for the indicator alone; addCancelButton() replaces it with a measured one.
  setContentsHeight(64);
}

ProgressDialogView* ProgressDialogView::showWithAnimated(bool animated) {
  auto* dialog = new ProgressDialogView;
  // The qualified name is needed: the static function of the same name hides the base's, and
  // calling that would create another dialog without end.
  dialog->DialogBaseView::showWithAnimated(animated);
  return dialog;
}

ProgressDialogView* ProgressDialogView::showWithMessage(const QString& message, const QString& cancelling,
                                                         std::function<void()> cancel) {
  auto* dialog = new ProgressDialogView;
  dialog->messageLbl_ = dialogparts::messageLabel(dialog->oContentsView());
  dialog->messageLbl_->setText(message);
  // Added before the button, so it lies above it and is counted when addCancelButton() measures
  // the height.
  dialog->contentsLayout()->addWidget(dialog->messageLbl_);
  // A device that stopped answering holds a transfer until its time-outs: the user need not wait.
  dialog->addCancelButton(ui::Strings::ids("IDS_BTN_CANCEL"), [dialog, cancelling, cancel = std::move(cancel)] {
    // Changed before the call, since the callback may dismiss the dialog.
    dialog->messageLbl_->setText(cancelling);
    if (cancel) cancel();
  });
  dialog->DialogBaseView::showWithAnimated(true);
  return dialog;
}

void ProgressDialogView::addCancelButton(const QString& title, std::function<void()> cancel) {
  // A second call changes nothing: the first title and callback stay.
  if (cancelBtn_) return;
  cancelBtn_ = dialogparts::button(oContentsView(), "oCancelBtn");
  cancelBtn_->setText(title);
  contentsLayout()->addWidget(cancelBtn_);
  connect(cancelBtn_, &QPushButton::clicked, this, [this, cancel = std::move(cancel)] {
    if (!cancelBtn_->isEnabled()) return;
    // Turned off before the callback runs, so a press that comes during it cannot call it again.
    cancelBtn_->setEnabled(false);
    if (cancel) cancel();
  });
  setKeyButtons(cancelBtn_, nullptr);
  setContentsHeight(dialogparts::designedHeight(contentsLayout()));
}
