// Painters of the streaming cells (StreamingCells.h), in the library rows' visual language:
// the same margins, separators, badge colours, fonts and playing mark. Pictures come through a
// StreamingImageLoader; a row paints its placeholder until its picture arrives.
#pragma once

#include <QColor>

#include "screens/cells/CellTextCache.h"
#include "ui/table/CellRenderer.h"

class StreamingImageLoader;
namespace mediacell {
class MediaCellLoader;
}
class QStandardItem;
struct SpotifyPlayListCustomCell;

namespace streamingcell {

class SearchCellRenderer final : public ui::CellRenderer {
 public:
  int height() const override;
  void paint(QPainter& painter, const QRect& rect, const QVariant& data, const ui::CellState& state) const override;

 private:
  mutable mediacell::CellTextCache texts_;
};

class SongListCellRenderer final : public ui::CellRenderer {
 public:
  explicit SongListCellRenderer(StreamingImageLoader* loader) : loader_(loader) {}
  int height() const override;
  void paint(QPainter& painter, const QRect& rect, const QVariant& data, const ui::CellState& state) const override;
  QWidget* makePlayingMark(QWidget* parent) const override;

 private:
  StreamingImageLoader* loader_;
  mutable mediacell::CellTextCache texts_;
};

class AlbumCellRenderer final : public ui::CellRenderer {
 public:
  explicit AlbumCellRenderer(StreamingImageLoader* loader) : loader_(loader) {}
  int height() const override;
  void paint(QPainter& painter, const QRect& rect, const QVariant& data, const ui::CellState& state) const override;

 private:
  StreamingImageLoader* loader_;
  mutable mediacell::CellTextCache texts_;
};

// Artwork and metadata come through the list's loader as for the library rows; without one the
// row shows the placeholder.
class StreamingSongCellRenderer final : public ui::CellRenderer {
 public:
  explicit StreamingSongCellRenderer(mediacell::MediaCellLoader* loader = nullptr) : loader_(loader) {}
  int height() const override;
  void paint(QPainter& painter, const QRect& rect, const QVariant& data, const ui::CellState& state) const override;
  QWidget* makePlayingMark(QWidget* parent) const override;

 private:
  mediacell::MediaCellLoader* loader_;
  mutable mediacell::CellTextCache texts_;
};

class PlayListCellRenderer final : public ui::CellRenderer {
 public:
  int height() const override { return 44; }
  void paint(QPainter& painter, const QRect& rect, const QVariant& data, const ui::CellState& state) const override;
};

// The grid tiles' ground, the platform's blue; the grid writes their captions in white on it.
QColor tileGround();

// Fills a grid tile: its caption, its picture (the placeholder while it loads) and its ground.
void fillTile(QStandardItem& tile, const SpotifyPlayListCustomCell& cell, StreamingImageLoader* loader, int sidePixels);

}  // namespace streamingcell
