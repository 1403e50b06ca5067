// The share text's own-message row: its title and check, and a bordered text area for the
// message with a placeholder while it is empty. Every edit hands the whole text to the
// delegate, so the message is kept on each keystroke; a tap on the title or check is a tap on
// the row.
#pragma once

#include <QWidget>

class QLabel;
class QPlainTextEdit;

namespace settingsui {

class ShareTextOriginalCell;

class ShareTextOriginalCellDelegate {
 public:
  virtual ~ShareTextOriginalCellDelegate() = default;
  virtual void shareTextOriginalCellDidChangeOriginalText(ShareTextOriginalCell& cell, const QString& text) {}
  virtual void shareTextOriginalCellDidSelect(ShareTextOriginalCell& cell) {}
};

class ShareTextOriginalCell final : public QWidget {
  Q_OBJECT
 public:
  static constexpr int kHeight = 150;

  explicit ShareTextOriginalCell(QWidget* parent = nullptr);

  void setDelegate(ShareTextOriginalCellDelegate* delegate) { delegate_ = delegate; }
  bool isOn() const { return on_; }
  void setOn(bool on);
  void setTitle(const QString& title);
  void setTitleColor(const QColor& color);
  void setTitleLeftMargin(int margin);
  // Shown without telling the delegate.
  void setOriginalText(const QString& text);
  void setOriginalTextColor(const QColor& color);
  void setOriginalTextEditable(bool editable);
  void setPlaceholder(const QString& text);
  // Whether a press on the title shows the row pressed (the check rows' selection style).
  void setSelectable(bool selectable);
  bool isPressed() const { return pressed_; }

  QLabel* oTitleLbl() const { return titleLbl_; }
  QLabel* oCheckIV() const { return checkIV_; }
  QPlainTextEdit* oTextView() const { return textView_; }
  QLabel* oPlaceholderLbl() const { return placeholderLbl_; }

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;

 private:
  void textDidChange();
  void updatePlaceholder();
  void setPressed(bool pressed);
  void showCheck();

  ShareTextOriginalCellDelegate* delegate_ = nullptr;
  bool on_ = false;
  bool filling_ = false;
  bool selectable_ = true;
  bool pressed_ = false;
  QLabel* titleLbl_;
  QLabel* checkIV_;
  QPlainTextEdit* textView_;
  QLabel* placeholderLbl_;
  QWidget* titleRow_;
};

}  // namespace settingsui
