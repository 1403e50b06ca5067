/*
 * Builds a fixed-height row with a logo, a name and a status button, and fills it from the values
 * it is given. The constructor makes the widgets once; setCellInformation can then be called again
 * whenever the status changes. A left click released on the row outside the button emits
 * clicked(), while the button keeps its own clicks.
 */
#include "streaming/ui/StreamingTableCell.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPushButton>
#include <QVBoxLayout>

#include "ui/stores/ImageStore.h"
#include "ui/stores/TypeScale.h"

namespace streamingui {

namespace {
// Fits the row: 140 high, less 2 x 10 outer and 2 x 12 inner margins, leaves 96 for the logo.
constexpr int kLogoSide = 64;
}

// Each widget gets a parent, so Qt deletes them with the row and the raw pointers stay valid for
// its life.
StreamingTableCell::StreamingTableCell(QWidget* parent) : QWidget(parent) {
  setObjectName(QStringLiteral("StreamingTableCell"));
  setFixedHeight(kHeight);
  auto* outer = new QVBoxLayout(this);
  outer->setContentsMargins(16, 10, 16, 10);
  streamingView_ = new QWidget(this);
  streamingView_->setObjectName(QStringLiteral("streamingView"));
  // Has Qt paint the background from the style sheet that setCellInformation sets on this plain
  // widget.
  streamingView_->setAttribute(Qt::WA_StyledBackground, true);
  outer->addWidget(streamingView_);

  auto* row = new QHBoxLayout(streamingView_);
  row->setContentsMargins(16, 12, 16, 12);
  row->setSpacing(14);
  imageView_ = new QLabel(streamingView_);
  imageView_->setObjectName(QStringLiteral("streamingImageView"));
  imageView_->setFixedSize(kLogoSide, kLogoSide);
  imageView_->setAlignment(Qt::AlignCenter);
  row->addWidget(imageView_, 0, Qt::AlignVCenter);

  titleLabel_ = new QLabel(streamingView_);
  titleLabel_->setObjectName(QStringLiteral("titleLabel"));
  titleLabel_->setFont(ui::TypeScale::font(titleLabel_->font(), 17, true));
  titleLabel_->setStyleSheet(QStringLiteral("color: #202020;"));
  // A name is never cut: the label asks for the width of its words.
  titleLabel_->setSizePolicy(QSizePolicy::MinimumExpanding, QSizePolicy::Preferred);
  row->addWidget(titleLabel_, 1, Qt::AlignVCenter);

  // The button is the label's area: the label shows the words, the button takes the click.
  statusBtn_ = new QPushButton(streamingView_);
  statusBtn_->setObjectName(QStringLiteral("statusBtn"));
  statusBtn_->setFlat(true);
  statusBtn_->setStyleSheet(QStringLiteral("QPushButton { background: transparent; border: none; padding: 0; }"));
  statusBtn_->setSizePolicy(QSizePolicy::Minimum, QSizePolicy::Fixed);
  statusBtn_->setCursor(Qt::PointingHandCursor);
  auto* inButton = new QHBoxLayout(statusBtn_);
  // These margins are counted again in setCellInformation as QSize(16, 12), twice 8 and twice 6;
  // change both together.
  inButton->setContentsMargins(8, 6, 8, 6);
  statusLabel_ = new QLabel(statusBtn_);
  statusLabel_->setObjectName(QStringLiteral("statusLabel"));
  statusLabel_->setFont(ui::TypeScale::font(statusLabel_->font(), 15));
  // The label lies on top of the button, so it lets the mouse through to it.
  statusLabel_->setAttribute(Qt::WA_TransparentForMouseEvents);
  inButton->addWidget(statusLabel_);
  row->addWidget(statusBtn_, 0, Qt::AlignVCenter);
}

void StreamingTableCell::setCellInformation(const QString& imageName, const QString& status, const QString& title,
                                            const QColor& background, const QColor& statusColor) {
  const double ratio = devicePixelRatioF();
  QPixmap logo = ui::ImageStore::named(imageName, imageView_->size(), ratio);
  // Makes the picture draw at its logical size: at a ratio of 2, 128 pixels cover 64.
  logo.setDevicePixelRatio(ratio);
  imageView_->setPixmap(logo);
  statusLabel_->setText(status);
  statusLabel_->setStyleSheet(QStringLiteral("color: %1;").arg(statusColor.name()));
  // The words the label shows name the button to the keyboard and to assistive tools.
  statusBtn_->setAccessibleName(status);
  // The button has no text of its own, so its size hint ignores the label. A label of 60 x 20
  // gives at least 76 x 32. This has to follow setText, or the old words would be measured.
  statusBtn_->setMinimumSize(statusLabel_->sizeHint() + QSize(16, 12));
  titleLabel_->setText(title);
  // The selector needs the object name set in the constructor and keeps the colour and rounding
  // off the child widgets. name() gives the colour without its alpha.
  streamingView_->setStyleSheet(
      QStringLiteral("#streamingView { background: %1; border-radius: 10px; }").arg(background.name()));
}

// A press dragged off the row and released outside it does not count as a click.
void StreamingTableCell::mouseReleaseEvent(QMouseEvent* event) {
  if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint())) emit clicked();
  QWidget::mouseReleaseEvent(event);
}

}  // namespace streamingui
