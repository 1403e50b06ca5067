// One streaming service's large row: its logo, its name over its state (signed in or not) and
// a sign-in or sign-out button on a coloured background. The name and the state keep the width
// their words need; the button keeps its own beside them. The row itself takes no selection
// highlight.
#pragma once

#include <QColor>
#include <QWidget>

class QLabel;
class QPushButton;

namespace streamingui {

class StreamingTableCell : public QWidget {
  Q_OBJECT
 public:
  static constexpr int kHeight = 140;

  explicit StreamingTableCell(QWidget* parent = nullptr);

  // Logo image name, state text, button title, service name, background colour, the button's
  // text colour.
  void setCellInformation(const QString& imageName, const QString& state, const QString& action, const QString& title,
                          const QColor& background, const QColor& statusColor);

  QWidget* streamingView() const { return streamingView_; }
  QLabel* streamingImageView() const { return imageView_; }
  QLabel* titleLabel() const { return titleLabel_; }
  QLabel* statusLabel() const { return statusLabel_; }
  QPushButton* statusBtn() const { return statusBtn_; }

 signals:
  // The row outside its status button was clicked.
  void clicked();

 protected:
  void mouseReleaseEvent(QMouseEvent* event) override;

 private:
  QWidget* streamingView_;
  QLabel* imageView_;
  QLabel* titleLabel_;
  QLabel* statusLabel_;
  QPushButton* statusBtn_;
};

}  // namespace streamingui
