/*
 * Covers the screen with a dark ground, the alarm time and the off timer's countdown until the
 * user slides or presses Escape, the off timer ends with no alarm left, or the alarm pauses. The
 * constructor builds the widgets from the manager's records, willAppear starts the observers and
 * repeating checks, didAppear fades the view in, and willDisappear stops what willAppear started.
 * Each way out tells the delegate first that unlocking will happen and then that it did. The slide
 * offset and the ground's opacity are the state that touches, animations, layout and painting
 * share.
 */
#include "extras/ui/alarm/AlarmViewController.h"

#include <QGraphicsOpacityEffect>
#include <QKeyEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QUuid>
#include <QVBoxLayout>

#include "extras/alarm/AlarmManager.h"
#include "platform/UserNotificationCenter.h"
#include "shell/FormFactor.h"
#include "ui/kit/Anim.h"
#include "ui/stores/Strings.h"
#include "ui/stores/TypeScale.h"

namespace alarmui {
namespace {

const QColor kGround(12, 16, 28);
const QColor kLight(236, 240, 247);
const QColor kDim(150, 160, 178);

QLabel* makeLabel(QWidget* parent, const char* name, const QColor& colour) {
  auto* label = new QLabel(parent);
  label->setObjectName(QString::fromLatin1(name));
  label->setTextFormat(Qt::PlainText);
  label->setAlignment(Qt::AlignCenter);
  // Over the application's style sheet, which colours labels for light grounds.
  label->setStyleSheet(QStringLiteral("color: %1; background: transparent;").arg(colour.name()));
  // Presses pass through the label, so a drag can begin on top of it.
  label->setAttribute(Qt::WA_TransparentForMouseEvents);
  return label;
}

}  // namespace

// The countdown and the zone check have separate timers, so stopping the off timer leaves the zone
// check running.
AlarmViewController::AlarmViewController(AlarmManager& manager, ui::Scheduler* scheduler, QWidget* parent)
    : ui::Screen(parent), manager_(manager), scheduler_(scheduler), countdown_(scheduler), zoneCheck_(scheduler) {
  setObjectName(QStringLiteral("AlarmViewController"));
  setFocusPolicy(Qt::StrongFocus);
  setAttribute(Qt::WA_OpaquePaintEvent, false);
  // Only the dark ground is drawn: as it fades, the screen it covers shows through.
  setAutoFillBackground(false);

  contents_ = new QWidget(this);
  contents_->setObjectName(QStringLiteral("oContentsView"));
  // This covers the children too: every press on the contents reaches this view, which does the
  // drag handling.
  contents_->setAttribute(Qt::WA_TransparentForMouseEvents);
  // The effect fades the contents only. The ground is painted by this view outside the effect, so
  // paintEvent multiplies in the same opacity by hand.
  fade_ = new QGraphicsOpacityEffect(contents_);
  fade_->setOpacity(1);
  contents_->setGraphicsEffect(fade_);
  // Both time blocks and the slide bar sit in this one widget, so moving it slides them together.
  slider_ = new QWidget(contents_);
  slider_->setObjectName(QStringLiteral("oSubContentsView"));

  alarmView_ = new QWidget(slider_);
  alarmView_->setObjectName(QStringLiteral("oAlarmView"));
  alarmCaption_ = makeLabel(alarmView_, "oAlarmCaptionLbl", kDim);
  alarmCaption_->setText(ui::Strings::ids("IDS_LBL_EDITALARM_TITLE"));
  alarmTimeLbl_ = makeLabel(alarmView_, "oAlarmTimeLbl", kLight);

  offTimerView_ = new QWidget(slider_);
  offTimerView_->setObjectName(QStringLiteral("oOffTimerView"));
  offTimerCaption_ = makeLabel(offTimerView_, "oOffTimerCaptionLbl", kDim);
  offTimerCaption_->setText(ui::Strings::ids("IDS_LBL_EDITTIMER_TITLE"));
  offTimerTimeLbl_ = makeLabel(offTimerView_, "oOffTimerTimeLbl", kLight);

  slideLockView_ = new QWidget(slider_);
  slideLockView_->setObjectName(QStringLiteral("oSlideLockView"));
  slideLockView_->setStyleSheet(QStringLiteral("#oSlideLockView { background: rgba(255,255,255,28); border-radius: 12px; }"));
  slideLockLbl_ = makeLabel(slideLockView_, "oSlideLockLbl", kLight);
  slideLockLbl_->setText(ui::Strings::ids("IDS_LBL_ALARM_SLIDE_TO_STOP"));

  // Which blocks show follows the manager's records at load.
  alarmShown_ = manager_.alarmItemData() && manager_.alarmItemData()->enabled();
  offTimerShown_ = manager_.offTimerItemData() && manager_.offTimerItemData()->enabled();
  // layoutSubviews uses these same flags to choose between the one-block and two-block layout,
  // while willAppear and didAppear read the records afresh.
  alarmView_->setVisible(alarmShown_);
  offTimerView_->setVisible(offTimerShown_);
  updateAlarm();
  updateOffTimer();
}

AlarmViewController::~AlarmViewController() {
  // Observers and animation callbacks capture this, so both must end before the object goes.
  observers_.clear();
  ui::Anim::stopAll(this);
}

void AlarmViewController::updateAlarm() {
  // Without an alarm date the label keeps its text. The hour is worked out in the clock's current
  // zone, so the same date can read differently after a zone change.
  if (!manager_.alarmDate()) return;
  const auto [hour, minute] = hourMinuteOf(*manager_.alarmDate(), manager_.clock().timeZoneId());
  alarmTimeLbl_->setText(alarmTimeText(hour, minute));
}

void AlarmViewController::updateOffTimer() {
  offTimerTimeLbl_->setText(countdownText(manager_.offTimerRemainingTimeInterval()));
}

void AlarmViewController::fireOffTimer() { updateOffTimer(); }

void AlarmViewController::stopOffTimer() { countdown_.cancelAll(); }

// Each tick updates the text and books the next one, so the chain runs until stopOffTimer cancels
// the pending tick.
void AlarmViewController::scheduleCountdown() {
  countdown_.schedule(std::chrono::milliseconds(kCountdownIntervalMs), [this] {
    fireOffTimer();
    scheduleCountdown();
  });
}

// Repeats by booking itself again, like the countdown; willDisappear ends it.
void AlarmViewController::scheduleTimeZoneCheck() {
  zoneCheck_.schedule(std::chrono::milliseconds(kTimeZoneCheckMs), [this] {
    systemTimeZoneDidChange();
    scheduleTimeZoneCheck();
  });
}

// Returns false and changes nothing while an alarm is still running or playing, because the screen
// must stay for it. Otherwise it leaves as unlock does: contents out to the right at once, then
// the ground fades.
bool AlarmViewController::finishOffTimer() {
  if (manager_.isAlarmRunning() || manager_.isAlarmPlaying()) return false;
  delegateWillUnlock();
  setSubContentsLeft(width());
  // The animation starts from the current value, so a drag or earlier animation must not leave it
  // lower.
  backgroundOpacity_ = 1;
  animateBackground(0, [this] { delegateDidUnlock(); });
  return true;
}

void AlarmViewController::delegateWillUnlock() {
  if (delegate_) delegate_->alarmViewControllerWillUnlock(*this);
}

void AlarmViewController::delegateDidUnlock() {
  if (delegate_) delegate_->alarmViewControllerDidUnlock(*this);
}

void AlarmViewController::alarmManagerDidFireOffTimer() {
  // The ticks stop before the last text is set. If an alarm is still due, finishOffTimer declines
  // and the screen stays with that final text.
  stopOffTimer();
  updateOffTimer();
  finishOffTimer();
}

void AlarmViewController::alarmManagerDidPause() {
  const QString body = ui::Strings::ids("IDS_LBL_ALARM_PAUSE");
  const QString title = ui::Strings::ids("CFBundleDisplayName");
  auto center = platform::UserNotificationCenter::current();
  center->getNotificationSettings(
      [center, title = title.toStdString(), body = body.toStdString()](bool authorized) {
        if (!authorized) return;
        center->addNotificationRequest(QUuid::createUuid().toString(QUuid::WithoutBraces).toStdString(), title, body);
      });
  // Both calls come at once, with no fade between them and without waiting for the notification
  // answer.
  delegateWillUnlock();
  delegateDidUnlock();
}

void AlarmViewController::willAppear(bool animated) {
  ui::Screen::willAppear(animated);
  // A phone darkens its display while held to the ear; a computer has no such sensor, so there is
  // nothing to switch on here (nor off when the screen goes).
  const bool offTimerOn = manager_.offTimerItemData() && manager_.offTimerItemData()->enabled();
  const bool alarmOn = manager_.alarmItemData() && manager_.alarmItemData()->enabled();
  auto& center = platform::NotificationCenter::defaultCenter();
  // Cleared first so that a second appearance doesn't leave two observers answering one
  // notification.
  observers_.clear();
  if (offTimerOn) {
    updateOffTimer();
    // An enabled timer that isn't running gets no observer or ticks here; didAppear deals with it.
    if (manager_.isOffTimerRunning()) {
      observers_.push_back(center.addObserver(AlarmManagerDidFireOffTimerNotification, nullptr,
                                              [this](const auto&) { alarmManagerDidFireOffTimer(); }));
      scheduleCountdown();
    }
  }
  if (alarmOn) scheduleTimeZoneCheck();
  observers_.push_back(
      center.addObserver(AlarmManagerDidPauseNotification, nullptr, [this](const auto&) { alarmManagerDidPause(); }));
  // The whole view, its ground too, is transparent until it fades in.
  fade_->setOpacity(0);
  update();
}

void AlarmViewController::didAppear(bool animated) {
  ui::Screen::didAppear(animated);
  setFocus();
  const bool offTimerOn = manager_.offTimerItemData() && manager_.offTimerItemData()->enabled();
  // The off timer may have ended before this screen was there to observe it, so the screen closes
  // right away. The opacity is still 0 from willAppear, so this exit runs unseen. If an alarm
  // keeps the screen open, the normal fade-in follows.
  if (offTimerOn && !manager_.isOffTimerRunning() && finishOffTimer()) return;
  ui::Anim::run(this, kAnimationMs, 0.0, 1.0, [this](const QVariant& v) {
    fade_->setOpacity(v.toDouble());
    // The effect repaints the contents; the ground needs its own repaint to follow the new
    // opacity.
    update();
  });
}

void AlarmViewController::willDisappear(bool animated) {
  ui::Screen::willDisappear(animated);
  observers_.clear();
  stopOffTimer();
  zoneCheck_.cancelAll();
}

void AlarmViewController::setSubContentsLeft(int left) {
  // Remembered so that layoutSubviews can put the slider back at the same offset after a resize.
  subContentsLeft_ = left;
  slider_->move(left, 0);
}

void AlarmViewController::animateBackground(double to, std::function<void()> done) {
  // Starting from the present value avoids a jump when the ground is already partly faded.
  const double from = backgroundOpacity_;
  ui::Anim::run(
      this, kAnimationMs, from, to,
      [this](const QVariant& v) {
        backgroundOpacity_ = v.toDouble();
        update();
      },
      [this, to, done = std::move(done)](bool) {
        // The flag passed in is ignored: the ground gets its exact end value and done runs either
        // way.
        backgroundOpacity_ = to;
        update();
        if (done) done();
      });
}

void AlarmViewController::unlock() {
  if (unlocking_) return;
  // From here on touches and further unlock calls are ignored, so the delegate isn't told twice by
  // a release and an Escape.
  unlocking_ = true;
  setSubContentsLeft(width());
  delegateWillUnlock();
  animateBackground(0, [this] { delegateDidUnlock(); });
}

void AlarmViewController::touchBegan(QPoint point) {
  touchBeginPoint_ = point;
  touching_ = true;
}

void AlarmViewController::touchMoved(QPoint point) {
  if (!touching_ || unlocking_) return;
  setSubContentsLeft(slideOffset(point.x() - touchBeginPoint_.x()));
}

void AlarmViewController::touchEnded(QPoint point) {
  if (!touching_ || unlocking_) return;
  // Cleared before the drag is judged, so moves after the release do nothing.
  touching_ = false;
  setSubContentsLeft(slideOffset(point.x() - touchBeginPoint_.x()));
  // On a phone view 320 by 568 the threshold is 128: a drag from x = 40 to 170 gives 130 and
  // unlocks, while one to 160 gives 120 and the contents go back to 0.
  if (subContentsLeft_ >= unlockThreshold(width(), height(), shell::isPad())) {
    unlock();
    return;
  }
  setSubContentsLeft(0);
  animateBackground(1, {});
}

void AlarmViewController::touchCancelled() {
  touching_ = false;
  // An unlock under way goes on; only the touch is forgotten.
  if (unlocking_) return;
  setSubContentsLeft(0);
  animateBackground(1, {});
}

void AlarmViewController::mousePressEvent(QMouseEvent* event) {
  if (event->button() == Qt::LeftButton) touchBegan(event->position().toPoint());
}

// Moves without a left press before them are dropped by the touching_ check in touchMoved.
void AlarmViewController::mouseMoveEvent(QMouseEvent* event) { touchMoved(event->position().toPoint()); }

void AlarmViewController::mouseReleaseEvent(QMouseEvent* event) {
  if (event->button() == Qt::LeftButton) touchEnded(event->position().toPoint());
}

void AlarmViewController::keyPressEvent(QKeyEvent* event) {
  // The keyboard's way to the slide: Escape stops, as it closes anything on top elsewhere.
  if (event->key() == Qt::Key_Escape) {
    // Ends a drag in progress first, so the button's later release isn't judged as a slide.
    touchCancelled();
    unlock();
    return;
  }
  ui::Screen::keyPressEvent(event);
}

bool AlarmViewController::event(QEvent* event) {
  // The window's Escape goes back by dismissing what is presented, which would hide this screen
  // and leave the alarm sounding: Escape is this screen's own.
  if (event->type() == QEvent::ShortcutOverride) {
    auto* key = static_cast<QKeyEvent*>(event);
    if (key->key() == Qt::Key_Escape && key->modifiers() == Qt::NoModifier) {
      // Accepting the override makes Qt deliver Escape as an ordinary key press, which
      // keyPressEvent turns into an unlock, instead of firing a shortcut. Escape with a modifier
      // is left alone.
      event->accept();
      return true;
    }
  }
  return ui::Screen::event(event);
}

void AlarmViewController::resizeEvent(QResizeEvent* event) {
  ui::Screen::resizeEvent(event);
  layoutSubviews();
}

void AlarmViewController::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  QColor ground = kGround;
  // The slide-out fade and the view's fade-in combine by product: 0.5 and 0.5 give an alpha of
  // 0.25. The clamp keeps the value in the range setAlphaF accepts.
  ground.setAlphaF(std::clamp(backgroundOpacity_ * fade_->opacity(), 0.0, 1.0));
  painter.fillRect(rect(), ground);
}

