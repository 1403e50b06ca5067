#include "screens/meters/RateMeterView.h"

#include <QPainter>
#include <QRandomGenerator>
#include <chrono>

#include "playback/control/MusicPlayManager.h"
#include "screens/meters/RgbColor.h"
#include "ui/kit/Appearance.h"

namespace meters {

namespace {

const platform::Value* valueOf(const platform::Notification& n, const char* key) {
  auto it = n.userInfo.find(key);
  return it == n.userInfo.end() ? nullptr : &it->second;
}

}  // namespace

RateMeterView::RateMeterView(bool wide, QWidget* parent) : QWidget(parent), model_(wide) {
  setObjectName(QStringLiteral("DSDVisualizerView"));
  timer_.setInterval(50);
  connect(&timer_, &QTimer::timeout, this, [this] { update(); });
  auto& center = platform::NotificationCenter::defaultCenter();
  analysisObserver_ = center.addObserver(MusicPlayManagerDidUpdateAnalyzeDataNotification, nullptr,
                                         [this](const platform::Notification& n) { analizeDataUpdateNotification(n); });
}

void RateMeterView::setWithheld(bool withheld) {
  withheld_ = withheld;
  if (withheld) hide();
}

void RateMeterView::analizeDataUpdateNotification(const platform::Notification& n) {
  if (model_.unused() || withheld_) return;
  const platform::Value* report = valueOf(n, MusicPlayManagerAnalyzeDSDDataUserInfoKey);
  // A spectrum report belongs to the visualiser: the rate meter goes.
  setVisible(report != nullptr);
  const platform::Value* dsd = valueOf(n, MusicPlayManagerPlayingDSDUserInfoKey);
  const platform::Value* dop = valueOf(n, MusicPlayManagerPlayingDoPUserInfoKey);
  if (dsd && dop) model_.setDSDType(dsd->toBool() ? (dop->toBool() ? 2 : 1) : 0);
  const platform::Value* in = valueOf(n, MusicPlayManagerPlayingSamplingrateInfoKey);
  const platform::Value* out = valueOf(n, MusicPlayManagerPlayingOutputSamplingrateInfoKey);
  if (report && in && out) {
    if (!timer_.isActive()) timer_.start();
    model_.updateVisualizer(uint32_t(in->toInt()), uint32_t(out->toInt()));
  }
}

void RateMeterView::musicPlayManagerDidChangePlaying(bool playing) {
  if (!playing)
    timer_.stop();
  else if (model_.inputSamplingRate() >= 1)
    timer_.start();
}

void RateMeterView::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  const double g = width() * 300.0 / 750.0;
  painter.fillRect(QRectF(0, (height() - g) / 2, width(), g), ui::Appearance::darkPanel());
  for (const auto& square : model_.frame(width(), height()))
    painter.fillRect(QRectF(square.x, square.y, square.size, square.size), qcolor(square.color));
  const QString caption = QString::fromStdString(model_.modeText());
  if (!caption.isEmpty()) {
    painter.setPen(qcolor(RateMeterModel::kNoBarColor));
    painter.drawText(QPointF(8, (height() - g) / 2 - 2), caption);
  }
  if (isHidden()) timer_.stop();
}

SongWaveformView::SongWaveformView(QWidget* parent) : QWidget(parent) {
  setObjectName(QStringLiteral("oWavefromView"));
  timer_.setInterval(100);
  connect(&timer_, &QTimer::timeout, this, &SongWaveformView::fire);
  observer_ = platform::NotificationCenter::defaultCenter().addObserver(
      MusicPlayManagerDidUpdateAnalyzeDataNotification, nullptr,
      [this](const platform::Notification&) { analizeDataUpdateNotification(); });
}

void SongWaveformView::analizeDataUpdateNotification() {
  if (!isVisible()) return;
  std::vector<uint32_t> numbers(16);
  for (auto& n : numbers) n = random_ ? random_() : QRandomGenerator::global()->bounded(0x7fffffffu);
  if (!timer_.isActive()) timer_.start();
  model_.updateVisualizer(numbers);
}

void SongWaveformView::fire() {
  using namespace std::chrono;
  const double t = clock_ ? clock_() : duration<double>(steady_clock::now().time_since_epoch()).count();
  const double elapsed = prevDrawTime_ < 0 ? 0 : t - prevDrawTime_;
  prevDrawTime_ = t;
  if (!model_.advance(elapsed)) timer_.stop();
  update();
}

void SongWaveformView::hideEvent(QHideEvent* event) {
  QWidget::hideEvent(event);
  timer_.stop();
}

void SongWaveformView::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  const double w = width(), half = height() / 2.0;
  const double slot = (w - 23 * w / 120.0) / SongWaveformModel::kBands;
  for (int i = 0; i < SongWaveformModel::kBands; ++i) {
    const double x = 11 * w / 120.0 + i * slot;
    const double h = half * VisualizerModel::levelFraction(model_.value(i));
    if (model_.value(i) >= VisualizerModel::kFloorDb && h >= 1)
      painter.fillRect(QRectF(x, half - h, slot / 2, h), ui::Appearance::accent());
    else
      painter.fillRect(QRectF(x, half - 1, slot / 2, 1), ui::Appearance::accent());
  }
}

}  // namespace meters
