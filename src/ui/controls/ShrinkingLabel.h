// A one-line label whose font shrinks, down to a given share of its size, until the text fits
// its width; past that share the text's end is elided.
#pragma once

#include <QLabel>

class ShrinkingLabel : public QLabel {
 public:
  ShrinkingLabel(const QString& text, const QFont& font, double minimumScale, QWidget* parent = nullptr);

  // The point size the text is drawn at for the label's present width.
  double shownPointSize() const;
  QSize minimumSizeHint() const override;

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  QFont fittedFont() const;

  QFont base_;
  double minimumScale_;
};
