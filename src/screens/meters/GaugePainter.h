// The meters' gauges, drawn by code: the scale the spectrum's bars and the rate meter's squares
// stand on. Each gauge has a name the models choose by the rates they show: "gage" and
// "gage_768" carry the spectrum's frequencies at the bands they fall in (the normal and the
// high-rate bands), "gage_network", "gage_dsd" and "gage_dsd_11_2" the rate meter's rates at the
// last column each lights (PCM, DoP up to 5.6 MHz, DoP beyond).
#pragma once

#include <QColor>
#include <QRectF>
#include <QString>
#include <vector>

class QPainter;

namespace meters {

class RateMeterModel;
class VisualizerModel;

// One mark of a scale: the band (spectrum) or column (rate meter) it stands at, and its label.
struct GaugeMark {
  int index = 0;
  QString label;
  friend bool operator==(const GaugeMark&, const GaugeMark&) = default;
};

// The marks of the gauge the model's rates choose.
std::vector<GaugeMark> spectrumGaugeMarks(const VisualizerModel& model);
std::vector<GaugeMark> rateGaugeMarks(const RateMeterModel& model);

// The spectrum's gauge over `gauge` (the view's coordinates): the dark panel, the bars' level
// lines, and the frequency marks along the centre strip (labelled where the strip has room for
// a legible line), at 20 % opacity when the view is unused.
void paintSpectrumGauge(QPainter& painter, const QRectF& gauge, const VisualizerModel& model);
// The rate meter's gauge over `gauge` in a view `viewHeight` high: the dark panel and the rate
// scale above the input rows and below the output rows.
void paintRateGauge(QPainter& painter, const QRectF& gauge, double viewHeight, const RateMeterModel& model);

// The colour of a meter's caption or badge on `ground`: black on a light one, the meters' grey
// on a dark one (black would vanish there).
QColor captionColor(const QColor& ground);

}  // namespace meters
