// A row of the Wi-Fi storage's network list (WifiSettingCell): by its type, a description (0
// and any other), a network (1: its name, a lock when protected, its signal, a check when
// joined) or the manual entry (2: its title and a check when joined). Painted from a QVariantMap
// the screen fills, with the parts shown decided by wifiSettingCellParts.
#pragma once

#include <QString>
#include <QVariantMap>
#include <cstdint>

#include "ui/table/CellRenderer.h"

namespace storageui {

struct WifiSettingCellParts {
  bool description = false;
  bool title = false;
  bool lock = false;
  bool signal = false;
  bool check = false;
  bool operator==(const WifiSettingCellParts&) const = default;
};

// What a cell of `cellType` shows (its updateHidden).
WifiSettingCellParts wifiSettingCellParts(int64_t cellType, bool lockFlag, bool connectFlag);

// The data a cell paints: "cellType", "title", "description", "lock", "connected", "signalImage"
// ("wifi_0" to "wifi_3").
struct WifiSettingCellData {
  int64_t cellType = 0;
  QString title;
  QString description;
  bool lock = false;
  bool connected = false;
  QString signalImage;
  QVariantMap toMap() const;
};

class WifiSettingCellRenderer final : public ui::CellRenderer {
 public:
  explicit WifiSettingCellRenderer(int height) : height_(height) {}
  int height() const override { return height_; }
  void paint(QPainter& painter, const QRect& rect, const QVariant& data, const ui::CellState& state) const override;

 private:
  int height_;
};

}  // namespace storageui
