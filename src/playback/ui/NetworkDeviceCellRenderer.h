// A row of the network device dialog: the device's icon (a server's own once loaded through
// the artwork cache), its name, and the separator line under it unless hidden.
#pragma once

#include <QMetaType>

#include "playback/ui/models/NASCellContent.h"
#include "ui/table/CellRenderer.h"

namespace mediacell {
class MediaCellLoader;
}

Q_DECLARE_METATYPE(NetworkDeviceCellContent)

namespace playbackui {

inline constexpr int kNetworkDeviceIconPoints = 32;

class NetworkDeviceCellRenderer final : public ui::CellRenderer {
 public:
  explicit NetworkDeviceCellRenderer(mediacell::MediaCellLoader* loader) : loader_(loader) {}
  int height() const override;
  void paint(QPainter& painter, const QRect& rect, const QVariant& data, const ui::CellState& state) const override;

 private:
  mediacell::MediaCellLoader* loader_;
};

}  // namespace playbackui
