#include "screens/meters/VisualizerView.h"

#include <QPainter>
#include <QPainterPath>
#include <chrono>
#include <cstring>

#include "playback/control/MusicPlayManager.h"
#include "screens/meters/RgbColor.h"
#include "ui/kit/Appearance.h"

namespace meters {

namespace {

std::vector<float> floatsOf(const platform::Value& value) {
  std::vector<float> floats;
  if (!value.isData()) return floats;
  const platform::Data& bytes = value.dataValue();
  floats.resize(bytes.size() / sizeof(float));
  if (!floats.empty()) std::memcpy(floats.data(), bytes.data(), floats.size() * sizeof(float));
  return floats;
}

}  // namespace

void paintVisualizer(QPainter& painter, const QRectF& rect, const VisualizerModel& model) {
  double top = 0;
  const auto bars = model.layout(rect.width(), rect.height(), VisualizerView::kGaugePixelWidth,
                                 VisualizerView::kGaugePixelHeight, &top);
  const double g = rect.width() * VisualizerView::kGaugePixelHeight / VisualizerView::kGaugePixelWidth;
  // The gauge: a dark panel with the centre line between the two spectra.
  painter.save();
  painter.translate(rect.topLeft());
  painter.setOpacity(model.unused() ? 0.2 : 1.0);
  QPainterPath panel;
  panel.addRoundedRect(QRectF(0, top, rect.width(), g), 6, 6);
  painter.fillPath(panel, ui::Appearance::darkPanel());
  painter.setPen(ui::Appearance::separatorOnDark());
  painter.drawLine(QPointF(8, top + g / 2), QPointF(rect.width() - 8, top + g / 2));
  painter.setOpacity(1.0);
  if (!model.unused()) {
    for (const auto& bar : bars) {
      painter.fillRect(QRectF(bar.input.x, bar.input.y, bar.input.width, bar.input.height), qcolor(bar.inputColor));
      painter.fillRect(QRectF(bar.output.x, bar.output.y, bar.output.width, bar.output.height), qcolor(bar.outputColor));
    }
  }
  painter.restore();
}

VisualizerView::VisualizerView(bool wide, QWidget* parent) : QWidget(parent), model_(wide) {
  setObjectName(QStringLiteral("VisualizerView"));
  timer_.setInterval(kFrameMs);
  connect(&timer_, &QTimer::timeout, this, &VisualizerView::fire);
  // Observed for the view's life: a report without a spectrum hides the view, and the next one
  // with a spectrum shows it again.
  observer_ = platform::NotificationCenter::defaultCenter().addObserver(
      MusicPlayManagerDidUpdateAnalyzeDataNotification, nullptr,
      [this](const platform::Notification& n) { analizeDataUpdateNotification(n); });
}

double VisualizerView::now() const {
  if (clock_) return clock_();
  using namespace std::chrono;
  return duration<double>(steady_clock::now().time_since_epoch()).count();
}

void VisualizerView::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  prevDrawTime_ = -1;
}

void VisualizerView::hideEvent(QHideEvent* event) {
  QWidget::hideEvent(event);
  stopTimer();
}

void VisualizerView::setWithheld(bool withheld) {
  withheld_ = withheld;
  if (withheld) hide();
}

void VisualizerView::analizeDataUpdateNotification(const platform::Notification& notification) {
  if (model_.unused() || withheld_) return;
  auto find = [&](const char* key) -> const platform::Value* {
    auto it = notification.userInfo.find(key);
    return it == notification.userInfo.end() ? nullptr : &it->second;
  };
  const platform::Value* input = find(MusicPlayManagerAnalyzeDataUserInfoKey);
  const platform::Value* output = find(MusicPlayManagerAnalyzeOutputDataUserInfoKey);
  // A report without a spectrum (DSD sent as it is) hides the bars.
  setVisible(input != nullptr);
  if (!input || !output) return;
  auto rateOf = [&](const char* key) {
    const platform::Value* v = find(key);
    return v ? uint32_t(v->toInt()) : 0u;
  };
  const auto in = floatsOf(*input), out = floatsOf(*output);
  if (!timer_.isActive() && isVisible()) timer_.start();
  model_.updateVisualizer(in, rateOf(MusicPlayManagerPlayingSamplingrateInfoKey), out,
                          rateOf(MusicPlayManagerPlayingOutputSamplingrateInfoKey));
}

void VisualizerView::fire() {
  const double t = now();
  const double elapsed = prevDrawTime_ < 0 ? VisualizerModel::kFallSeconds : t - prevDrawTime_;
  prevDrawTime_ = t;
  const bool moving = model_.advance(elapsed);
  update();
  // Nothing shows: the timer rests until the next analysis update.
  if (!moving) timer_.stop();
}

void VisualizerView::stopTimer() { timer_.stop(); }

void VisualizerView::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing, false);
  paintVisualizer(painter, QRectF(rect()), model_);
}

}  // namespace meters
