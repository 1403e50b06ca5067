// The first minutes of a run: the splash that covers the window while the player starts, the
// first-start dialog that follows it, and the request for the user's opinion shown once launches
// and returns to the foreground together reach the count the start-up code keeps.
//
// The splash fades its two stages in, waits, tells its delegate that the wait ended and then
// stays until its owner ends it; a click on it ends the wait at once. Timing runs on the ui
// kit's animations and scheduler, so tests move it by hand. The dialogs belong to the dialog
// family (DialogBaseView): shown over the window, answering one handler.
#pragma once

#include <QPointer>
#include <QString>
#include <QWidget>
#include <chrono>
#include <cstdint>

#include "platform/ConfigSettings.h"
#include "ui/dialogs/DialogBaseView.h"
#include "ui/kit/Scheduler.h"

class CheckTitleBtn;
class QLabel;
class QPushButton;

namespace screens {

class SplashViewController;

// The three splash events; each is optional.
class SplashViewControllerDelegate {
 public:
  virtual ~SplashViewControllerDelegate() = default;
  // The splash has been shown long enough (or was clicked); it stays until finishSplash.
  virtual void splashViewControllerDidFinishWait(SplashViewController&) {}
  // It starts to go away.
  virtual void splashViewControllerWillFinish(SplashViewController&, bool animated) {}
  // It is gone (faded out); the owner removes it.
  virtual void splashViewControllerDidFinish(SplashViewController&) {}
};

class SplashViewController : public QWidget {
  Q_OBJECT
 public:
  static constexpr int kStageFadeMs = 500;
  static constexpr std::chrono::milliseconds kWait{2000};
  static constexpr int kFinishFadeMs = 300;

  // The wait runs on `scheduler` (the kit's main scheduler when none).
  explicit SplashViewController(QWidget* parent = nullptr, ui::Scheduler* scheduler = nullptr);
  ~SplashViewController() override;

  SplashViewControllerDelegate* delegate() const { return delegate_; }
  void setDelegate(SplashViewControllerDelegate* delegate) { delegate_ = delegate; }

  // Ends the splash, animated; does nothing once it is finishing or gone.
  void finishSplash() { finishSplash(true); }
  void finishSplash(bool animated);
  // A click on the splash: the pending wait is cancelled and its end reported at once.
  void finishSplashAction();

  QWidget* oSecondParentView() const { return oSecondParentView_; }
  QWidget* oSecondHiResView() const { return oSecondHiResView_; }
  // The stages' opacity (0 transparent ... 1 opaque) and the splash's own.
  double secondParentAlpha() const;
  double splashAlpha() const;
  bool isWaitEnded() const { return waitEnded_; }
  bool isFinishing() const { return finishing_; }

 protected:
  // The first show starts the stages and the wait (the phone's did-appear).
  void showEvent(QShowEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void paintEvent(QPaintEvent* event) override;

 private:
  void startStages();
  void endWaitSplash();

  SplashViewControllerDelegate* delegate_ = nullptr;
  QWidget* oSecondParentView_;
  QWidget* oSecondHiResView_;
  ui::DelayedCall wait_;
  bool started_ = false;
  bool waitEnded_ = false;
  bool finishing_ = false;
};

// The dialog after the splash on most starts: a welcome with the web site, a start button and a
// do-not-show-again check. Start stores the inverse of the check as the start-up preference
// (connectDeviceStartUpOn), reports 0 and closes.
class StartUpDialogView : public DialogBaseView {
  Q_OBJECT
 public:
  // Creates, fills and shows the dialog (animated) in the dialog host window.
  static StartUpDialogView* showWithHandler(ClickButtonHandler handler);

  explicit StartUpDialogView(QWidget* window = nullptr);

  // Button actions.
  void showWebSite();
  void switchCheck();
  // Without a handler the button does nothing.
  void start();

  QLabel* oTitleLbl() const { return oTitleLbl_; }
  QLabel* oMessageLbl() const { return oMessageLbl_; }
  QPushButton* oWebSiteBtn() const { return oWebSiteBtn_; }
  QPushButton* oStartBtn() const { return oStartBtn_; }
  CheckTitleBtn* oCheckBtn() const { return oCheckBtn_; }

 private:
  QLabel* oTitleLbl_;
  QLabel* oMessageLbl_;
  QPushButton* oWebSiteBtn_;
  QPushButton* oStartBtn_;
  CheckTitleBtn* oCheckBtn_;
};

// The request for the user's opinion. There is no store page to rate in here, so its first
// button opens the player's web site itself and reports kResultRateNow (after which the caller
// asks no more, as after kResultNever); "later" reports kResultLater. Every button reports its
// result, then closes the dialog.
class AppEvaluateDialogView : public DialogBaseView {
  Q_OBJECT
 public:
  static constexpr int64_t kResultRateNow = 1;
  static constexpr int64_t kResultLater = 2;
  static constexpr int64_t kResultNever = 3;

  static AppEvaluateDialogView* show(bool animated, ClickButtonHandler handler);

  explicit AppEvaluateDialogView(QWidget* window = nullptr);

  // The action of every button: the handler (when set) gets `tag`, then the dialog closes.
  void buttonAction(int64_t tag);

  QLabel* oTitleLbl() const { return oTitleLbl_; }
  QLabel* oDetailLbl() const { return oDetailLbl_; }
  QPushButton* rateButton() const { return rateBtn_; }
  QPushButton* laterButton() const { return laterBtn_; }
  QPushButton* neverButton() const { return neverBtn_; }

 private:
  QLabel* oTitleLbl_;
  QLabel* oDetailLbl_;
  QPushButton* rateBtn_;
  QPushButton* laterBtn_;
  QPushButton* neverBtn_;
};

// The player's display name as the dialogs insert it into their texts.
QString appDisplayName();

// The address of links.json for `link` (the web site, the hi-res guide, the share address);
// empty while unset, and whatever would open or show it is then left out.
QString linkAddress(platform::ConfigSettings::Link link);

}  // namespace screens
