// The blocking dialog of a running download: the whole percentage done, from 0 %. While it
// shows the screen is kept from blanking (the application's idle timer is disabled); dismissing
// it puts the idle timer back as it was. It has no button: the download's end dismisses it.
#pragma once

#include <atomic>
#include <cstdint>

#include "ui/dialogs/DialogBaseView.h"

class QLabel;

class DownloadProgressDialogView final : public DialogBaseView {
  Q_OBJECT
 public:
  // A new dialog, shown (animated unless told otherwise).
  static DownloadProgressDialogView* show(bool animated = true);

  explicit DownloadProgressDialogView(QWidget* window = nullptr);
  ~DownloadProgressDialogView() override;

  // The whole percentage of `bytes` of `total` (single-precision quotient, truncated); 0 when
  // the total is 0 or less.
  static int64_t percentOf(int64_t bytes, int64_t total);

  // Shows the dialog and keeps the screen on; dismissing restores the idle timer.
  void showWithAnimated(bool animated);
  void dismissWithAnimated(bool animated);

  // Main thread: shows the percentage of `bytes` of `max`.
  void updateProgress(int64_t bytes, int64_t max);
  // Any thread: updates the dialog on the main queue, only when the whole percentage changed.
  void requestUpdateProgress(int64_t bytes, int64_t max);

  int64_t currentValue() const { return currentValue_.load(); }
  bool prevIdleTimerDisabled() const { return prevIdleTimerDisabled_; }
  QLabel* oProgressLbl() const { return progressLbl_; }
  // Main-queue updates requested so far (each one a change of the percentage).
  int64_t requestedUpdates() const { return requestedUpdates_.load(); }

 private:
  void restoreIdleTimer();

  QLabel* progressLbl_ = nullptr;
  std::atomic<int64_t> currentValue_{0};
  // The percentage last handed to the main queue, so a burst of reports queues one update each.
  std::atomic<int64_t> requestedValue_{0};
  std::atomic<int64_t> requestedUpdates_{0};
  bool prevIdleTimerDisabled_ = false;
  bool holdsIdleTimer_ = false;
};
