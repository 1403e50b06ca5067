// Previous and next held down: after a moment the song winds back or forward until the press
// ends. On a desktop a press can end without its release reaching the button: the pointer
// dragged off it, or any of the ways CancelledPress watches for (the window losing focus, a
// popup or another widget taking the pointer, the button hidden or disabled, Escape). Each of
// these cancels the press and ends the winding as a release would; a cancelled press is no tap,
// and dragging back onto the button does not take it up again. Now playing and the docked player
// panel share it.
#pragma once

#include <QObject>
#include <QPointer>
#include <functional>

class QPushButton;

namespace nowplaying {

class CancelledPress;

class HeldSkipButtons final : public QObject {
 public:
  // `wind(back, began)` starts or stops winding back (previous) or forward (next).
  HeldSkipButtons(QPushButton* previous, QPushButton* next, std::function<void(bool back, bool began)> wind,
                  QObject* parent);
  ~HeldSkipButtons() override;

  // Ends a press in progress as cancelled (its screen leaves or goes): a hold still winding
  // stops, one still waiting never starts.
  void cancel();

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void press(QPushButton* button);
  void release(QPushButton* button);

  QPointer<QPushButton> previous_;
  QPointer<QPushButton> next_;
  std::function<void(bool, bool)> wind_;
  // The press in progress: its button, whether it winds, whether it was cancelled (then it lasts
  // until its release only to keep the button from going down again).
  QPointer<QPushButton> pressed_;
  bool held_ = false;
  bool cancelled_ = false;
  CancelledPress* cancelWatch_;
};

}  // namespace nowplaying
