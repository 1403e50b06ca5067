/*
 * Converts point sizes to whole pixels through the kSteps table and builds fonts from the result.
 * The binary search needs the steps sorted by ascending points.
 */
#include "ui/stores/TypeScale.h"

#include <algorithm>
#include <cmath>

#include "ui/stores/Fonts.h"

namespace ui {

int TypeScale::pixels(double points) {
  // Written as a negation so that NaN also ends here.
  if (!(points > 0)) return 1;
  const auto& steps = kSteps;
  const auto above = std::lower_bound(steps.begin(), steps.end(), points,
                                      [](const Step& step, double p) { return step.points < p; });
  double result = 0;
  if (above == steps.end())
    result = points * steps.back().pixels / steps.back().points;
  else if (above->points == points || above == steps.begin())
    result = points * above->pixels / above->points;
  else {
    // With steps of 10 points at 12 pixels and 20 at 18, 15 points give t = 0.5 and so 15 pixels.
    const Step& below = *(above - 1);
    const double t = (points - below.points) / (above->points - below.points);
    result = below.pixels + t * (above->pixels - below.pixels);
  }
  return std::max(1, int(std::lround(result)));
}

QFont TypeScale::font(double points, bool bold) { return Fonts::system(pixels(points), bold); }

QFont TypeScale::font(const QFont& face, double points, bool bold) {
  QFont font = face;
  font.setPixelSize(pixels(points));
  font.setBold(bold);
  return font;
}

QFont TypeScale::scaled(const QFont& font, double factor) {
  QFont sized = font;
  // pixelSize() is -1 for a font sized in points, so each font is scaled in its own unit. Pixels
  // are cut, not rounded: 13 times 1.5 gives 19.
  if (font.pixelSize() > 0)
    sized.setPixelSize(std::max(1, int(font.pixelSize() * factor)));
  else
    sized.setPointSizeF(std::max(1.0, font.pointSizeF() * factor));
  return sized;
}

QFont TypeScale::withPixels(const QFont& font, int pixels) {
  QFont sized = font;
  sized.setPixelSize(std::max(1, pixels));
  return sized;
}

}  // namespace ui
