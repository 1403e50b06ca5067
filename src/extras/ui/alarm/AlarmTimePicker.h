// The time picker of the alarm edit screen: an hours column, its unit, a minutes column and its
// unit, each number a 43-pixel row; the unit texts stand on the numbers' baseline. Arrow keys,
// the wheel, clicks and drags choose a row; every choice is reported with its component. The
// wheel steps the choice a row per notch and a drag a row per row height, so the middle row,
// the highlighted one and the one reported are always the same.
#pragma once

#include <QWidget>

#include "extras/ui/alarm/AlarmLayout.h"

class QLabel;
class QListWidget;

namespace alarmui {

class AlarmTimePicker final : public QWidget {
  Q_OBJECT
 public:
  explicit AlarmTimePicker(QWidget* parent = nullptr);

  void setModel(const AlarmPickerModel& model, const QString& unitHour, const QString& unitMinute);
  const AlarmPickerModel& model() const { return model_; }
  // Rebuilds a number component's rows (0 or 2).
  void reloadComponent(int component);
  void selectRow(int row, int component);
  int selectedRowInComponent(int component) const;
  QListWidget* column(int component) const;
  QLabel* unitLabel(int component) const;

 signals:
  void didSelectRow(int row, int component);

 private:
  void placeUnits();
  void resizeEvent(QResizeEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

  AlarmPickerModel model_;
  QListWidget* hours_;
  QListWidget* minutes_;
  QLabel* unitHour_;
  QLabel* unitMinute_;
  bool reloading_ = false;
  // Wheel turns not yet a whole notch (touchpads send small steps), per number column.
  int wheelRest_[2] = {0, 0};
  // The pointer's press on a number column: where, the row chosen then, the row under it, and
  // whether it has become a drag.
  struct Press {
    int y = 0;
    int fromRow = -1;
    int rowAt = -1;
    bool dragging = false;
  };
  Press press_[2];
  bool pointerEvent(int component, QEvent* event);
};

}  // namespace alarmui
