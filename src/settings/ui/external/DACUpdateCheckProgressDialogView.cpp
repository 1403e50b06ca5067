/*
 * Builds the busy dialog and feeds its two texts. The static calls narrow down to one: show()
 * supplies the firmware check's title, showWithTitle() an empty progress, and showWithProgress()
 * creates, fills and shows the dialog. The caller keeps the returned pointer to change the texts
 * and to dismiss the dialog.
 */
#include "settings/ui/external/DACUpdateCheckProgressDialogView.h"

#include <QLabel>
#include <QVBoxLayout>

#include "ui/controls/BusyIndicator.h"
#include "ui/dialogs/DialogParts.h"
#include "ui/stores/Strings.h"

namespace settingsui {

DACUpdateCheckProgressDialogView* DACUpdateCheckProgressDialogView::show() {
  return showWithTitle(ui::Strings::ids("IDS_LBL_DIALOG_DACUPDATE_CHECK_PROGRESS"));
}

DACUpdateCheckProgressDialogView* DACUpdateCheckProgressDialogView::showWithTitle(const QString& title) {
  return showWithProgress(title, QString());
}

DACUpdateCheckProgressDialogView* DACUpdateCheckProgressDialogView::showWithProgress(const QString& title,
                                                                                     const QString& progress) {
  auto* dialog = new DACUpdateCheckProgressDialogView;
  // Both texts go in before the dialog is shown, so it appears with its final title. setProgress
  // runs for an empty text too, because that call is what hides the progress line.
  dialog->setTitle(title);
  dialog->setProgress(progress);
  dialog->showWithAnimated(true);
  return dialog;
}

DACUpdateCheckProgressDialogView::DACUpdateCheckProgressDialogView(QWidget* window) : DialogBaseView(0, window) {
  setObjectName(QStringLiteral("DACUpdateCheckProgressDialogView"));
  QWidget* panel = oContentsView();
  titleLbl_ = dialogparts::titleLabel(panel);
  titleLbl_->setObjectName(QStringLiteral("oTitleLbl"));
  auto* indicator = new ui::BusyIndicator(panel);
  progressLbl_ = dialogparts::messageLabel(panel);
  progressLbl_->setObjectName(QStringLiteral("oProgressLbl"));
  progressLbl_->setAlignment(Qt::AlignHCenter);
  contentsLayout()->addWidget(titleLbl_);
  contentsLayout()->addWidget(indicator, 0, Qt::AlignCenter);
  contentsLayout()->addWidget(progressLbl_);
  // The height is worked out from the layout, so this has to stay after the last addWidget; a
  // widget added below it would not be counted.
  setContentsHeight(dialogparts::designedHeight(contentsLayout()));
}

QString DACUpdateCheckProgressDialogView::title() const { return titleLbl_->text(); }

void DACUpdateCheckProgressDialogView::setTitle(const QString& title) { titleLbl_->setText(title); }

QString DACUpdateCheckProgressDialogView::progress() const { return progressLbl_->text(); }

void DACUpdateCheckProgressDialogView::setProgress(const QString& progress) {
  progressLbl_->setText(progress);
  // An empty progress takes no room under the indicator.
  progressLbl_->setVisible(!progress.isEmpty());
}

}  // namespace settingsui
