/*
 * Stacks a title, two centred text lines and one button in the base dialog's contents layout, then
 * sizes the dialog to fit them. The constructor does all the building and show() only creates the
 * dialog and animates it in, so code that calls the constructor directly has to show the dialog
 * itself.
 */
#include "settings/ui/general/VersionDialogView.h"

#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

#include "ui/dialogs/DialogParts.h"
#include "ui/stores/Strings.h"

namespace settingsui {

const char* applicationShortVersion() { return ORVALO_SHORT_VERSION; }

VersionDialogView* VersionDialogView::show() {
  auto* dialog = new VersionDialogView;
  dialog->showWithAnimated(true);
  return dialog;
}

VersionDialogView::VersionDialogView(QWidget* window) : DialogBaseView(0, window) {
  setObjectName(QStringLiteral("VersionDialogView"));
  QWidget* panel = oContentsView();
  titleLbl_ = dialogparts::titleLabel(panel);
  titleLbl_->setText(ui::Strings::ids("IDS_LBL_SETTING_VERSION"));
  versionLbl_ = dialogparts::messageLabel(panel);
  versionLbl_->setObjectName(QStringLiteral("oVersionLbl"));
  versionLbl_->setAlignment(Qt::AlignHCenter);
  versionLbl_->setText(QString::fromLatin1(applicationShortVersion()));
  copyrightLbl_ = dialogparts::messageLabel(panel);
  copyrightLbl_->setObjectName(QStringLiteral("oCopyrightLbl"));
  copyrightLbl_->setAlignment(Qt::AlignHCenter);
  copyrightLbl_->setText(ui::Strings::ids("IDS_LBL_SETTING_COPYRIGHT"));
  okBtn_ = dialogparts::button(panel, "oOKBtn");
  okBtn_->setText(ui::Strings::ids("IDS_BTN_OK"));
  contentsLayout()->addWidget(titleLbl_);
  contentsLayout()->addWidget(versionLbl_);
  contentsLayout()->addWidget(copyrightLbl_);
  contentsLayout()->addWidget(okBtn_);
  // One button takes both key roles, since closing is all the dialog offers.
  setKeyButtons(okBtn_, okBtn_);
  connect(okBtn_, &QPushButton::clicked, this, [this] { dismissWithAnimated(true); });
  // Measured last because the height comes from the layout: a widget added after this line would
  // not be counted.
  setContentsHeight(dialogparts::designedHeight(contentsLayout()));
}

}  // namespace settingsui
