// The turn of a card between two faces, about its upright middle: the face being left turns away
// until it stands edge-on, then the face being shown turns in from the other side. It draws
// pictures of the two views taken when the turn starts; the views themselves wait under it.
#pragma once

#include <QPixmap>
#include <QWidget>

namespace nowplaying {

class FlipView final : public QWidget {
  Q_OBJECT
 public:
  FlipView(const QPixmap& from, const QPixmap& to, QWidget* parent);

  // 0: the face being left, flat; 1: the face being shown, flat.
  double progress() const { return progress_; }
  void setProgress(double progress);
  // Turns back to the face it was leaving, from where it stands: the faces change places.
  void turnRound();

 signals:
  void clicked();

 protected:
  void paintEvent(QPaintEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;

 private:
  QPixmap from_;
  QPixmap to_;
  double progress_ = 0;
};

}  // namespace nowplaying
