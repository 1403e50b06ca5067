/*
 * Paints the titles and turns presses and left-button drags into entrySelected() signals. Painting
 * and hit testing share top() and kEntryHeight, so an entry is hit where it is drawn.
 */
#include "ui/table/SectionIndexBar.h"

#include <QMouseEvent>
#include <QPainter>

#include "ui/kit/Appearance.h"
#include "ui/kit/Shown.h"

namespace ui {

SectionIndexBar::SectionIndexBar(QWidget* parent) : QWidget(parent) {
  setObjectName(QStringLiteral("SectionIndexBar"));
  setFixedWidth(16);
}

void SectionIndexBar::setTitles(const QStringList& titles) {
  titles_ = titles;
  // Shown again when it already shows, it would lay out and show everything over it again.
  setShown(this, !titles.isEmpty());
  updateGeometry();
  update();
}

// Three titles in a bar 100 high start at (100 - 54) / 2 = 23; a column taller than the bar starts
// at 0.
int SectionIndexBar::top() const { return std::max(0, (height() - kEntryHeight * int(titles_.size())) / 2); }

int SectionIndexBar::entryAt(int y) const {
  if (titles_.isEmpty()) return -1;
  const int offset = y - top();
  // Above the column counts as the first entry and below it as the last, so -1 only means there
  // are no titles.
  if (offset < 0) return 0;
  return std::min(int(titles_.size()) - 1, offset / kEntryHeight);
}

void SectionIndexBar::select(int y) {
  const int index = entryAt(y);
  if (index < 0 || index == last_) return;
  last_ = index;
  emit entrySelected(index, titles_[index]);
}

void SectionIndexBar::mousePressEvent(QMouseEvent* event) {
  // Forgotten at each press, so pressing the same entry again reports it again.
  last_ = -1;
  select(int(event->position().y()));
}

void SectionIndexBar::mouseMoveEvent(QMouseEvent* event) {
  if (event->buttons() & Qt::LeftButton) select(int(event->position().y()));
}

void SectionIndexBar::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  const QFont font = Appearance::font(painter.font(), Appearance::TextStyle::Caption, true);
  painter.setFont(font);
  painter.setPen(palette().color(QPalette::Link));
  int y = top();
  for (const QString& title : titles_) {
    painter.drawText(QRect(0, y, width(), kEntryHeight), Qt::AlignCenter, title);
    y += kEntryHeight;
  }
}

}  // namespace ui
