/*
 * Fills a format entry from a three-column grouped row and derives its display name from the type
 * code.
 */
#include "library/db/FormatItemData.h"

#include "platform/LocalizedString.h"

bool FormatItemData::updateFromDataRow(sqlite3_stmt* stmt) {
  if (sqlite3_column_count(stmt) < 3) return false;
  format_type = sqlite3_column_int64(stmt, 0);
  // The hi-res and standard entries of one format therefore share an itemID.
  itemID = format_type;
  song_count = sqlite3_column_int64(stmt, 1);
  samplingrate_group = sqlite3_column_int64(stmt, 2);
  isHighresolution = samplingrate_group > 0;
  name = formatNameFromTypeID(format_type);
  return song_count > 0;
}

std::string FormatItemData::formatNameFromTypeID(int64_t formatType) {
  static constexpr const char* kNames[] = {"WAV", "ALAC", "AAC", "MP3", "FLAC", "DSD"};
  // Codes start at 1 and the array at 0: 3 picks kNames[2], "AAC".
  if (formatType >= 1 && formatType <= 6) return kNames[formatType - 1];
  return platform::localizedString("IDS_UNKNOWN_FORMAT");
}
