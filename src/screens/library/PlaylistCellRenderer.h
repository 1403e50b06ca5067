// The painted rows of the playlist list: a playlist (artwork, title, song count and total
// time, an arrow, or a check mark in the chooser, dimmed when the playlist holds the song
// already) and the create row that heads the imported files' playlists.
#pragma once

#include <QMetaType>
#include <QString>
#include <memory>

#include "ui/table/CellRenderer.h"

class BaseMediaItem;

namespace mediacell {
class MediaCellLoader;
}

namespace screens {

struct PlaylistCellData {
  std::shared_ptr<BaseMediaItem> item;
  QString title;
  QString info;  // song count and total time
  bool checkBox = false;
  bool checkOn = false;
  bool enabled = true;
};

class PlaylistCellRenderer final : public ui::CellRenderer {
 public:
  static constexpr int kHeight = 64;
  explicit PlaylistCellRenderer(mediacell::MediaCellLoader* loader) : loader_(loader) {}
  int height() const override { return kHeight; }
  void paint(QPainter& painter, const QRect& rect, const QVariant& data, const ui::CellState& state) const override;

 private:
  mediacell::MediaCellLoader* loader_;
};

// The create row: its data is the title it shows.
class CreatePlaylistCellRenderer final : public ui::CellRenderer {
 public:
  static constexpr int kHeight = 56;
  int height() const override { return kHeight; }
  void paint(QPainter& painter, const QRect& rect, const QVariant& data, const ui::CellState& state) const override;
};

}  // namespace screens

Q_DECLARE_METATYPE(screens::PlaylistCellData)
