/*
 * Takes one of two paths: QLabel's own layout, or text broken by the textbreaks helpers, then
 * measured and drawn here. breaksItself decides afresh in each size query and paint, so no cached
 * choice can go stale. Measuring and painting share textFlags and shownText and must take off the
 * same margins, or the height reserved would not match the lines drawn.
 */
#include "ui/controls/WrappingLabel.h"

#include <QPainter>
#include <QStyle>
#include <QStyleOption>
#include <QTextDocument>
#include <algorithm>

#include "ui/kit/TextBreaks.h"

WrappingLabel::WrappingLabel(QWidget* parent) : QLabel(parent) { setWordWrap(true); }

WrappingLabel::WrappingLabel(const QString& text, QWidget* parent) : WrappingLabel(parent) { setText(text); }

bool WrappingLabel::breaksItself() const {
  constexpr auto kSelectable = Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard | Qt::TextEditable;
  // Automatic format counts as plain only while the text does not look like markup, which QLabel
  // would render as rich text.
  const bool plain = textFormat() == Qt::PlainText || (textFormat() == Qt::AutoText && !Qt::mightBeRichText(text()));
  // Selectable text goes through QLabel's text control, which copies what it shows.
  return wordWrap() && plain && !(textInteractionFlags() & kSelectable) && frameWidth() == 0 && indent() <= 0 &&
         (ui::textbreaks::isJapanese(text()) || ui::textbreaks::hasWordWiderThan(text(), font(), kLongWord));
}

int WrappingLabel::textFlags() const {
  return int(QStyle::visualAlignment(layoutDirection(), alignment())) | Qt::TextWordWrap;
}

QString WrappingLabel::shownText(int width) const {
  return ui::textbreaks::breakingLongWords(ui::textbreaks::forLayout(text(), font(), width), font(), width);
}

QSize WrappingLabel::minimumSizeHint() const {
  QSize hint = QLabel::minimumSizeHint();
  // Its long words wrap inside: it needs no more width than a long word's start.
  if (breaksItself()) hint.setWidth(std::min(hint.width(), kLongWord));
  return hint;
}

int WrappingLabel::heightForWidth(int width) const {
  if (!breaksItself()) return QLabel::heightForWidth(width);
  const QMargins margins = contentsMargins();
  const int extra = 2 * margin();
  // At width 200, with contents margins of 5 a side and margin() 4, the text gets 182 pixels; the
  // floor of 1 keeps the width positive in a very narrow label.
  const int inner = std::max(1, width - margins.left() - margins.right() - extra);
  const QRect bounds = fontMetrics().boundingRect(QRect(0, 0, inner, 1 << 20), textFlags(), shownText(inner));
  return bounds.height() + margins.top() + margins.bottom() + extra;
}

QSize WrappingLabel::sizeHint() const {
  QSize hint = QLabel::sizeHint();
  // The breaks made for this width can change the number of lines, so QLabel's height is replaced.
  if (breaksItself()) hint.setHeight(heightForWidth(hint.width()));
  return hint;
}

void WrappingLabel::paintEvent(QPaintEvent* event) {
  if (!breaksItself()) {
    QLabel::paintEvent(event);
    return;
  }
  QPainter painter(this);
  QStyleOption option;
  option.initFrom(this);
  const QRect rect = contentsRect().adjusted(margin(), margin(), -margin(), -margin());
  style()->drawItemText(&painter, rect, textFlags(), option.palette, isEnabled(), shownText(rect.width()),
                        foregroundRole());
}
