#include "playback/ui/AboutNetworkPlayDialogView.h"

#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QVBoxLayout>

#include "ui/dialogs/DialogParts.h"
#include "ui/stores/Strings.h"

namespace playbackui {

AboutNetworkPlayDialogView* AboutNetworkPlayDialogView::showWithAnimated(bool animated, ClickButtonHandler handler) {
  auto* dialog = new AboutNetworkPlayDialogView;
  dialog->setClickButtonHandler(std::move(handler));
  dialog->DialogBaseView::showWithAnimated(animated);
  return dialog;
}

AboutNetworkPlayDialogView::AboutNetworkPlayDialogView(QWidget* window) : DialogBaseView(0, window) {
  setObjectName(QStringLiteral("AboutNetworkPlayDialogView"));
  QWidget* panel = oContentsView();
  titleLbl_ = dialogparts::titleLabel(panel);
  titleLbl_->setText(ui::Strings::ids("IDS_LBL_DIALOG_ABOUT_NETWORKPLAY_TITLE"));
  messageLbl_ = dialogparts::messageLabel(panel);
  messageLbl_->setText(ui::Strings::ids("IDS_LBL_DIALOG_ABOUT_NETWORKPLAY_MESSAGE"));
  okBtn_ = dialogparts::button(panel, "oOKBtn");
  okBtn_->setText(ui::Strings::ids("IDS_ERROR_OK_BTN"));
  contentsLayout()->addWidget(titleLbl_);
  contentsLayout()->addWidget(messageLbl_);
  contentsLayout()->addWidget(okBtn_);
  setKeyButtons(okBtn_, okBtn_);
  connect(okBtn_, &QPushButton::clicked, this, [this] { buttonAction(kOKButtonTag); });
  setContentsHeight(dialogparts::designedHeight(contentsLayout()));
}

void AboutNetworkPlayDialogView::buttonAction(int64_t tag) {
  QPointer<AboutNetworkPlayDialogView> guard(this);
  reportClick(tag);
  // The handler may have closed the dialog already.
  if (guard && !guard->isDisimised()) guard->dismissWithAnimated(true);
}

}  // namespace playbackui
