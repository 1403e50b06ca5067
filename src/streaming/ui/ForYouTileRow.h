// One section's row of tiles on the For You screen. It scrolls sideways: dragged with the mouse
// as a touch screen is dragged, by its scroll bar, or by a sideways wheel (a touchpad's swipe).
// Once such a move ends the row settles on a tile rather than stopping with a tile cut in
// half; a click without a drag still opens the tile.
#pragma once

#include <QListView>
#include <QPointF>
#include <QRectF>
#include <functional>
#include <optional>

#include "ui/kit/Scheduler.h"

namespace streamingui {

// What the resting place after a drag depends on: the window's shape and form factor, the
// row's middle, where the row would come to rest, the tiles and the window's metrics.
struct ForYouSnapInput {
  bool pad = false;
  bool landscape = false;
  // The row's middle (x) and the proposed resting offset of its content, in points.
  double centreX = 0;
  double proposedX = 0;
  // The gap between tiles; the search for a tile moves right by it.
  double spacing = 10;
  // The content's width: no tile lies beyond it.
  double contentWidth = 0;
  // The window's metrics: calculatedWidth and calculatedHeight (forYouTileMetrics).
  double calculatedWidth = 0;
  double calculatedHeight = 0;
  // The tile's rectangle in content coordinates at content x, if a tile is there.
  std::function<std::optional<QRectF>(double x)> tileAt;
};

struct ForYouTileMetrics {
  double calculatedWidth = 0;
  double calculatedHeight = 0;
};
// From the window's size; a window wider than high is the landscape one.
ForYouTileMetrics forYouTileMetrics(double windowWidth, double windowHeight, bool pad);

// The offset the row settles at: the tile found under a point a fixed way into the row (in the
// middle on a wide landscape window, left of the middle otherwise) placed with its centre on
// that point. The proposed offset when no tile lies under any point up to the content's end.
double forYouSnapOffset(const ForYouSnapInput& input);

// Tiles per row width: a little over two on a phone, more on wider and landscape windows.
double forYouTileDivisor(bool pad, bool landscape);
// A section's row height: 330 and 260 in landscape, 230 and 210 upright (wide and phone layouts).
int forYouRowHeight(bool pad, bool landscape);

class ForYouTileRow : public QListView {
  Q_OBJECT
 public:
  explicit ForYouTileRow(QWidget* parent = nullptr);

  // Where the row settles when its content would come to rest at `proposedX`.
  int snapOffset(int proposedX) const;
  // Moves the row to a tile from where it stands.
  void snap();
  bool isDragScrolling() const { return dragging_; }

  // The section's inset: its first tile this far from the row's left at rest, its last tile as
  // far as the right one from the row's right end.
  static constexpr int kLeftInset = 27;
  static constexpr int kRightInset = 32;
  // Tiles `side` wide with their labels below, one after the other from the left inset, in a row
  // `rowHeight` high.
  void setTileSide(int side, int rowHeight);
  // Puts the model's tiles in their places (after the model is set or changes).
  void placeTiles();

 protected:
  void updateGeometries() override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;
  void wheelEvent(QWheelEvent* event) override;

 private:
  bool pressed_ = false;
  bool dragging_ = false;
  bool wheeledSideways_ = false;
  QPoint pressAt_;
  int pressOffset_ = 0;
  ui::DelayedCall wheelEnd_;
};

}  // namespace streamingui
