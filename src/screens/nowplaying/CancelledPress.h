// On a desktop a press can end without its release reaching the widget that took it: the window
// losing activation, a popup or another widget taking the pointer, the widget hidden (with its
// screen or the minimised window) or disabled, the system cancelling a touch, or Escape pressed
// to call the press off. While a press lasts this watches the program for each of these and
// tells its owner once, on the first; what a cancelled press undoes is the owner's. The held
// previous and next buttons and the seek bar's slider share it.
#pragma once

#include <QObject>
#include <QPointer>
#include <functional>

class QWidget;

namespace nowplaying {

class CancelledPress final : public QObject {
 public:
  // `ours(object)`: whether a mouse event reaching the object belongs to the press (the widgets
  // that can take it); `cancelled()` runs when the press is cancelled, with the watch ended.
  CancelledPress(std::function<bool(QObject*)> ours, std::function<void()> cancelled, QObject* parent);
  ~CancelledPress() override;

  // A press on `pressed` began: watched until end() or its cancel.
  void begin(QWidget* pressed);
  // The press is over (released, or ended by its owner): no cancel comes for it.
  void end();
  bool isWatching() const { return watching_; }

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void cancel();

  std::function<bool(QObject*)> ours_;
  std::function<void()> cancelled_;
  QPointer<QWidget> pressed_;
  bool watching_ = false;
};

}  // namespace nowplaying
