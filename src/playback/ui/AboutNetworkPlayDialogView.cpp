/*
 * Builds the dialog's widgets in its constructor and sends both buttons through one path. The
 * static entry point creates the dialog, hands it the handler and only then shows it. A click ends
 * in buttonAction, which reports the tag first and closes second.
 */
#include "playback/ui/AboutNetworkPlayDialogView.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QVBoxLayout>

#include "ui/dialogs/DialogParts.h"
#include "ui/stores/Strings.h"

namespace playbackui {

AboutNetworkPlayDialogView* AboutNetworkPlayDialogView::showWithAnimated(bool animated, ClickButtonHandler handler) {
  auto* dialog = new AboutNetworkPlayDialogView;
  // The handler is in place before the dialog appears, so even the first click reaches it.
  dialog->setClickButtonHandler(std::move(handler));
  // The base's name is spelled out because the static method of the same name hides it.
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
  auto* buttons = new QWidget(panel);
  auto* row = new QHBoxLayout(buttons);
  row->setContentsMargins(0, 0, 0, 0);
  settingBtn_ = dialogparts::button(buttons, "oSettingBtn");
  settingBtn_->setText(ui::Strings::ids("IDS_LBL_SETTING_TITLE"));
  okBtn_ = dialogparts::button(buttons, "oOKBtn");
  okBtn_->setText(ui::Strings::ids("IDS_ERROR_OK_BTN"));
  row->addWidget(settingBtn_);
  row->addWidget(okBtn_);
  contentsLayout()->addWidget(titleLbl_);
  contentsLayout()->addWidget(messageLbl_);
  contentsLayout()->addWidget(buttons);
  // Either key goes on, as OK does.
  setKeyButtons(okBtn_, okBtn_);
  connect(settingBtn_, &QPushButton::clicked, this, [this] { buttonAction(kSettingsButtonTag); });
  connect(okBtn_, &QPushButton::clicked, this, [this] { buttonAction(kOKButtonTag); });
  // Measured last, since the height comes from the layout with its texts and buttons in place.
  setContentsHeight(dialogparts::designedHeight(contentsLayout()));
}

void AboutNetworkPlayDialogView::buttonAction(int64_t tag) {
  // The handler run by reportClick may delete the dialog, so no member may be touched afterwards
  // until this guard is checked.
  QPointer<AboutNetworkPlayDialogView> guard(this);
  reportClick(tag);
  // The handler may have closed the dialog already.
  if (guard && !guard->isDisimised()) guard->dismissWithAnimated(true);
}

}  // namespace playbackui
