// Images by the designs' names ("btn_home_on", also written "btn_home_on.png"): a file of that
// name in the resources' images folder (PNG or SVG), else the desktop theme's icon mapped to
// the name. A missing image gives a visible placeholder (magenta with a cross) and is logged
// once, so it is noticed rather than drawn as nothing.
#pragma once

#include <QIcon>
#include <QPixmap>
#include <QString>

namespace ui {

class ImageStore {
 public:
  // The image at `size` (device-independent pixels) times `devicePixelRatio`.
  static QPixmap named(const QString& name, QSize size = {32, 32}, double devicePixelRatio = 1.0);
  static bool exists(const QString& name);
  // Maps a design name to a freedesktop icon name.
  static void mapToThemeIcon(const QString& name, const QString& iconName);
  static QPixmap placeholder(QSize size, double devicePixelRatio = 1.0);
  // The names asked for that had no image.
  static QStringList missingNames();

 private:
  static QIcon lookup(const QString& baseName);
  static QPixmap render(const QString& baseName, QSize size, double devicePixelRatio);
};

}  // namespace ui
