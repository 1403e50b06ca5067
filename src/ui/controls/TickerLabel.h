// A one-line label for titles that may not fit. Text that fits stands still, aligned left,
// centre or right; wider text scrolls left at 20 px a second with a second copy 60 px behind,
// pausing 2 s before every pass, until stopped; between passes it stands at its start, cut by
// the label's edge. Optionally the font scales with the label's width against a reference width.
#pragma once

#include <QColor>
#include <QFont>
#include <QString>
#include <QWidget>

#include "ui/kit/Scheduler.h"

class QLabel;

class TickerLabel : public QWidget {
  Q_OBJECT
 public:
  static constexpr int kGap = 60;              // px between the copies
  static constexpr int kMillisecondsPerPoint = 50;  // 20 px a second
  static constexpr int kPauseMs = 2000;        // before every pass
  // UTF-16 units of a text shown; a longer text shows its start (a character is never cut).
  static constexpr int kMaxShownLength = 1024;

  // `scheduler` times the pauses (the main queue's when null).
  explicit TickerLabel(QWidget* parent = nullptr, ui::Scheduler* scheduler = nullptr);
  ~TickerLabel() override;

  // The text shown: line breaks and control characters as spaces, at most kMaxShownLength.
  QString text() const { return text_; }
  void setText(const QString& text);
  QFont font() const { return font_; }
  void setFont(const QFont& font);
  QColor textColor() const { return textColor_; }
  void setTextColor(const QColor& color);
  // 0 left, 1 centre, 2 right; other values leave the position alone.
  int textAlignment() const { return textAlignment_; }
  void setTextAlignment(int alignment) { textAlignment_ = alignment; }
  // The width at which font() has its nominal size; 0 or less: no scaling.
  double baseWidth() const { return baseWidth_; }
  void setBaseWidth(double width) { baseWidth_ = width; }

  void startAnimation();
  void stopAnimation();
  bool isAnimating() const { return animating_; }

  QLabel* firstLbl() const { return firstLbl_; }
  // Made on first use (a text that overflows).
  QLabel* secondLbl();
  QWidget* contentView() const { return contentView_; }
  // How long one pass lasts for the current text.
  int passDurationMs() const;

 protected:
  void resizeEvent(QResizeEvent* event) override;
  void hideEvent(QHideEvent* event) override;
  void showEvent(QShowEvent* event) override;

 private:
  void updateWidth();
  void adjustFontSize();
  void delayStartAnimation();
  void layoutSubviews();
  // A one-line plain-text label in the label's face and colour.
  QLabel* makeLabel(QWidget* parent, const char* name);
  static void setLabelColor(QLabel* label, const QColor& color);
  static int sizeOf(const QFont& font);
  static QFont withSize(const QFont& font, int size);

  QString text_;
  QFont font_;
  QColor textColor_;
  int textAlignment_ = 0;
  double baseWidth_ = 0;
  bool animating_ = false;
  bool needTextSize_ = true;
  QWidget* contentView_;
  QLabel* firstLbl_;
  QLabel* secondLbl_ = nullptr;
  ui::DelayedCall pending_;
};
