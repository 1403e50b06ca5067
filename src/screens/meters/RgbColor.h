// The meters' model colours as Qt colours.
#pragma once

#include <QColor>

#include "screens/meters/VisualizerModel.h"

namespace meters {

inline QColor qcolor(Rgb c) { return QColor(c.r, c.g, c.b); }

}  // namespace meters
