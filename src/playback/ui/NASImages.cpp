#include "playback/ui/NASImages.h"

#include <QIcon>
#include <QPainter>
#include <QPainterPath>

#include "ui/stores/ImageStore.h"

namespace playbackui {

namespace {

const char* themeNameOf(const std::string& name) {
  if (name == "listicon_wireless") return "network-server";
  if (name == "listicon_folder") return "folder-music";
  if (name == "noimage_s") return "audio-x-generic";
  if (name == "btn_h_speaker_off") return "audio-speakers";
  return nullptr;
}

// A folder, or a server as a box with two drive slots and a light, in grey.
QPixmap drawn(const std::string& name, QSize size, double ratio) {
  QPixmap pixmap(size * ratio);
  pixmap.setDevicePixelRatio(ratio);
  pixmap.fill(Qt::transparent);
  QPainter painter(&pixmap);
  painter.setRenderHint(QPainter::Antialiasing);
  const QRectF box = QRectF(QPointF(0, 0), QSizeF(size)).adjusted(size.width() * 0.12, size.height() * 0.2,
                                                                   -size.width() * 0.12, -size.height() * 0.2);
  const QColor grey(130, 134, 140);
  if (name == "listicon_folder") {
    QPainterPath path;
    path.moveTo(box.left(), box.top() + box.height() * 0.15);
    path.lineTo(box.left() + box.width() * 0.38, box.top() + box.height() * 0.15);
    path.lineTo(box.left() + box.width() * 0.46, box.top());
    path.lineTo(box.right(), box.top());
    path.lineTo(box.right(), box.bottom());
    path.lineTo(box.left(), box.bottom());
    path.closeSubpath();
    painter.fillPath(path, grey);
  } else {
    painter.setPen(QPen(grey, std::max(1.0, size.width() / 16.0)));
    const double half = box.height() / 2;
    for (int i = 0; i < 2; ++i) {
      const QRectF slot(box.left(), box.top() + i * half, box.width(), half - 2);
      painter.drawRoundedRect(slot, 2, 2);
      painter.setBrush(grey);
      painter.drawEllipse(QPointF(slot.right() - slot.height() / 2, slot.center().y()), 1.5, 1.5);
      painter.setBrush(Qt::NoBrush);
    }
  }
  return pixmap;
}

}  // namespace

QPixmap nasImage(const std::string& name, QSize size, double devicePixelRatio) {
  const QString design = QString::fromStdString(name);
  if (ui::ImageStore::exists(design)) return ui::ImageStore::named(design, size, devicePixelRatio);
  if (const char* theme = themeNameOf(name); theme && QIcon::hasThemeIcon(QString::fromLatin1(theme)))
    return QIcon::fromTheme(QString::fromLatin1(theme)).pixmap(size, devicePixelRatio);
  return drawn(name, size, devicePixelRatio);
}

}  // namespace playbackui
