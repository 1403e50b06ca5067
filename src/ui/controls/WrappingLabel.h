// A word-wrapping label that breaks Japanese lines as Japanese is set (see ui/kit/TextBreaks.h):
// a katakana word stays whole on a line and a paragraph does not end on a line of one character;
// and, in any language, breaks a word wider than the label (a path, a file name) inside it
// rather than letting it run past the edges.
// text() stays the text that was set; only what is drawn and measured carries the joins. Text
// that is neither Japanese nor holds a long word, rich text, selectable text and framed or
// indented labels are QLabel's.
#pragma once

#include <QLabel>

class WrappingLabel : public QLabel {
 public:
  explicit WrappingLabel(QWidget* parent = nullptr);
  explicit WrappingLabel(const QString& text, QWidget* parent = nullptr);

  int heightForWidth(int width) const override;
  QSize sizeHint() const override;
  QSize minimumSizeHint() const override;
  // The text as it is laid out `width` pixels wide, inside the margins.
  QString shownText(int width) const;

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  // A word this wide may need breaking inside: the label then lays its text out itself.
  static constexpr int kLongWord = 120;
  bool breaksItself() const;
  int textFlags() const;
};
