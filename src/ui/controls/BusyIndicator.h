// The busy indicator of the dialogs that wait ("connecting", progress): twelve spokes, the
// brightest in the accent colour (or another one given), turning one spoke a tick. The timer runs only while the
// indicator is shown, so a hidden dialog costs nothing; tests turn it with advance().
#pragma once

#include <QColor>
#include <QTimer>
#include <QWidget>

namespace ui {

class BusyIndicator : public QWidget {
  Q_OBJECT
 public:
  static constexpr int kSpokes = 12;
  static constexpr int kSide = 32;

  explicit BusyIndicator(QWidget* parent = nullptr);

  bool isSpinning() const { return timer_.isActive(); }
  // The spoke drawn brightest, 0 .. kSpokes - 1.
  int step() const { return step_; }
  void advance();
  void setColor(const QColor& color);

  QSize sizeHint() const override { return {kSide, kSide}; }

 protected:
  void paintEvent(QPaintEvent* event) override;
  void showEvent(QShowEvent* event) override;
  void hideEvent(QHideEvent* event) override;

 private:
  QTimer timer_;
  int step_ = 0;
  QColor color_;
};

}  // namespace ui
