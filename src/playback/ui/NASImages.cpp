/*
 * Looks an image up by name in the image store, converting the name to a QString.
 */
#include "playback/ui/NASImages.h"

#include "ui/stores/ImageStore.h"

namespace playbackui {

QPixmap nasImage(const std::string& name, QSize size, double devicePixelRatio) {
  return ui::ImageStore::named(QString::fromStdString(name), size, devicePixelRatio);
}

}  // namespace playbackui
