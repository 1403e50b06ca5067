// A push button that stands as a row of a list (the entries of a chooser): its title follows
// the rows' rule for long texts (ui/table/RowText.h). A title that fits stands whole and
// centred; one that does not ends in "…", scrolls while the pointer rests on the button or the
// keyboard moved to it, and shows whole as the button's tooltip. A plain push button centres a
// title too wide for it and cuts it at both ends, with nothing to read the rest by.
#pragma once

#include <QPushButton>
#include <QTimer>
#include <functional>

namespace ui {

class RowTextButton : public QPushButton {
  Q_OBJECT
 public:
  explicit RowTextButton(const QString& text, QWidget* parent = nullptr);

  // Whether the title does not fit the button's room for it.
  bool isTitleCut() const;
  // Seconds since the title began to tick (under the pointer, or reached by the keyboard);
  // negative while it does not.
  double tickSeconds() const;
  // The ticking's clock in seconds (a steady clock unless set).
  void setTickClock(std::function<double()> clock) { clock_ = std::move(clock); }

  // A long title needs no more room than a short one: the button takes the width it is given.
  QSize minimumSizeHint() const override;

 protected:
  bool event(QEvent* event) override;
  void paintEvent(QPaintEvent* event) override;
  void enterEvent(QEnterEvent* event) override;
  void leaveEvent(QEvent* event) override;
  void focusInEvent(QFocusEvent* event) override;
  void focusOutEvent(QFocusEvent* event) override;

 private:
  QRect titleBox() const;
  double now() const;
  // Starts or stops the ticking as the pointer and the keyboard's focus come and go.
  void updateTicking();
  void tick();

  std::function<double()> clock_;
  bool hovered_ = false;
  double tickStart_ = -1;  // by the clock; negative: not ticking
  int paintedOffset_ = 0;
  QTimer timer_;
};

}  // namespace ui
