// The system-style alert: a title, a message and buttons (a cancel button first when it has a
// title, then the others in order), answered through a delegate with the tapped button's
// index. It keeps itself alive from show until a button closes it; a chooser of several
// buttons without a cancel button also closes on Escape, answering -1. BlocksAlertView answers
// through a callback instead.
#pragma once

#include <QPointer>
#include <QString>
#include <QStringList>
#include <cstdint>
#include <functional>
#include <memory>

class QWidget;
class DialogBaseView;
class AlertView;

class AlertViewDelegate {
 public:
  virtual ~AlertViewDelegate() = default;
  virtual void alertViewClickedButtonAtIndex(AlertView& alertView, int64_t buttonIndex) {}
};

class AlertView : public std::enable_shared_from_this<AlertView> {
 public:
  AlertView(const QString& title, const QString& message, AlertViewDelegate* delegate,
            const QString& cancelButtonTitle, const QStringList& otherButtonTitles);
  virtual ~AlertView();

  // Shows the alert over `viewController`'s window (the dialog host window when null).
  void showInViewController(QWidget* viewController);
  void dismissWithClickedButtonIndex(int64_t buttonIndex, bool animated);
  // Reports a tap on the button at `buttonIndex` and closes the alert.
  void clickedButtonAtIndex(int64_t buttonIndex);

  // -1 when the alert has no cancel button.
  int64_t cancelButtonIndex() const { return cancelTitle_.isEmpty() ? -1 : 0; }
  // The titles in index order.
  QStringList buttonTitles() const;
  const QString& title() const { return title_; }
  const QString& message() const { return message_; }
  bool isShown() const;
  DialogBaseView* panel() const;

 protected:
  void setDelegate(AlertViewDelegate* delegate) { delegate_ = delegate; }

 private:
  void close(bool animated);

  QString title_, message_, cancelTitle_;
  QStringList otherTitles_;
  AlertViewDelegate* delegate_;
  QPointer<DialogBaseView> panel_;
  std::shared_ptr<AlertView> self_;
};

class BlocksAlertView final : public AlertView, private AlertViewDelegate {
 public:
  using Callback = std::function<void(AlertView& alert, int64_t buttonIndex)>;
  BlocksAlertView(const QString& title, const QString& message, Callback callback,
                  const QString& cancelButtonTitle, const QStringList& otherButtonTitles);

 private:
  void alertViewClickedButtonAtIndex(AlertView& alertView, int64_t buttonIndex) override;
  Callback callback_;
};
