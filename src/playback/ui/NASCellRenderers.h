// The painted rows of the media-server lists: a server (its icon, its name), a container (its
// album art or the folder image, its title, an arrow or a check box) and a track (its artwork,
// title, "artist / album", the duration or the playing mark). Pictures come through the list's
// MediaCellLoader from the shared artwork cache; a row shows its placeholder until they arrive.
#pragma once

#include <QMetaType>

#include "playback/ui/models/NASCellContent.h"
#include "ui/table/CellRenderer.h"

namespace mediacell {
class MediaCellLoader;
}

Q_DECLARE_METATYPE(NASDeviceCellContent)
Q_DECLARE_METATYPE(NASSongCellContent)
Q_DECLARE_METATYPE(NASFolderCellContent)

namespace playbackui {

// The side of a row's picture, in points (the cache is asked at this times the pixel ratio).
inline constexpr int kNASIconPoints = 44;

class NASDeviceCellRenderer final : public ui::CellRenderer {
 public:
  static constexpr int kHeight = 60;
  explicit NASDeviceCellRenderer(mediacell::MediaCellLoader* loader) : loader_(loader) {}
  int height() const override { return kHeight; }
  void paint(QPainter& painter, const QRect& rect, const QVariant& data, const ui::CellState& state) const override;

 private:
  mediacell::MediaCellLoader* loader_;
};

class NASFolderCellRenderer final : public ui::CellRenderer {
 public:
  static constexpr int kHeight = 60;
  explicit NASFolderCellRenderer(mediacell::MediaCellLoader* loader) : loader_(loader) {}
  int height() const override { return kHeight; }
  void paint(QPainter& painter, const QRect& rect, const QVariant& data, const ui::CellState& state) const override;

 private:
  mediacell::MediaCellLoader* loader_;
};

class NASSongCellRenderer final : public ui::CellRenderer {
 public:
  static constexpr int kHeight = 60;
  explicit NASSongCellRenderer(mediacell::MediaCellLoader* loader) : loader_(loader) {}
  int height() const override { return kHeight; }
  void paint(QPainter& painter, const QRect& rect, const QVariant& data, const ui::CellState& state) const override;
  QWidget* makePlayingMark(QWidget* parent) const override;

 private:
  mediacell::MediaCellLoader* loader_;
};

}  // namespace playbackui
