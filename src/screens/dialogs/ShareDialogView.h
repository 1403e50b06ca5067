// The desktop's share sheet: the composed text and the artwork, with a button that puts both
// on the clipboard (text and image in one entry, so a paste takes whichever it can) and a
// button that closes. Copy is 1, Close 0.
#pragma once

#include <QImage>
#include <QString>

#include "ui/dialogs/DialogBaseView.h"

class QLabel;
class QPushButton;

class ShareDialogView final : public DialogBaseView {
  Q_OBJECT
 public:
  // `artwork` may be null: the dialog then shows and copies the text only. An empty text
  // leaves only the artwork; with neither, Copy is disabled.
  static ShareDialogView* showWithText(const QString& text, const QImage& artwork, ClickButtonHandler handler = {});

  explicit ShareDialogView(QWidget* window = nullptr);
  void fill(const QString& text, const QImage& artwork);

  const QString& shareText() const { return text_; }
  const QImage& shareImage() const { return image_; }
  void copyToClipboard();

 private:
  QString text_;
  QImage image_;
  QLabel* titleLbl_ = nullptr;
  QLabel* artworkView_ = nullptr;
  QLabel* textLbl_ = nullptr;
  QLabel* copiedLbl_ = nullptr;
  QPushButton* copyBtn_ = nullptr;
  QPushButton* closeBtn_ = nullptr;
};
