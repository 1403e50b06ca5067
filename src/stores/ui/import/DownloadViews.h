// The download button of a purchase row and its progress ring. Rows are painted, so these are
// the button's state and the drawing it makes, not widgets: DownloadActionView shows the
// download icon (idle), a spinner (waiting), the ring with two pause bars (downloading) or
// nothing (downloaded); DownloadProgressView draws the ring for a percent.
#pragma once

#include <QColor>
#include <QPointF>
#include <QRectF>
#include <array>
#include <cstdint>

class QPainter;

namespace storesui {

// What the ring is made of for a view of the given size.
struct DownloadRingGeometry {
  // The two pause bars inside the ring, filled; only drawn when isValidCancel.
  std::array<QRectF, 2> pauseBars;
  QPointF centre;
  double radius = 0;
  double lineWidth = 0;
  // The progress arc in degrees, clockwise from the top (0 to 360).
  double progressSweep = 0;
};

class DownloadProgressView {
 public:
  static QColor barColor() { return {0, 131, 255}; }
  static QColor trackColor() { return {153, 205, 255}; }
  static QColor progressColor() { return {0, 131, 255}; }

  bool isValidCancel() const { return isValidCancel_; }
  void setIsValidCancel(bool on) { isValidCancel_ = on; }
  double progressValue() const { return progressValue_; }
  void setProgressValue(double percent) { progressValue_ = percent; }
  double circuleLineWidth() const { return circuleLineWidth_; }
  void setCirculeLineWidth(double width) { circuleLineWidth_ = width; }

  DownloadRingGeometry geometry(double width, double height) const;
  // Paints into `rect` on `background`.
  void paint(QPainter& painter, const QRectF& rect, const QColor& background) const;

 private:
  bool isValidCancel_ = false;
  double progressValue_ = 0;
  double circuleLineWidth_ = 1;
};

class DownloadActionViewDelegate {
 public:
  virtual ~DownloadActionViewDelegate() = default;
  virtual void didTapDownloadAction() {}
};

class DownloadActionView {
 public:
  DownloadActionView();

  DownloadActionViewDelegate* delegate() const { return delegate_; }
  void setDelegate(DownloadActionViewDelegate* delegate) { delegate_ = delegate; }
  int64_t progressStatus() const { return progressStatus_; }
  void setProgressStatus(int64_t state);
  int64_t progressValue() const { return progressValue_; }
  void setProgressValue(int64_t percent);
  void touchesEnded();

  // The parts and what shows of them; a part not made yet shows nothing.
  bool hasDownloadIV() const { return hasDownloadIV_; }
  bool isDownloadIVShown() const { return hasDownloadIV_ && downloadIVShown_; }
  bool hasIndicatorView() const { return hasIndicatorView_; }
  bool isIndicatorAnimating() const { return indicatorAnimating_; }
  // How often the spinner was started: a second "waiting" does not start it again.
  int indicatorStarts() const { return indicatorStarts_; }
  bool hasProgressView() const { return hasProgressView_; }
  bool isProgressViewShown() const { return hasProgressView_ && progressShown_; }
  const DownloadProgressView& progressView() const { return progressView_; }

  // Paints the button in `rect`; `spinnerStep` (0 to 11) turns the spinner.
  void paint(QPainter& painter, const QRectF& rect, const QColor& background, int spinnerStep) const;

 private:
  DownloadActionViewDelegate* delegate_ = nullptr;
  int64_t progressStatus_ = 0;
  int64_t progressValue_ = 0;
  bool hasDownloadIV_ = false, downloadIVShown_ = false;
  bool hasIndicatorView_ = false, indicatorAnimating_ = false;
  int indicatorStarts_ = 0;
  bool hasProgressView_ = false, progressShown_ = false;
  DownloadProgressView progressView_;
};

}  // namespace storesui