void AlarmViewController::layoutSubviews() {
  const int w = width(), h = height();
  contents_->setGeometry(0, 0, w, h);
  // Keeps the current offset, so a resize during a drag doesn't snap the contents back.
  slider_->setGeometry(subContentsLeft_, 0, w, h);
  const bool both = alarmShown_ && offTimerShown_;
  const AlarmScreenGeometry g = alarmScreenGeometry(w, h, shell::isPad(), both);
  const QFont timeFont = ui::TypeScale::font(g.alarmTimeFontSize);
  // Captions are a quarter of the time's size but at least 12: a time font of 28 would give 7, so
  // 12 is used.
  const QFont captionFont = ui::TypeScale::font(std::max(12, g.alarmTimeFontSize / 4));
  const int captionHeight = QFontMetrics(captionFont).height();
  const int timeHeight = QFontMetrics(timeFont).height();
  const int blockHeight = g.alarmTimeLblTop + captionHeight + timeHeight;
  auto placeBlock = [&](QWidget* block, QLabel* caption, QLabel* time, int left) {
    block->setGeometry(left, g.blocksTop, g.alarmViewWidth, blockHeight);
    caption->setFont(captionFont);
    caption->setGeometry(0, 0, g.alarmViewWidth, captionHeight);
    time->setFont(timeFont);
    time->setGeometry(0, captionHeight + g.alarmTimeLblTop, g.alarmViewWidth, timeHeight);
  };
  // The countdown block stands as far from the right edge as the alarm block from the left.
  placeBlock(alarmView_, alarmCaption_, alarmTimeLbl_, g.alarmViewLeft);
  // At 320 wide with both blocks 150 wide and a left of 6, this one starts at 320 - 6 - 150 = 164.
  placeBlock(offTimerView_, offTimerCaption_, offTimerTimeLbl_, w - g.alarmViewLeft - g.alarmViewWidth);
  // Measured up from the bottom edge with equal side margins: at 320 by 568 and scale 1 the bar is
  // 280 wide and its top is at 488.
  slideLockView_->setGeometry(g.slideLockViewLeft, h - g.slideLockViewBottom - g.slideLockViewHeight,
                              w - 2 * g.slideLockViewLeft, g.slideLockViewHeight);
  slideLockLbl_->setFont(ui::TypeScale::font(g.slideLockFontSize));
  slideLockLbl_->setGeometry(0, 0, slideLockView_->width(), slideLockView_->height());
}

}  // namespace alarmui
