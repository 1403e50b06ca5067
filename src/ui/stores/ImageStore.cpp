#include "ui/stores/ImageStore.h"

#include <QFileInfo>
#include <QHash>
#include <QPainter>
#include <QPixmapCache>
#include <QtGlobal>

#include "platform/Paths.h"

namespace ui {
namespace {

QHash<QString, QString>& themeNames() {
  static QHash<QString, QString> names;
  return names;
}

QHash<QString, QIcon>& lookups() {
  static QHash<QString, QIcon> icons;
  return icons;
}

QStringList& missing() {
  static QStringList names;
  return names;
}

QString baseNameOf(QString name) {
  if (name.endsWith(QStringLiteral(".png"), Qt::CaseInsensitive)) name.chop(4);
  return name;
}

}  // namespace

void ImageStore::mapToThemeIcon(const QString& name, const QString& iconName) {
  themeNames()[baseNameOf(name)] = iconName;
}

QIcon ImageStore::lookup(const QString& base) {
  if (base.isEmpty() || base.contains(u'/')) return {};
  const QString folder =
      QString::fromStdString((platform::Paths::resources() / "images").string());
  // Screens ask for the same few pictures each time one opens: three file probes and a theme
  // search each time were a good part of building a list's container. The folder, the theme
  // and the mapping are in the key, so a change of any resolves anew.
  const QString mapped = themeNames().value(base);
  const QString key = folder + u'\n' + QIcon::themeName() + u'\n' + mapped + u'\n' + base;
  if (auto it = lookups().constFind(key); it != lookups().constEnd()) return *it;
  QIcon icon;
  for (const char* suffix : {"@2x.png", ".png", ".svg"}) {
    const QString path = folder + u'/' + base + QLatin1String(suffix);
    if (QFileInfo::exists(path)) {
      icon = QIcon(path);
      break;
    }
  }
  if (icon.isNull() && !mapped.isEmpty() && QIcon::hasThemeIcon(mapped)) icon = QIcon::fromTheme(mapped);
  lookups().insert(key, icon);
  return icon;
}

bool ImageStore::exists(const QString& name) { return !lookup(baseNameOf(name)).isNull(); }

QPixmap ImageStore::named(const QString& name, QSize size, double devicePixelRatio) {
  const QString base = baseNameOf(name);
  // List rows ask for the same picture at every paint; reading and rendering its file each
  // time cost most of a row's paint. The theme is part of the key, so a new theme resolves anew.
  const QString key = QStringLiteral("ImageStore/%1/%2x%3@%4/%5/%6")
                          .arg(base)
                          .arg(size.width())
                          .arg(size.height())
                          .arg(devicePixelRatio)
                          .arg(QIcon::themeName(), themeNames().value(base));
  QPixmap cached;
  if (QPixmapCache::find(key, &cached)) return cached;
  const QPixmap pixmap = render(base, size, devicePixelRatio);
  QPixmapCache::insert(key, pixmap);
  return pixmap;
}

QPixmap ImageStore::render(const QString& base, QSize size, double devicePixelRatio) {
  const QIcon icon = lookup(base);
  if (icon.isNull()) {
    if (!missing().contains(base)) {
      missing() << base;
      qWarning("ImageStore: no image named \"%s\"", qUtf8Printable(base));
    }
    return placeholder(size, devicePixelRatio);
  }
  QPixmap pixmap = icon.pixmap(size, devicePixelRatio);
  return pixmap;
}

QPixmap ImageStore::placeholder(QSize size, double devicePixelRatio) {
  QPixmap pixmap(size * devicePixelRatio);
  pixmap.setDevicePixelRatio(devicePixelRatio);
  pixmap.fill(QColor(255, 0, 255));
  QPainter painter(&pixmap);
  painter.setPen(QPen(Qt::black, 1));
  painter.drawRect(QRectF(0, 0, size.width() - 1, size.height() - 1));
  painter.drawLine(QPointF(0, 0), QPointF(size.width(), size.height()));
  painter.drawLine(QPointF(size.width(), 0), QPointF(0, size.height()));
  return pixmap;
}

QStringList ImageStore::missingNames() { return missing(); }

}  // namespace ui
