/*
 * Puts the two meter models on screen and decides when they animate. Analysis reports arrive
 * through the notification centre, set the models and start a timer. The rate meter's timer merely
 * asks for repaints, and painting is what moves its ramp; the playing mark's timer moves its model
 * in fire() and stops once the bars are down. Hiding either view stops its timer, and it takes a
 * later report to start it again, or for the rate meter also a resume while it is shown.
 */
#include "screens/meters/RateMeterView.h"

#include <QFontMetricsF>
#include <QPainter>
#include <QRandomGenerator>
#include <algorithm>
#include <chrono>
#include <cmath>

#include "playback/control/MusicPlayManager.h"
#include "screens/meters/GaugePainter.h"
#include "screens/meters/RgbColor.h"
#include "screens/meters/VisualizerView.h"
#include "shell/FormFactor.h"
#include "ui/kit/Appearance.h"
#include "ui/stores/ImageStore.h"

namespace meters {

namespace {

// Null means the key is absent, which callers need to tell apart from a value of false or 0. The
// pointer reaches into the notification's own map, so use it only while the notification lives.
const platform::Value* valueOf(const platform::Notification& n, const char* key) {
  auto it = n.userInfo.find(key);
  return it == n.userInfo.end() ? nullptr : &it->second;
}

// The gauge's artwork pixels, the unit of the caption's spacing.
constexpr double kGaugePixelWidth = VisualizerView::kGaugePixelWidth;

}  // namespace

RateMeterCaption rateMeterCaption(const RateMeterModel& model, double viewWidth, double maxWidth,
                                  const std::string& deviceModel, const std::string& storageName) {
  RateMeterCaption c;
  const double s = viewWidth / kGaugePixelWidth;
  c.font = pcmBadgeFont(viewWidth);
  const QFontMetricsF metrics(c.font);
  c.mode = QString::fromStdString(model.modeText());
  const auto path = model.pathTexts(deviceModel, storageName);
  if (path.size() == 2) {
    c.from = QString::fromStdString(path[0]);
    c.to = QString::fromStdString(path[1]);
  }
  // With neither mode nor path the size stays unset, so callers test empty() before they draw.
  if (c.empty()) return c;
  const double h = std::max(1.0, metrics.height());
  const double height = std::ceil(h);
  const double modeWidth = c.mode.isEmpty() ? 0 : metrics.horizontalAdvance(c.mode);
  const double x = c.mode.isEmpty() ? 0 : modeWidth + 20 * s;
  c.modeRect = QRectF(0, 0, modeWidth, height);
  c.size = QSizeF(std::ceil(modeWidth), height);
  if (c.from.isEmpty()) return c;
  const double a = std::ceil(0.525 * height);
  double fromWidth = metrics.horizontalAdvance(c.from), toWidth = metrics.horizontalAdvance(c.to);
  // A name too long for the room gives up its end, the longer one first: drawn whole, it ran past
  // the caption's edge and the path's other end was cut off unseen.
  auto overBy = [&] { return x + fromWidth + 10 * s + a + 10 * s + toWidth - maxWidth; };
  // Two passes are enough for each name to be cut once. With 100 pixels left for both, names of
  // 120 and 40 are 60 over, so the first is cut to at most 60 and the loop ends. The width is
  // measured again after each cut because overBy reads it.
  for (int pass = 0; pass < 2 && overBy() > 0; ++pass) {
    const bool fromIsLonger = fromWidth >= toWidth;
    QString& text = fromIsLonger ? c.from : c.to;
    double& width = fromIsLonger ? fromWidth : toWidth;
    text = metrics.elidedText(text, Qt::ElideRight, std::max(0.0, width - overBy()));
    width = metrics.horizontalAdvance(text);
  }
  c.fromRect = QRectF(x, 0, fromWidth, height);
  const double x2 = x + fromWidth + 10 * s;
  // The triangle points right; its base is as tall as the arrow is long, centred a little below
  // the middle of the line.
  c.arrow << QPointF(x2 + a, 0.55 * h) << QPointF(x2, 0.55 * h - a / 2) << QPointF(x2, 0.55 * h + a / 2);
  c.toRect = QRectF(x2 + a + 10 * s, 0, toWidth, height);
  c.size = QSizeF(std::ceil(c.toRect.right()), height);
  return c;
}

RateMeterView::RateMeterView(bool wide, QWidget* parent) : QWidget(parent), model_(wide) {
  setObjectName(QStringLiteral("DSDVisualizerView"));
  timer_.setInterval(50);
  // The tick changes nothing in the model: paintEvent moves the ramp through frame().
  connect(&timer_, &QTimer::timeout, this, [this] { update(); });
  auto& center = platform::NotificationCenter::defaultCenter();
  analysisObserver_ = center.addObserver(MusicPlayManagerDidUpdateAnalyzeDataNotification, nullptr,
                                         [this](const platform::Notification& n) { analizeDataUpdateNotification(n); });
}

// Letting go does not show the view by itself; the next report with rate-meter data does.
void RateMeterView::setWithheld(bool withheld) {
  withheld_ = withheld;
  if (withheld) hide();
}

void RateMeterView::analizeDataUpdateNotification(const platform::Notification& n) {
  if (model_.unused() || withheld_) return;
  // While its controller opens a song, a report can only be the song before's (queued, or played
  // on until the switch): the meter stays clear until the new song reports.
  if (manager_ && n.object == manager_ && manager_->isProccessing()) return;
  const platform::Value* report = valueOf(n, MusicPlayManagerAnalyzeDSDDataUserInfoKey);
  // A spectrum report belongs to the visualiser: the rate meter goes.
  setVisible(report != nullptr);
  const platform::Value* dsd = valueOf(n, MusicPlayManagerPlayingDSDUserInfoKey);
  const platform::Value* dop = valueOf(n, MusicPlayManagerPlayingDoPUserInfoKey);
  // Both flags are needed, otherwise the former type stays. DSD with DoP gives 2, DSD without it 1
  // (captioned "PCM"), anything else 0.
  if (dsd && dop) model_.setDSDType(dsd->toBool() ? (dop->toBool() ? 2 : 1) : 0);
  const platform::Value* in = valueOf(n, MusicPlayManagerPlayingSamplingrateInfoKey);
  const platform::Value* out = valueOf(n, MusicPlayManagerPlayingOutputSamplingrateInfoKey);
  if (report && in && out) {
    if (!timer_.isActive()) timer_.start();
    model_.updateVisualizer(uint32_t(in->toInt()), uint32_t(out->toInt()));
  }
  // The mode, the rates and the gauge they choose show at once, not at the next frame.
  update();
}

// With the input rate back at 0, a change to playing does not restart the timer; the next full
// report does.
void RateMeterView::clear() {
  timer_.stop();
  model_.updateVisualizer(0, 0);
  update();
}

void RateMeterView::setPlayManager(MusicPlayManager* manager) {
  manager_ = manager;
  // The former registration is dropped before the null check, so passing null also ends the
  // listening. The view does not own the controller and calls into it later, so pass null here
  // before the controller goes away.
  playingObserver_ = {};
  if (!manager) return;
  playingObserver_ = platform::NotificationCenter::defaultCenter().addObserver(
      MusicPlayManagerDidChangePlayingNotification, manager,
      [this](const platform::Notification&) { musicPlayManagerDidChangePlaying(manager_->isPlaying()); });
}

void RateMeterView::setPathNames(const std::string& deviceModel, const std::string& storageName) {
  if (deviceModel == deviceModel_ && storageName == storageName_) return;
  deviceModel_ = deviceModel;
  storageName_ = storageName;
  update();
}

void RateMeterView::setGround(const QColor& ground) {
  ground_ = ground;
  update();
}

QRectF RateMeterView::captionRect() const {
  const double s = width() / kGaugePixelWidth;
  const bool wide = model_.columns() == 56;
  // The same inset as in caption(), which takes it off the width allowed; change both together or
  // a long path runs past the right edge.
  const double x = wide ? 9 : 8 * s;
  const RateMeterCaption c = caption();
  const double top = gaugeRect(QSizeF(size())).top();
  const double y = top - c.size.height() + (wide ? 0 : 2 * s);
  // Where the room above the gauge is too low, the caption is pushed down into it. A gauge top of
  // 10 and a caption 16 high give y = -6, raised to 0, so the caption ends at 16, inside the
  // gauge, and paintEvent picks its colour for the dark panel.
  return QRectF(QPointF(x, std::max(0.0, y)), c.size);
}

RateMeterCaption RateMeterView::caption() const {
  const double s = width() / kGaugePixelWidth;
  const double x = model_.columns() == 56 ? 9 : 8 * s;
  return rateMeterCaption(model_, width(), width() - x, deviceModel_, storageName_);
}

void RateMeterView::musicPlayManagerDidChangePlaying(bool playing) {
  // A resume needs a rate to animate, so nothing starts before the first report or after clear().
  if (!playing)
    timer_.stop();
  else if (model_.inputSamplingRate() >= 1 && !isHidden())  // hidden, the next report starts it
    timer_.start();
}

void RateMeterView::hideEvent(QHideEvent* event) {
  QWidget::hideEvent(event);
  // A hidden view is never painted, so its paint would not stop the timer.
  timer_.stop();
}

void RateMeterView::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  const QRectF gauge = gaugeRect(QSizeF(size()));
  paintRateGauge(painter, gauge, height(), model_);
  // The squares go over the gauge's panel, so the gauge is painted first. Each paint moves the
  // ramp one step, including repaints the timer did not ask for.
  for (const auto& square : model_.frame(width(), height()))
    painter.fillRect(QRectF(square.x, square.y, square.size, square.size), qcolor(square.color));
  const RateMeterCaption c = caption();
  if (!c.empty()) {
    const QRectF where = captionRect();
    // Above the gauge it stands on the view's ground; pressed into the gauge, on the gauge.
    const QColor color = captionColor(where.bottom() > gauge.top() + 0.5 ? ui::Appearance::darkPanel() : ground_);
    painter.save();
    painter.translate(where.topLeft());
    painter.setFont(c.font);
    painter.setPen(color);
    const int align = Qt::AlignLeft | Qt::AlignVCenter;
    painter.drawText(c.modeRect, align, c.mode);
    if (!c.from.isEmpty()) {
      painter.drawText(c.fromRect, align, c.from);
      painter.drawText(c.toRect, align, c.to);
      // Turned on for the arrow's slanted sides only; the squares are already drawn without it.
      painter.setRenderHint(QPainter::Antialiasing, true);
      painter.setPen(Qt::NoPen);
      painter.setBrush(color);
      painter.drawPolygon(c.arrow);
    }
    painter.restore();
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
  // A row out of sight ignores reports, so it keeps the cleared state hideEvent left until one
  // arrives while it is visible.
  if (!isVisible()) return;
  std::vector<uint32_t> numbers(16);
  for (auto& n : numbers) n = random_ ? random_() : QRandomGenerator::global()->bounded(0x7fffffffu);
  if (!timer_.isActive()) timer_.start();
  model_.updateVisualizer(numbers);
}

void SongWaveformView::fire() {
  using namespace std::chrono;
  const double t = clock_ ? clock_() : duration<double>(steady_clock::now().time_since_epoch()).count();
  // The first tick has no earlier time and counts as 0 seconds. The stored time outlives a stopped
  // timer, so the next tick after a rest covers the whole pause; advance() lets the old bars fall
  // by it before it takes the new peaks.
  const double elapsed = prevDrawTime_ < 0 ? 0 : t - prevDrawTime_;
  prevDrawTime_ = t;
  if (!model_.advance(elapsed)) timer_.stop();
  // Also after the timer stops, so that the last picture shows the bars at rest.
  update();
}

void SongWaveformView::hideEvent(QHideEvent* event) {
  QWidget::hideEvent(event);
  timer_.stop();
  model_.clear();
  update();
}

SongWaveformView::Layout SongWaveformView::layout(QSizeF size, bool wide) {
  Layout l;
  const double w = size.width(), s = w / kGaugePixelSize.width();
  // The gauge fills the width and keeps its artwork's proportions: a view 60 wide has s = 0.5 and
  // a gauge 70 high, and in the narrow layout the first bar starts at 5.5 with slots of (60 -
  // 11.5) / 4 = 12.125.
  l.gaugeHeight = w * kGaugePixelSize.height() / kGaugePixelSize.width();
  l.gauge = QRectF(0, (size.height() - l.gaugeHeight) / 2, w, l.gaugeHeight);
  // The wide layout keeps more room at the gauge's edges.
  l.slot = (w - (wide ? 39 : 23) * s) / SongWaveformModel::kBands;
  l.firstX = (wide ? 21 : 11) * s;
  return l;
}

void SongWaveformView::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  const Layout l = layout(QSizeF(size()), shell::isPad());
  const QRect gauge = l.gauge.toAlignedRect();
  painter.drawPixmap(gauge, ui::ImageStore::named(QStringLiteral("bg"), gauge.size(), devicePixelRatioF()));
  // Bars stand on the gauge's middle, measured from the view's top.
  const double half = l.gaugeHeight / 2, slot = l.slot;
  for (int i = 0; i < SongWaveformModel::kBands; ++i) {
    const double x = l.firstX + i * slot;
    const double h = half * VisualizerModel::levelFraction(model_.value(i));
    // A bar under the floor or less than a pixel high becomes a one-pixel rest line, so each band
    // stays visible.
    if (model_.value(i) >= VisualizerModel::kFloorDb && h >= 1)
      painter.fillRect(QRectF(x, half - h, slot / 2, h), SongWaveformView::kBarColor);
    else
      painter.fillRect(QRectF(x, half - 1, slot / 2, 1), SongWaveformView::kBarColor);
  }
}

}  // namespace meters
