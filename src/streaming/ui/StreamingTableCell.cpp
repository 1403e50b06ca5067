#include "streaming/ui/StreamingTableCell.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPushButton>
#include <QVBoxLayout>

#include "ui/stores/ImageStore.h"

namespace streamingui {

namespace {
constexpr int kLogoSide = 64;
}

StreamingTableCell::StreamingTableCell(QWidget* parent) : QWidget(parent) {
  setObjectName(QStringLiteral("StreamingTableCell"));
  setFixedHeight(kHeight);
  auto* outer = new QVBoxLayout(this);
  outer->setContentsMargins(16, 10, 16, 10);
  streamingView_ = new QWidget(this);
  streamingView_->setObjectName(QStringLiteral("streamingView"));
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

  auto* texts = new QVBoxLayout;
  texts->setSpacing(4);
  titleLabel_ = new QLabel(streamingView_);
  titleLabel_->setObjectName(QStringLiteral("titleLabel"));
  QFont title = titleLabel_->font();
  title.setPixelSize(17);
  title.setBold(true);
  titleLabel_->setFont(title);
  titleLabel_->setStyleSheet(QStringLiteral("color: #202020;"));
  // A name is never cut: the label asks for the width of its words.
  titleLabel_->setSizePolicy(QSizePolicy::MinimumExpanding, QSizePolicy::Preferred);
  statusLabel_ = new QLabel(streamingView_);
  statusLabel_->setObjectName(QStringLiteral("statusLabel"));
  QFont state = statusLabel_->font();
  state.setPixelSize(13);
  statusLabel_->setFont(state);
  statusLabel_->setStyleSheet(QStringLiteral("color: #6D6D72;"));
  statusLabel_->setSizePolicy(QSizePolicy::MinimumExpanding, QSizePolicy::Preferred);
  texts->addStretch();
  texts->addWidget(titleLabel_);
  texts->addWidget(statusLabel_);
  texts->addStretch();
  row->addLayout(texts, 1);

  statusBtn_ = new QPushButton(streamingView_);
  statusBtn_->setObjectName(QStringLiteral("statusBtn"));
  statusBtn_->setMinimumWidth(96);
  statusBtn_->setSizePolicy(QSizePolicy::Minimum, QSizePolicy::Fixed);
  statusBtn_->setCursor(Qt::PointingHandCursor);
  row->addWidget(statusBtn_, 0, Qt::AlignVCenter);
}

void StreamingTableCell::setCellInformation(const QString& imageName, const QString& state, const QString& action,
                                            const QString& title, const QColor& background, const QColor& statusColor) {
  const double ratio = devicePixelRatioF();
  QPixmap logo = ui::ImageStore::named(imageName, imageView_->size(), ratio);
  logo.setDevicePixelRatio(ratio);
  imageView_->setPixmap(logo);
  statusLabel_->setText(state);
  statusBtn_->setText(action);
  statusBtn_->setStyleSheet(QStringLiteral("QPushButton { color: %1; padding: 6px 14px; }").arg(statusColor.name()));
  titleLabel_->setText(title);
  streamingView_->setStyleSheet(
      QStringLiteral("#streamingView { background: %1; border-radius: 10px; }").arg(background.name()));
}

void StreamingTableCell::mouseReleaseEvent(QMouseEvent* event) {
  if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint())) emit clicked();
  QWidget::mouseReleaseEvent(event);
}

}  // namespace streamingui
