// One streaming service's large row on a coloured background: its logo, its name and its status
// label ("sign in" or "sign out") in the status colour, with the status button lying over that
// label. The name and the label keep the width their words need. The row itself takes no
// selection highlight.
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

  // Logo image name, status text, service name, background colour, status text colour.
  void setCellInformation(const QString& imageName, const QString& status, const QString& title, const QColor& background,
                          const QColor& statusColor);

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
