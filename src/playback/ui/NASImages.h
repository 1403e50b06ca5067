// The images the media-server rows and the device dialog show before (or instead of) a loaded
// picture, from the program's own images.
#pragma once

#include <QPixmap>
#include <QSize>
#include <string>

namespace playbackui {

QPixmap nasImage(const std::string& name, QSize size, double devicePixelRatio);

}  // namespace playbackui
