#include "ui/dialogs/ProgressDialogView.h"

#include <QFrame>
#include <QVBoxLayout>

#include "ui/controls/BusyIndicator.h"

ProgressDialogView::ProgressDialogView(QWidget* window) : DialogBaseView(0, window) {
  setObjectName(QStringLiteral("ProgressDialogView"));
  // No amount is known while waiting: a turning indicator, not a bar that suggests one.
  auto* indicator = new ui::BusyIndicator(oContentsView());
  contentsLayout()->addWidget(indicator, 0, Qt::AlignCenter);
  setContentsHeight(64);
}

ProgressDialogView* ProgressDialogView::showWithAnimated(bool animated) {
  auto* dialog = new ProgressDialogView;
  dialog->DialogBaseView::showWithAnimated(animated);
  return dialog;
}
