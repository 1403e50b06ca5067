// The images the media-server rows and the device dialog show before (or instead of) a loaded
// picture: the designs' images where the resources have them, else the desktop theme's icon of
// the same meaning, else a small drawing of our own, so no row shows the missing-image mark.
#pragma once

#include <QPixmap>
#include <QSize>
#include <string>

namespace playbackui {

QPixmap nasImage(const std::string& name, QSize size, double devicePixelRatio);

}  // namespace playbackui
