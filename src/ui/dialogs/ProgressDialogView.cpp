#include "ui/dialogs/ProgressDialogView.h"

#include <QProgressBar>
#include <QVBoxLayout>

ProgressDialogView::ProgressDialogView(QWidget* window) : DialogBaseView(0, window) {
  setObjectName(QStringLiteral("ProgressDialogView"));
  auto* indicator = new QProgressBar(oContentsView());
  indicator->setObjectName(QStringLiteral("oIndicator"));
  indicator->setRange(0, 0);  // busy: no amount known
  indicator->setTextVisible(false);
  contentsLayout()->addWidget(indicator);
  setContentsHeight(64);
}

ProgressDialogView* ProgressDialogView::showWithAnimated(bool animated) {
  auto* dialog = new ProgressDialogView;
  dialog->DialogBaseView::showWithAnimated(animated);
  return dialog;
}
