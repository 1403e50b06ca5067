#include "screens/meters/GaugePainter.h"

#include <QFont>
#include <QFontMetricsF>
#include <QPainter>
#include <QPainterPath>
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <span>
#include <string_view>

#include "screens/meters/RateMeterModel.h"
#include "screens/meters/RgbColor.h"
#include "screens/meters/VisualizerModel.h"
#include "screens/meters/VisualizerView.h"
#include "ui/kit/Appearance.h"
#include "ui/stores/TypeScale.h"

namespace meters {

namespace {

constexpr double kGaugePixelWidth = VisualizerView::kGaugePixelWidth;
constexpr double kGaugePixelHeight = VisualizerView::kGaugePixelHeight;
// Below this a label cannot be read: the marks go unlabelled.
constexpr double kLeastLabelPixels = 7;
constexpr double kLabelSpacing = 4;

// "100", "1k", "22.05k", "2.8M": a rate or frequency in at most two decimals (one for MHz, cut,
// not rounded, as rates are named: 11.2896 MHz is "11.2M").
QString shortRate(uint32_t hz) {
  if (hz >= 1000000) return QString::number(std::floor(hz / 100000.0) / 10.0, 'f', 1).remove(QStringLiteral(".0")) + u'M';
  if (hz < 1000) return QString::number(hz);
  QString text = QString::number(hz / 1000.0, 'f', 2);
  while (text.endsWith(u'0')) text.chop(1);
  if (text.endsWith(u'.')) text.chop(1);
  return text + u'k';
}

QColor scaleColor() { return qcolor(RateMeterModel::kNoBarColor); }

void fillPanel(QPainter& painter, const QRectF& gauge) {
  QPainterPath panel;
  panel.addRoundedRect(gauge, 6, 6);
  painter.fillPath(panel, ui::Appearance::darkPanel());
}

// Labels centred on their marks' x (or starting just right of it, `beside`, and ending before
// the next mark's tick), in order; one that would touch the one before it, or leave
// [left, right], is left out (its tick stays).
template <typename Draw>
void placeLabels(const std::vector<std::pair<double, QString>>& labels, const QFontMetricsF& metrics, double left,
                 double right, bool beside, Draw draw) {
  double taken = -1e9;
  for (size_t i = 0; i < labels.size(); ++i) {
    const auto& [x, text] = labels[i];
    const double w = metrics.horizontalAdvance(text);
    const double from = beside ? x + 2 : std::clamp(x - w / 2, left, right - w);
    const double end = beside && i + 1 < labels.size() ? labels[i + 1].first - 2 : right;
    if (from < taken + kLabelSpacing || from < left || from + w > end + 0.01) continue;
    draw(from, w, text);
    taken = from + w;
  }
}

}  // namespace

std::vector<GaugeMark> spectrumGaugeMarks(const VisualizerModel& model) {
  static constexpr uint32_t kNormal[] = {100, 1000, 10000, 20000, 48000, 96000, 176400};
  static constexpr uint32_t kHigh[] = {200, 2000, 20000, 48000, 96000, 192000, 352800};
  const bool high = std::string_view(model.gaugeImageName()) == "gage_768";
  std::vector<GaugeMark> marks;
  for (uint32_t hz : high ? std::span<const uint32_t>(kHigh) : std::span<const uint32_t>(kNormal))
    marks.push_back({int(BandTable::bandAtIndex(model.edges(), float(hz))), shortRate(hz)});
  return marks;
}

std::vector<GaugeMark> rateGaugeMarks(const RateMeterModel& model) {
  const std::string_view name = model.gaugeImageName();
  std::vector<uint32_t> rates;
  if (name == "gage_dsd")
    rates = {2822400, 5644800};
  else if (name == "gage_dsd_11_2")
    rates = {2822400, 11289600};
  else if (model.columns() == 28 && model.useHighBandTable())
    rates = {22050, 48000, 176400, 352800, 768000};
  else
    rates = {8000, 22050, 44100, 96000, 192000, 352800};
  std::vector<GaugeMark> marks;
  for (uint32_t hz : rates)
    if (const uint32_t lit = model.getGridNum(hz); lit > 0) marks.push_back({int(lit) - 1, shortRate(hz)});
  return marks;
}

void paintSpectrumGauge(QPainter& painter, const QRectF& gauge, const VisualizerModel& model) {
  painter.save();
  painter.setOpacity(model.unused() ? 0.2 : 1.0);
  fillPanel(painter, gauge);
  const double width = gauge.width(), g = gauge.height(), top = gauge.top();
  const auto bars = model.layout(width, g, kGaugePixelWidth, kGaugePixelHeight);
  if (bars.empty()) {
    painter.restore();
    return;
  }
  const double c = g / kGaugePixelHeight;
  const double half = g / 2, gap = 11 * c, margin = model.wide() ? 0 : 3 * c;
  const double m = half - gap - margin;
  // The bars' x are the gauge's own.
  auto barX = [&](size_t band) { return gauge.left() + bars[band].input.x; };
  const double left = barX(0), right = barX(bars.size() - 1) + bars.back().input.width;

  // The level lines every quarter of a bar (−105, −80 and −55 dB), above and below; the full
  // bar is the gauge's edge.
  painter.setPen(QPen(ui::Appearance::separatorOnDark(), 1));
  for (double f : {0.25, 0.5, 0.75}) {
    const double up = std::round(top + margin + m - m * f) + 0.5, down = std::round(top + half + gap + m * f) - 0.5;
    painter.drawLine(QPointF(left, up), QPointF(right, up));
    painter.drawLine(QPointF(left, down), QPointF(right, down));
  }

  // The frequencies along the centre strip between the two spectra, at their bands' left edges,
  // each label just right of its tick.
  const auto marks = spectrumGaugeMarks(model);
  const QFont font = ui::TypeScale::font(QFont(), std::floor(2 * gap - 2));
  const bool labelled = font.pixelSize() >= kLeastLabelPixels;
  const double centre = top + half;
  painter.setPen(QPen(scaleColor(), 1));
  for (const GaugeMark& mark : marks) {
    const double x = std::round(barX(size_t(mark.index))) + 0.5;
    painter.drawLine(QPointF(x, centre - gap), QPointF(x, centre + gap));
  }
  if (labelled) {
    painter.setFont(font);
    const QFontMetricsF metrics(font);
    std::vector<std::pair<double, QString>> labels;
    for (const GaugeMark& mark : marks) labels.emplace_back(barX(size_t(mark.index)), mark.label);
    placeLabels(labels, metrics, gauge.left() + 2, gauge.right() - 2, true, [&](double x, double w, const QString& text) {
      painter.drawText(QRectF(x, centre - gap, w, 2 * gap), Qt::AlignCenter, text);
    });
  } else {
    painter.setPen(ui::Appearance::separatorOnDark());
    painter.drawLine(QPointF(left, centre), QPointF(right, centre));
  }
  painter.restore();
}

void paintRateGauge(QPainter& painter, const QRectF& gauge, double viewHeight, const RateMeterModel& model) {
  painter.save();
  fillPanel(painter, gauge);
  const RateMeterModel::Grid grid = model.grid(gauge.width(), viewHeight);
  const double u = grid.u;
  const double left = grid.columnX(0), right = grid.columnX(model.columns() - 1) + grid.size;
  // A scale line a little off each block of rows, ticks at the marked columns, the rates beyond.
  const double above = std::round(grid.inputTop - 3 * u) - 0.5, below = std::round(grid.outputBottom + 3 * u) + 0.5;
  const double tick = std::max(2.0, 2 * u);
  painter.setPen(QPen(ui::Appearance::separatorOnDark(), 1));
  painter.drawLine(QPointF(left, above), QPointF(right, above));
  painter.drawLine(QPointF(left, below), QPointF(right, below));
  const auto marks = rateGaugeMarks(model);
  painter.setPen(QPen(scaleColor(), 1));
  std::vector<std::pair<double, QString>> labels;
  for (const GaugeMark& mark : marks) {
    const double x = std::round(grid.columnX(uint32_t(mark.index)) + grid.size / 2) + 0.5;
    painter.drawLine(QPointF(x, above - tick), QPointF(x, above));
    painter.drawLine(QPointF(x, below), QPointF(x, below + tick));
    labels.emplace_back(x, mark.label);
  }
  const QFont font = ui::TypeScale::font(QFont(), std::clamp(int(std::floor(7 * u)), 8, 13));
  const QFontMetricsF metrics(font);
  // Only where the gauge holds the line between the scale and its edge.
  const double room = std::min(above - tick - 1 - gauge.top(), gauge.bottom() - (below + tick + 1));
  if (room >= metrics.height()) {
    painter.setFont(font);
    placeLabels(labels, metrics, gauge.left() + 2, gauge.right() - 2, false, [&](double x, double w, const QString& text) {
      painter.drawText(QRectF(x, above - tick - 1 - metrics.height(), w, metrics.height()), Qt::AlignCenter, text);
      painter.drawText(QRectF(x, below + tick + 1, w, metrics.height()), Qt::AlignCenter, text);
    });
  }
  painter.restore();
}

QColor captionColor(const QColor& ground) {
  if (ground.isValid() && ground.lightnessF() > 0.5) return Qt::black;
  return qcolor(RateMeterModel::kNoBarColor);
}

}  // namespace meters
