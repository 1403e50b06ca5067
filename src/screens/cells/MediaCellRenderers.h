// The painted rows of song and album lists: artwork (or the track number), title and info
// line, format and sampling badges, duration or the playing mark, favourite, arrow or check
// mark. Artwork and metadata come through the list's MediaCellLoader; a row paints a
// placeholder until they arrive.
#pragma once

#include "screens/cells/CellTextCache.h"
#include "screens/cells/MediaCellData.h"
#include "ui/table/CellRenderer.h"

namespace mediacell {

class MediaCellLoader;

// The side of a row's artwork, in points (the cache is asked at this × the pixel ratio).
inline constexpr int kArtworkPoints = 80;
// The room the section index takes at a row's right edge.
inline constexpr int kIndexTitlesWidth = 20;

// The check mark of a row in check-mark mode: "list_check_2_off" on, "list_check_1_off" off,
// their "_on" images while the row is highlighted. `side` is the image's width and height.
inline constexpr int kCheckSide = 22;
QString checkImageName(bool on, bool highlighted);
void paintCheckMark(QPainter& painter, const QRect& box, bool on, const ui::CellState& state);

// Fills a badge's box with corners of radius 1, as filling a rounded-rectangle path of the box
// does.
void fillBadgeBox(QPainter& painter, const QRect& box, const QColor& color);

// The playing mark of a song row (the four bars of the song meter) in the room of its duration
// `box`: in a list, the box is noted for the list, which lays the animated mark over it (made
// by makeSongWaveformMark); painted elsewhere, a still icon.
inline constexpr int kPlayingMarkWidth = 24;
inline constexpr int kPlayingMarkHeight = 28;
QRect playingMarkBox(const QRect& box);
void paintPlayingMark(QPainter& painter, const QRect& box, const ui::CellState& state);
QWidget* makeSongWaveformMark(QWidget* parent);

class SongCellRenderer final : public ui::CellRenderer {
 public:
  static constexpr int kHeight = 60;
  explicit SongCellRenderer(MediaCellLoader* loader) : loader_(loader) {}
  int height() const override { return kHeight; }
  void paint(QPainter& painter, const QRect& rect, const QVariant& data, const ui::CellState& state) const override;
  QWidget* makePlayingMark(QWidget* parent) const override;

 private:
  MediaCellLoader* loader_;
  mutable CellTextCache texts_;
};

class AlbumCellRenderer final : public ui::CellRenderer {
 public:
  static constexpr int kHeight = 72;
  explicit AlbumCellRenderer(MediaCellLoader* loader) : loader_(loader) {}
  int height() const override { return kHeight; }
  void paint(QPainter& painter, const QRect& rect, const QVariant& data, const ui::CellState& state) const override;

 private:
  MediaCellLoader* loader_;
  mutable CellTextCache texts_;
};

}  // namespace mediacell
