// What a list screen puts into a media row for its renderer to paint (the setters of the song
// and album cells, gathered into one value per row).
#pragma once

#include <QMetaType>
#include <QString>
#include <cstdint>
#include <memory>

class BaseMediaItem;

namespace mediacell {

struct SongCellData {
  std::shared_ptr<BaseMediaItem> item;
  QString info;            // the line under the title; "artist / album" unless set
  bool showArtwork = true; // else the track number
  int64_t number = 0;
  bool playing = false;    // the playing mark in place of the duration
  bool checkBox = false;   // check-mark mode: a check mark in place of the arrow
  bool checkOn = false;
  bool checkEnabled = true;
  bool arrowHidden = true;
  bool artistHidden = false;
  bool indexTitlesHidden = true;
};

struct AlbumCellData {
  std::shared_ptr<BaseMediaItem> item;
  uint64_t songCount = 0;
  double totalPlaybackDuration = 0;
  bool artistHidden = false;
  bool indexTitlesHidden = true;
};

}  // namespace mediacell

Q_DECLARE_METATYPE(mediacell::SongCellData)
Q_DECLARE_METATYPE(mediacell::AlbumCellData)
