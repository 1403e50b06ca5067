/*
 * Shows the sign-out confirmation and wraps the caller's handler so that confirming also announces
 * closeLogOutView. The static method creates the dialog without a parent window, builds, fills and
 * shows it, and returns it to the caller.
 */
#include "streaming/ui/LogOutDialogView.h"

#include "platform/NotificationCenter.h"
#include "streaming/services/StreamingKeys.h"

LogOutDialogView::LogOutDialogView(QWidget* window) : OKCancelDialogView(window) {
  setObjectName(QStringLiteral("LogOutDialogView"));
}

LogOutDialogView* LogOutDialogView::showWithTitle(const QString& title, const QString& message,
                                                  const QString& okButtonTitle, const QString& cancelButtonTitle,
                                                  int64_t viewType, ClickButtonHandler handler) {
  auto* dialog = new LogOutDialogView;
  dialog->viewType_ = viewType;
  dialog->build();
  dialog->fill(title, message, okButtonTitle, cancelButtonTitle,
               [handler = std::move(handler)](DialogBaseView& view, int64_t index) {
                 // The handler may be empty. It runs before the notification, so its work comes
                 // ahead of any closing that the post sets off.
                 if (handler) handler(view, index);
                 // Confirmed: a sign-out screen shown modally closes with the dialog.
                 if (index == 1)
                   platform::NotificationCenter::defaultCenter().post(closeLogOutView, &view);
               });
  dialog->showWithAnimated(true);
  return dialog;
}
