#include "screens/nowplaying/MusicViewParts.h"

#include <QGuiApplication>
#include <QPainter>

#include "ui/stores/Fonts.h"
#include "ui/stores/ImageStore.h"

namespace nowplaying {

QPixmap tinted(const QString& name, int side, const QColor& color, double devicePixelRatio) {
  if (devicePixelRatio <= 0) devicePixelRatio = qGuiApp ? qGuiApp->devicePixelRatio() : 1.0;
  QPixmap pixmap = ui::ImageStore::named(name, QSize(side, side), devicePixelRatio);
  QPainter painter(&pixmap);
  painter.setCompositionMode(QPainter::CompositionMode_SourceIn);
  painter.fillRect(pixmap.rect(), color);
  return pixmap;
}

QPushButton* flatButton(QWidget* parent, const char* objectName) {
  auto* button = new QPushButton(parent);
  button->setObjectName(QString::fromLatin1(objectName));
  button->setFlat(true);
  button->setFocusPolicy(Qt::NoFocus);
  button->setCursor(Qt::PointingHandCursor);
  button->setStyleSheet(QStringLiteral("QPushButton { border: none; background: transparent; }"));
  return button;
}

QLabel* label(QWidget* parent, const char* objectName, double size, bool bold) {
  auto* l = new QLabel(parent);
  l->setObjectName(QString::fromLatin1(objectName));
  l->setFont(ui::Fonts::system(size, bold));
  l->setTextFormat(Qt::PlainText);
  return l;
}

ArtworkButton::ArtworkButton(QWidget* parent) : QPushButton(parent) {
  setObjectName(QStringLiteral("oArtworkBtn"));
  setFocusPolicy(Qt::NoFocus);
}

void ArtworkButton::setImage(const QPixmap& image) {
  image_ = image;
  update();
}

void ArtworkButton::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.setRenderHint(QPainter::SmoothPixmapTransform);
  if (image_.isNull()) return;
  const QSize size = image_.size().scaled(this->size(), Qt::KeepAspectRatioByExpanding);
  const QRect target(QPoint((width() - size.width()) / 2, (height() - size.height()) / 2), size);
  painter.setClipRect(rect());
  painter.drawPixmap(target, image_);
}

}  // namespace nowplaying
