// The one type scale: every size a screen draws text at is one of these design sizes, in the
// designs' points, each mapped to the pixel size the desktop draws. One point comes out as one
// device-independent pixel, so the designs' steps keep their order and their distance (a title
// at 17 and a line at 10 stay as far apart as drawn). docs/ARCHITECTURE.md gives the same table.
#pragma once

#include <QFont>
#include <array>

namespace ui {

class TypeScale {
 public:
  struct Step {
    double points;  // the design's size
    int pixels;     // what the desktop draws
  };
  static constexpr std::array<Step, 13> kSteps{{{10, 10},
                                                {12, 12},
                                                {13, 13},
                                                {14, 14},
                                                {15, 15},
                                                {16, 16},
                                                {17, 17},
                                                {18, 18},
                                                {21, 21},
                                                {23, 23},
                                                {24, 24},
                                                {30, 30},
                                                {32, 32}}};

  // The pixel size of a design size. A step's own size gives that step; a size computed from a
  // step (scaled to a view's width, shrunk to fit) falls between its neighbours in proportion, so
  // the order holds for those too.
  static int pixels(double points);
  // The program's face at a design size; bold where the design says bold.
  static QFont font(double points, bool bold = false);
  // `face` (a painter's or a label's own) at a design size, bold or not.
  static QFont font(const QFont& face, double points, bool bold = false);
  // `font` at `factor` of its size (text shrunk to fit a width, or grown with a view).
  static QFont scaled(const QFont& font, double factor);
  // `font` at a computed pixel size (at least one pixel).
  static QFont withPixels(const QFont& font, int pixels);
};

}  // namespace ui
