// One entry of the format list: the songs of one audio format (OvAudioFormatType 1 WAV/PCM to
// 6 DSD) that are hi-res, or those that are not.
#pragma once

#include <cstdint>
#include <string>

#include "library/db/BaseDBItem.h"

class FormatItemData : public BaseDBItem {
 public:
  // Reads by position: 0 format_type (also the row id), 1 song_count, 2 samplingrate_group;
  // the row counts when it has songs.
  bool updateFromDataRow(sqlite3_stmt* stmt) override;

  // "WAV", "ALAC", "AAC", "MP3", "FLAC", "DSD" for 1 to 6; the localised unknown text else.
  static std::string formatNameFromTypeID(int64_t formatType);

  int64_t format_type = 0;
  int64_t song_count = 0;
  int64_t samplingrate_group = 0;
  bool isHighresolution = false;
};
