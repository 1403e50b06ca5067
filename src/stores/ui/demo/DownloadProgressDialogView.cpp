/*
 * Shows the whole percentage of a running download in a dialog and holds off the application's
 * idle timer meanwhile. Reports enter through requestUpdateProgress, which drops unchanged
 * percentages and queues updateProgress on the main queue, where the label is set. Showing saves
 * the idle timer's setting; dismissing or destroying the dialog puts it back.
 */
#include "stores/ui/demo/DownloadProgressDialogView.h"

#include <QFrame>
#include <QLabel>
#include <QPointer>
#include <QVBoxLayout>

#include "platform/IdleTimer.h"
#include "platform/MainQueue.h"
#include "ui/controls/BusyIndicator.h"
#include "ui/kit/Appearance.h"
#include "ui/stores/TypeScale.h"

DownloadProgressDialogView::DownloadProgressDialogView(QWidget* window) : DialogBaseView(0, window) {
  setObjectName(QStringLiteral("DownloadProgressDialogView"));
  auto* indicator = new ui::BusyIndicator(oContentsView());
  contentsLayout()->addWidget(indicator, 0, Qt::AlignCenter);
  progressLbl_ = new QLabel(oContentsView());
  progressLbl_->setObjectName(QStringLiteral("oProgressLbl"));
  progressLbl_->setTextFormat(Qt::PlainText);
  progressLbl_->setAlignment(Qt::AlignCenter);
  progressLbl_->setFont(ui::TypeScale::font(17, true));
  contentsLayout()->addWidget(progressLbl_);
  setContentsHeight(100);
  updateProgress(0, 0);
}

DownloadProgressDialogView::~DownloadProgressDialogView() { restoreIdleTimer(); }

DownloadProgressDialogView* DownloadProgressDialogView::show(bool animated) {
  auto* dialog = new DownloadProgressDialogView;
  dialog->showWithAnimated(animated);
  return dialog;
}

int64_t DownloadProgressDialogView::percentOf(int64_t bytes, int64_t total) {
  if (total <= 0) return 0;
  // Truncated, not rounded: 999 of 1000 bytes give 99. Nothing is clamped, so more bytes than the
  // total give over 100.
  return int64_t(double(float(bytes) / float(total)) * 100.0);
}

void DownloadProgressDialogView::showWithAnimated(bool animated) {
  // A second call must not save again: it would read the true set here, and dismissing would then
  // leave the idle timer disabled.
  if (!holdsIdleTimer_) {
    const auto timer = platform::IdleTimer::shared();
    prevIdleTimerDisabled_ = timer->isIdleTimerDisabled();
    timer->setIdleTimerDisabled(true);
    holdsIdleTimer_ = true;
  }
  DialogBaseView::showWithAnimated(animated);
}

void DownloadProgressDialogView::dismissWithAnimated(bool animated) {
  restoreIdleTimer();
  DialogBaseView::dismissWithAnimated(animated);
}

// Reached from both dismissal and the destructor; the flag lets the setting be restored once per
// showing.
void DownloadProgressDialogView::restoreIdleTimer() {
  if (!holdsIdleTimer_) return;
  holdsIdleTimer_ = false;
  platform::IdleTimer::shared()->setIdleTimerDisabled(prevIdleTimerDisabled_);
}

void DownloadProgressDialogView::updateProgress(int64_t bytes, int64_t max) {
  const int64_t percent = percentOf(bytes, max);
  currentValue_ = percent;
  progressLbl_->setText(QStringLiteral("%1%").arg(percent));
}

void DownloadProgressDialogView::requestUpdateProgress(int64_t bytes, int64_t max) {
  const int64_t percent = percentOf(bytes, max);
  // Compared with what was last requested as well as what shows, so reports arriving faster
  // than the main queue runs do not queue one update each.
  if (requestedValue_.exchange(percent) == percent) return;
  ++requestedUpdates_;
  // The dialog may be destroyed before the queued call runs; the guarded pointer then turns it
  // into nothing.
  QPointer<DownloadProgressDialogView> self(this);
  platform::MainQueue::async([self, bytes, max] {
    if (self) self->updateProgress(bytes, max);
  });
}
