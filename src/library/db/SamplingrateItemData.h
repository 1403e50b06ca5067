// One entry of the sampling-rate list: a hi-res combination of sampling rate and bit depth,
// or the one entry of every song that is not hi-res. Also the sampling-rate group itself:
// bit depth × 2^56 + rate for a hi-res stream, else 0 (tblAlbum keeps it whole, tblSong its
// low 32 bits, which for a hi-res stream is the rate).
#pragma once

#include <cstdint>
#include <string>

#include "library/db/BaseDBItem.h"

class SamplingrateItemData : public BaseDBItem {
 public:
  // Reads by position: 0 the group (also the row id), 1 bit, 2 samplingrate, 3 song_count;
  // the row counts when it has songs.
  bool updateFromDataRow(sqlite3_stmt* stmt) override;

  // The group of a stream: bit depth in the top byte, rate below, when hi-res; else 0.
  static int64_t samplingrateGroupWithBit(int32_t bit, uint32_t samplingrate);
  // "24bit/96kHz" for a hi-res pair (16 bits when 0 is given), the localised other text
  // otherwise.
  static std::string samplingrateTitleFromBit(int64_t bit, int64_t samplingrate);

  int64_t samplingrate_group = 0;
  int64_t samplingrate = 0;
  int64_t bit = 0;
  int64_t song_count = 0;
  bool isHighresolution = false;
};
