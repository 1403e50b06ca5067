/*
 * Shows a share text and artwork and puts both on the clipboard on request. Filling the dialog
 * keeps the original text and image for copying, while the labels get their own versions for
 * display. Copy reports 1 and leaves the dialog open, so it can be reported several times; Close
 * reports 0 and dismisses it. Fill comes before the height is measured, since it decides which
 * parts are visible.
 */
#include "screens/dialogs/ShareDialogView.h"

#include <QApplication>
#include <QClipboard>
#include <QLabel>
#include <QMimeData>
#include <QPixmap>
#include <QPushButton>
#include <QVBoxLayout>

#include "ui/dialogs/DialogParts.h"
#include "ui/stores/Strings.h"

namespace {
// In logical pixels: it fixes the label's size, and fill multiplies it by the screen's ratio for
// the picture.
constexpr int kArtworkSide = 120;
}

ShareDialogView::ShareDialogView(QWidget* window) : DialogBaseView(0, window) {
  setObjectName(QStringLiteral("ShareDialogView"));
  QWidget* panel = oContentsView();
  titleLbl_ = dialogparts::titleLabel(panel);
  titleLbl_->setText(ui::Strings::ids("IDS_LBL_SHARE_MUSIC"));
  contentsLayout()->addWidget(titleLbl_);
  artworkView_ = new QLabel(panel);
  artworkView_->setObjectName(QStringLiteral("oArtworkView"));
  artworkView_->setFixedSize(kArtworkSide, kArtworkSide);
  artworkView_->setAlignment(Qt::AlignCenter);
  contentsLayout()->addWidget(artworkView_, 0, Qt::AlignHCenter);
  textLbl_ = dialogparts::messageLabel(panel);
  textLbl_->setObjectName(QStringLiteral("oShareTextLbl"));
  // The text is the user's and the song's: shown as written, never as markup.
  textLbl_->setTextFormat(Qt::PlainText);
  textLbl_->setWordWrap(true);
  textLbl_->setTextInteractionFlags(Qt::TextSelectableByMouse);
  contentsLayout()->addWidget(textLbl_);
  copiedLbl_ = dialogparts::messageLabel(panel);
  copiedLbl_->setObjectName(QStringLiteral("oCopiedLbl"));
  // Empty until a copy, keeping its line so the panel does not grow.
  copiedLbl_->setText(QStringLiteral(" "));
  contentsLayout()->addWidget(copiedLbl_);
  copyBtn_ = dialogparts::button(panel, "oCopyBtn");
  copyBtn_->setText(ui::Strings::ids("IDS_BTN_COPY"));
  contentsLayout()->addWidget(copyBtn_);
  closeBtn_ = dialogparts::button(panel, "oCloseBtn");
  closeBtn_->setText(ui::Strings::ids("IDS_BTN_CLOSE"));
  contentsLayout()->addWidget(closeBtn_);
  // The clipboard is written first, so the handler already finds the new contents there.
  connect(copyBtn_, &QPushButton::clicked, this, [this] {
    copyToClipboard();
    reportClick(1);
  });
  connect(closeBtn_, &QPushButton::clicked, this, [this] {
    reportClick(0);
    dismissWithAnimated(true);
  });
  setKeyButtons(closeBtn_, copyBtn_);
}

void ShareDialogView::fill(const QString& text, const QImage& artwork) {
  // Kept apart from the labels because the copy must carry the artwork at full size, not the
  // scaled picture.
  text_ = text;
  image_ = artwork;
  textLbl_->setText(text);
  textLbl_->setVisible(!text.isEmpty());
  artworkView_->setVisible(!artwork.isNull());
  if (!artwork.isNull()) {
    const qreal ratio = devicePixelRatioF();
    // At a ratio of 2, a 1000 by 500 image is scaled to 240 by 120 pixels; marking the pixmap with
    // that ratio then draws it at 120 by 60, sharp and inside the label.
    QPixmap pixmap = QPixmap::fromImage(artwork.scaled(QSize(kArtworkSide, kArtworkSide) * ratio, Qt::KeepAspectRatio,
                                                       Qt::SmoothTransformation));
    pixmap.setDevicePixelRatio(ratio);
    artworkView_->setPixmap(pixmap);
  }
  copyBtn_->setEnabled(!text.isEmpty() || !artwork.isNull());
  // Clears the "copied" note of earlier contents; the single space holds the line's height.
  copiedLbl_->setText(QStringLiteral(" "));
}

void ShareDialogView::copyToClipboard() {
  // With nothing to copy, the user's clipboard is left as it was.
  if (text_.isEmpty() && image_.isNull()) return;
  // The clipboard takes ownership of the data, so it must not be deleted here.
  auto* data = new QMimeData;
  if (!text_.isEmpty()) data->setText(text_);
  // Text and image travel in one object, so the program pasted into can take whichever it accepts.
  if (!image_.isNull()) data->setImageData(image_);
  QApplication::clipboard()->setMimeData(data);
  copiedLbl_->setText(ui::Strings::ids("IDS_LBL_SHARE_COPIED"));
}

ShareDialogView* ShareDialogView::showWithText(const QString& text, const QImage& artwork, ClickButtonHandler handler) {
  auto* dialog = new ShareDialogView;
  dialog->setClickButtonHandler(std::move(handler));
  dialog->fill(text, artwork);
  // An empty text or missing artwork is hidden by now, so the panel is measured without it.
  dialog->setContentsHeight(dialogparts::designedHeight(dialog->contentsLayout()));
  dialog->showWithAnimated(true);
  return dialog;
}
