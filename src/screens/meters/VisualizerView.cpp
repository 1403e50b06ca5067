#include "screens/meters/VisualizerView.h"

#include <QFont>
#include <QFontMetricsF>
#include <QPainter>
#include <QPainterPath>
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstring>

#include "playback/control/MusicPlayManager.h"
#include "screens/meters/GaugePainter.h"
#include "screens/meters/RateMeterModel.h"
#include "screens/meters/RgbColor.h"
#include "ui/kit/Appearance.h"
#include "ui/stores/TypeScale.h"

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

constexpr const char* kPCMBadgeText = "PCM";
// The badge's size follows the gauge's width. A desktop window narrows the gauge below any phone
// screen the scale was made for: under 9 px the letters no longer read, and a narrow gauge's
// scale reaches 0, which is no font size at all.
constexpr int kPCMBadgeMinimumPixels = 9;

}  // namespace

QFont pcmBadgeFont(double viewWidth) {
  return ui::TypeScale::font(QFont(), std::max(kPCMBadgeMinimumPixels, int(std::floor(21 * viewWidth / VisualizerView::kGaugePixelWidth))));
}

QRectF gaugeRect(const QSizeF& size) {
  const double g = size.width() * VisualizerView::kGaugePixelHeight / VisualizerView::kGaugePixelWidth;
  return QRectF(0, (size.height() - g) / 2, size.width(), g);
}

QRect meterRect(const QRect& room) {
  auto badgeHeight = [](int width) { return int(std::ceil(QFontMetricsF(pcmBadgeFont(width)).height())); };
  auto gaugeHeight = [](int width) {
    return int(std::ceil(width * VisualizerView::kGaugePixelHeight / VisualizerView::kGaugePixelWidth));
  };
  int width = std::min(room.width(), int(room.height() * VisualizerView::kGaugePixelWidth / VisualizerView::kGaugePixelHeight));
  // The badge's font shrinks with the gauge (down to its least size): a few narrower tries at most.
  while (width > 0 && gaugeHeight(width) + 2 * badgeHeight(width) > room.height())
    width = std::min(width - 1, int((room.height() - 2 * badgeHeight(width)) * VisualizerView::kGaugePixelWidth /
                                    VisualizerView::kGaugePixelHeight));
  width = std::max(0, width);
  return QRect(room.x() + (room.width() - width) / 2, room.y(), width, room.height());
}

QRectF pcmBadgeRect(const QSizeF& size, bool wide) {
  const double s = size.width() / VisualizerView::kGaugePixelWidth;
  const double top = gaugeRect(size).top();
  const QFontMetricsF metrics(pcmBadgeFont(size.width()));
  const QSizeF badge(std::ceil(metrics.horizontalAdvance(QString::fromLatin1(kPCMBadgeText))), std::ceil(metrics.height()));
  const double x = wide ? 9 : 8 * s;
  const double y = top - badge.height() + (wide ? 0 : 2 * s);
  return QRectF(QPointF(x, std::max(0.0, y)), badge);
}

void paintVisualizer(QPainter& painter, const QRectF& rect, const VisualizerModel& model, bool pcmBadge,
                     const QColor& ground) {
  double top = 0;
  const auto bars = model.layout(rect.width(), rect.height(), VisualizerView::kGaugePixelWidth,
                                 VisualizerView::kGaugePixelHeight, &top);
  const double g = rect.width() * VisualizerView::kGaugePixelHeight / VisualizerView::kGaugePixelWidth;
  painter.save();
  painter.translate(rect.topLeft());
  paintSpectrumGauge(painter, QRectF(0, top, rect.width(), g), model);
  if (!model.unused()) {
    for (const auto& bar : bars) {
      painter.fillRect(QRectF(bar.input.x, bar.input.y, bar.input.width, bar.input.height), qcolor(bar.inputColor));
      painter.fillRect(QRectF(bar.output.x, bar.output.y, bar.output.width, bar.output.height), qcolor(bar.outputColor));
    }
    if (pcmBadge) {
      const QRectF badge = pcmBadgeRect(rect.size(), model.wide());
      // Inside the gauge it sits over the lowest bands' bars: on the gauge's own colour.
      if (badge.bottom() > top) painter.fillRect(badge.adjusted(-2, 0, 2, 0), ui::Appearance::darkPanel());
      // Read on what it stands on: the view's ground above the gauge, the gauge inside it.
      painter.setFont(pcmBadgeFont(rect.width()));
      painter.setPen(captionColor(badge.bottom() > top ? ui::Appearance::darkPanel() : ground));
      painter.drawText(badge, Qt::AlignLeft | Qt::AlignVCenter, QString::fromLatin1(kPCMBadgeText));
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

void VisualizerView::stopTimer() {
  // Bars left standing would show frozen when the view shows again while nothing plays.
  timer_.stop();
  model_.clearLevels();
  update();
}

void VisualizerView::clear() {
  timer_.stop();
  model_.clearLevels();
  update();
}

void VisualizerView::setPlayManager(MusicPlayManager* manager) {
  manager_ = manager;
  playingObserver_ = {};
  if (!manager) return;
  // No report comes once the sound stops, and the redraws rest as soon as no band shows both
  // bars: what stood then would stay, a picture of sound that no longer plays.
  playingObserver_ = platform::NotificationCenter::defaultCenter().addObserver(
      MusicPlayManagerDidChangePlayingNotification, manager, [this](const platform::Notification&) {
        if (manager_ && !manager_->isPlaying()) clear();
      });
}

bool VisualizerView::showsPCMBadge() const {
  // Output mode 0 with DSD playing: the engine converts it to PCM.
  return manager_ && !model_.unused() && manager_->DSDPlaying() && manager_->currentOutputMode() == 0;
}

void VisualizerView::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing, false);
  paintVisualizer(painter, QRectF(rect()), model_, showsPCMBadge(), ground_);
}

}  // namespace meters
