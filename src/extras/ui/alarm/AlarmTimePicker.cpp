#include "extras/ui/alarm/AlarmTimePicker.h"

#include <QApplication>
#include <QFontMetrics>
#include <QFontMetricsF>
#include <QHBoxLayout>
#include <QLabel>
#include <QListWidget>
#include <QMouseEvent>
#include <QScrollBar>
#include <QWheelEvent>
#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "ui/kit/Appearance.h"
#include "ui/stores/TypeScale.h"

namespace alarmui {
namespace {

constexpr int kNumberFontSize = 30;
constexpr int kUnitFontSize = 14;
// Rows in view: the chosen one with two above and two below; as many blank rows before the first
// and after the last let every number reach the middle.
constexpr int kVisibleRows = 5;
constexpr int kPadRows = kVisibleRows / 2;

QListWidget* makeColumn(QWidget* parent, const char* name) {
  auto* list = new QListWidget(parent);
  list->setObjectName(QString::fromLatin1(name));
  list->setFont(ui::TypeScale::font(kNumberFontSize));
  list->setUniformItemSizes(true);
  list->setSelectionMode(QAbstractItemView::SingleSelection);
  list->setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
  list->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  list->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  list->setFrameShape(QFrame::NoFrame);
  list->setFixedWidth(AlarmPickerModel::kNumberWidth);
  list->setFixedHeight(AlarmPickerModel::kRowHeight * kVisibleRows);
  // The band stands for the wheel's middle; every number keeps the label colour, the chosen one too.
  list->setStyleSheet(QStringLiteral("QListWidget { background: transparent; color: %1; outline: none; }"
                                     "QListWidget::item { border: none; }"
                                     "QListWidget::item:selected { background: %2; color: %1; }")
                          .arg(ui::Appearance::text().name(), ui::Appearance::selectedRowFill().name()));
  return list;
}

QLabel* makeUnit(QWidget* parent, const char* name) {
  auto* label = new QLabel(parent);
  label->setObjectName(QString::fromLatin1(name));
  label->setTextFormat(Qt::PlainText);
  label->setFont(ui::TypeScale::font(kUnitFontSize));
  label->setAlignment(Qt::AlignLeft | Qt::AlignBottom);
  return label;
}

}  // namespace

AlarmTimePicker::AlarmTimePicker(QWidget* parent) : QWidget(parent) {
  setObjectName(QStringLiteral("oPickerView"));
  hours_ = makeColumn(this, "oPickerHours");
  minutes_ = makeColumn(this, "oPickerMinutes");
  unitHour_ = makeUnit(this, "oPickerUnitHour");
  unitMinute_ = makeUnit(this, "oPickerUnitMinute");
  auto* row = new QHBoxLayout(this);
  row->setContentsMargins(0, 0, 0, 0);
  row->setSpacing(6);
  row->addStretch(1);
  row->addWidget(hours_);
  row->addWidget(unitHour_);
  row->addSpacing(12);
  row->addWidget(minutes_);
  row->addWidget(unitMinute_);
  row->addStretch(1);
  for (int component : {0, 2}) {
    QListWidget* list = column(component);
    connect(list, &QListWidget::currentRowChanged, this, [this, component, list](int listRow) {
      const int row = listRow - kPadRows;
      if (row < 0 || row >= model_.numberOfRows(component)) return;
      list->scrollToItem(list->item(listRow), QAbstractItemView::PositionAtCenter);
      if (!reloading_) emit didSelectRow(row, component);
    });
    list->viewport()->installEventFilter(this);
  }
}

bool AlarmTimePicker::eventFilter(QObject* watched, QEvent* event) {
  const int component = watched == hours_->viewport() ? 0 : watched == minutes_->viewport() ? 2 : -1;
  if (component < 0) return QWidget::eventFilter(watched, event);
  if (pointerEvent(component, event)) return true;
  if (event->type() != QEvent::Wheel) return QWidget::eventFilter(watched, event);
  // A wheel that only scrolled the column would leave the chosen row off the middle and unstored:
  // each notch chooses the next row instead, as the arrow keys do.
  constexpr int kNotch = 120;
  int& rest = wheelRest_[component / 2];
  rest += static_cast<QWheelEvent*>(event)->angleDelta().y();
  const int steps = rest / kNotch;
  rest -= steps * kNotch;
  if (steps != 0) {
    const int rows = model_.numberOfRows(component);
    const int from = std::max(selectedRowInComponent(component), 0);
    const int to = std::clamp(from - steps, 0, rows - 1);  // away from the user: an earlier row
    if (rows > 0 && to != selectedRowInComponent(component)) column(component)->setCurrentRow(to + kPadRows);
  }
  event->accept();
  return true;
}

bool AlarmTimePicker::pointerEvent(int component, QEvent* event) {
  // The list's own pointer handling chose the row under the press, then centred it, and the
  // release chose the row that had come under the pointer meanwhile: the band showed one number,
  // the middle another, and the alarm kept a third. A click chooses the row it landed on and a
  // drag moves the column with the pointer, each through the current row alone.
  const QEvent::Type type = event->type();
  if (type != QEvent::MouseButtonPress && type != QEvent::MouseButtonDblClick && type != QEvent::MouseMove &&
      type != QEvent::MouseButtonRelease)
    return false;
  auto* mouse = static_cast<QMouseEvent*>(event);
  QListWidget* list = column(component);
  Press& press = press_[component / 2];
  const int rows = model_.numberOfRows(component);
  const int y = static_cast<int>(mouse->position().y());
  if (type == QEvent::MouseButtonPress || type == QEvent::MouseButtonDblClick) {
    if (mouse->button() != Qt::LeftButton) return true;
    list->setFocus(Qt::MouseFocusReason);
    const int at = list->row(list->itemAt(mouse->position().toPoint())) - kPadRows;
    press = Press{y, std::max(selectedRowInComponent(component), 0), at >= 0 && at < rows ? at : -1, false};
    return true;
  }
  if (press.fromRow < 0) return true;
  int to = -1;
  if (type == QEvent::MouseMove) {
    if (!(mouse->buttons() & Qt::LeftButton)) return true;
    const int dy = y - press.y;
    if (!press.dragging && std::abs(dy) >= QApplication::startDragDistance()) press.dragging = true;
    // The numbers follow the pointer: up brings later rows to the middle.
    if (press.dragging)
      to = std::clamp(press.fromRow + static_cast<int>(std::lround(static_cast<double>(-dy) / AlarmPickerModel::kRowHeight)),
                      0, rows - 1);
  } else {
    // A release away from the column (a press taken over by something else) chooses nothing.
    if (!press.dragging && list->viewport()->rect().contains(mouse->position().toPoint())) to = press.rowAt;
    press = Press{};
  }
  if (rows > 0 && to >= 0 && to != selectedRowInComponent(component)) list->setCurrentRow(to + kPadRows);
  return true;
}

QListWidget* AlarmTimePicker::column(int component) const {
  return component == 0 ? hours_ : component == 2 ? minutes_ : nullptr;
}

QLabel* AlarmTimePicker::unitLabel(int component) const {
  return component == 1 ? unitHour_ : component == 3 ? unitMinute_ : nullptr;
}

void AlarmTimePicker::setModel(const AlarmPickerModel& model, const QString& unitHour, const QString& unitMinute) {
  model_ = model;
  unitHour_->setText(unitHour);
  unitMinute_->setText(unitMinute);
  // A unit column is as wide as its text at the unit font, rounded up.
  const QFontMetricsF metrics(ui::TypeScale::font(kUnitFontSize));
  unitHour_->setFixedWidth(static_cast<int>(std::ceil(metrics.horizontalAdvance(unitHour))));
  unitMinute_->setFixedWidth(static_cast<int>(std::ceil(metrics.horizontalAdvance(unitMinute))));
  reloadComponent(0);
  reloadComponent(2);
}

void AlarmTimePicker::reloadComponent(int component) {
  QListWidget* list = column(component);
  if (!list) return;
  reloading_ = true;
  const int keep = list->currentRow();
  list->clear();
  const int rows = model_.numberOfRows(component);
  for (int at = 0; at < rows + 2 * kPadRows; ++at) {
    const int row = at - kPadRows;
    const bool number = row >= 0 && row < rows;
    auto* item = new QListWidgetItem(number ? model_.rowText(row, component) : QString(), list);
    item->setTextAlignment(Qt::AlignRight | Qt::AlignVCenter);
    item->setSizeHint(QSize(AlarmPickerModel::kNumberWidth, AlarmPickerModel::kRowHeight));
    if (!number) item->setFlags(Qt::NoItemFlags);
  }
  if (keep >= kPadRows && keep < kPadRows + rows) list->setCurrentRow(keep);
  reloading_ = false;
}

void AlarmTimePicker::selectRow(int row, int component) {
  QListWidget* list = column(component);
  if (!list || row < 0 || row >= model_.numberOfRows(component)) return;
  reloading_ = true;
  list->setCurrentRow(row + kPadRows);
  list->scrollToItem(list->item(row + kPadRows), QAbstractItemView::PositionAtCenter);
  reloading_ = false;
}

int AlarmTimePicker::selectedRowInComponent(int component) const {
  QListWidget* list = column(component);
  return list && list->currentRow() >= kPadRows ? list->currentRow() - kPadRows : -1;
}

void AlarmTimePicker::placeUnits() {
  // The unit's baseline on the numbers' baseline in the middle row.
  const QFontMetrics number(ui::TypeScale::font(kNumberFontSize));
  const QFontMetrics unit(ui::TypeScale::font(kUnitFontSize));
  const int middleTop = AlarmPickerModel::kRowHeight * (kVisibleRows / 2);
  const int numberBaseline = middleTop + (AlarmPickerModel::kRowHeight + number.ascent() - number.descent()) / 2;
  const int unitTop = numberBaseline - unit.ascent();
  for (QLabel* label : {unitHour_, unitMinute_}) {
    label->setContentsMargins(0, unitTop, 0, 0);
    label->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    label->setFixedHeight(hours_->height());
  }
}

void AlarmTimePicker::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  placeUnits();
}

}  // namespace alarmui
