#include "ui/dialogs/ProgressDialogView.h"

#include <QFrame>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

#include "ui/controls/BusyIndicator.h"
#include "ui/dialogs/DialogParts.h"
#include "ui/stores/Strings.h"

ProgressDialogView::ProgressDialogView(QWidget* window) : DialogBaseView(0, window) {
  setObjectName(QStringLiteral("ProgressDialogView"));
  // No amount is known while waiting: a turning indicator, not a bar that suggests one.
  auto* indicator = new ui::BusyIndicator(oContentsView());
  contentsLayout()->addWidget(indicator, 0, Qt::AlignCenter);
  setContentsHeight(64);
}

void ProgressDialogView::addCancel(const QString& message, const QString& cancelling, std::function<void()> cancel) {
  QWidget* panel = oContentsView();
  messageLbl_ = dialogparts::messageLabel(panel);
  messageLbl_->setText(message);
  contentsLayout()->addWidget(messageLbl_);
  cancelBtn_ = dialogparts::button(panel, "oCancelBtn");
  cancelBtn_->setText(ui::Strings::ids("IDS_BTN_CANCEL"));
  contentsLayout()->addWidget(cancelBtn_);
  // A device that stopped answering holds a transfer until its time-outs: the user need not wait.
  connect(cancelBtn_, &QPushButton::clicked, this, [this, cancelling, cancel = std::move(cancel)] {
    if (!cancelBtn_->isEnabled()) return;
    cancelBtn_->setEnabled(false);
    messageLbl_->setText(cancelling);
    if (cancel) cancel();
  });
  setKeyButtons(cancelBtn_, nullptr);
  setContentsHeight(dialogparts::designedHeight(contentsLayout()));
}

ProgressDialogView* ProgressDialogView::showWithAnimated(bool animated) {
  auto* dialog = new ProgressDialogView;
  dialog->DialogBaseView::showWithAnimated(animated);
  return dialog;
}

ProgressDialogView* ProgressDialogView::showWithMessage(const QString& message, const QString& cancelling,
                                                         std::function<void()> cancel) {
  auto* dialog = new ProgressDialogView;
  dialog->addCancel(message, cancelling, std::move(cancel));
  dialog->DialogBaseView::showWithAnimated(true);
  return dialog;
}
