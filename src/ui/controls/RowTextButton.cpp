#include "ui/controls/RowTextButton.h"

#include <QEnterEvent>
#include <QFontMetricsF>
#include <QHelpEvent>
#include <QStyleOptionButton>
#include <QStylePainter>
#include <QToolTip>
#include <chrono>

#include "ui/kit/FocusRing.h"
#include "ui/table/CellRenderer.h"
#include "ui/table/RowText.h"

namespace ui {

namespace {
// The lists' step: a cut title moves a pixel at a time at 20 px a second.
constexpr int kTickMs = 50;
}  // namespace

RowTextButton::RowTextButton(const QString& text, QWidget* parent) : QPushButton(text, parent) {
  // Its whole title's width is what it likes, not what it needs.
  setSizePolicy(QSizePolicy::Preferred, sizePolicy().verticalPolicy());
  timer_.setInterval(kTickMs);
  connect(&timer_, &QTimer::timeout, this, &RowTextButton::tick);
}

double RowTextButton::now() const {
  if (clock_) return clock_();
  using namespace std::chrono;
  return duration<double>(steady_clock::now().time_since_epoch()).count();
}

QRect RowTextButton::titleBox() const {
  QStyleOptionButton option;
  initStyleOption(&option);
  return style()->subElementRect(QStyle::SE_PushButtonContents, &option, this);
}

bool RowTextButton::isTitleCut() const {
  return QFontMetricsF(font()).horizontalAdvance(text()) > titleBox().width();
}

double RowTextButton::tickSeconds() const { return tickStart_ < 0 ? -1 : now() - tickStart_; }

QSize RowTextButton::minimumSizeHint() const {
  // Room for a few characters: the rest of a long title scrolls.
  return {fontMetrics().height() * 4, QPushButton::sizeHint().height()};
}

void RowTextButton::updateTicking() {
  const bool ticks = isEnabled() && (hovered_ || (hasFocus() && FocusRing::keyboardFocus()));
  if (ticks == (tickStart_ >= 0)) return;
  tickStart_ = ticks ? now() : -1;
  paintedOffset_ = 0;
  if (ticks && isTitleCut())
    timer_.start();
  else
    timer_.stop();
  update();
}

void RowTextButton::tick() {
  if (tickStart_ < 0 || !isTitleCut()) {
    timer_.stop();
    return;
  }
  // Painted again only when the title moved.
  const double width = QFontMetricsF(font()).horizontalAdvance(text());
  if (rowtext::offsetAt(tickSeconds(), width) != paintedOffset_) update();
}

void RowTextButton::enterEvent(QEnterEvent* event) {
  QPushButton::enterEvent(event);
  hovered_ = true;
  updateTicking();
}

void RowTextButton::leaveEvent(QEvent* event) {
  QPushButton::leaveEvent(event);
  hovered_ = false;
  updateTicking();
}

void RowTextButton::focusInEvent(QFocusEvent* event) {
  QPushButton::focusInEvent(event);
  updateTicking();
}

void RowTextButton::focusOutEvent(QFocusEvent* event) {
  QPushButton::focusOutEvent(event);
  updateTicking();
}

bool RowTextButton::event(QEvent* event) {
  if (event->type() == QEvent::ToolTip) {
    // The whole title, where it is cut; a tooltip set on the button stands as it is.
    if (!toolTip().isEmpty()) return QPushButton::event(event);
    auto* help = static_cast<QHelpEvent*>(event);
    if (isTitleCut())
      QToolTip::showText(help->globalPos(), text(), this, rect());
    else
      QToolTip::hideText();
    return true;
  }
  if (event->type() == QEvent::EnabledChange || event->type() == QEvent::FontChange) updateTicking();
  return QPushButton::event(event);
}

void RowTextButton::paintEvent(QPaintEvent*) {
  QStylePainter painter(this);
  QStyleOptionButton option;
  initStyleOption(&option);
  const QString title = option.text;
  // The frame as the style draws it, the title as a row draws its texts.
  option.text.clear();
  painter.drawControl(QStyle::CE_PushButton, option);
  const QRect box = style()->subElementRect(QStyle::SE_PushButtonContents, &option, this);
  painter.setPen(palette().color(isEnabled() ? QPalette::Active : QPalette::Disabled, QPalette::ButtonText));
  CellState state;
  state.enabled = isEnabled();
  state.tickSeconds = tickSeconds();
  rowtext::draw(painter, state, box, Qt::AlignCenter, title);
  paintedOffset_ = state.tickSeconds < 0 ? 0 : rowtext::offsetAt(state.tickSeconds, QFontMetricsF(font()).horizontalAdvance(title));
}

}  // namespace ui
