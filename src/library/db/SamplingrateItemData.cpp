/*
 * Turns a grouped row of songs into a list entry, and derives the group number and the title from
 * bit depth and rate. Both derivations ask the same hi-res test first, so group 0 and the "other"
 * title go together.
 */
#include "library/db/SamplingrateItemData.h"

#include "library/util/OVUtility.h"
#include "platform/LocalizedString.h"

bool SamplingrateItemData::updateFromDataRow(sqlite3_stmt* stmt) {
  if (sqlite3_column_count(stmt) < 4) return false;
  samplingrate_group = sqlite3_column_int64(stmt, 0);
  // The row has no id column, so the group serves as one.
  itemID = samplingrate_group;
  bit = sqlite3_column_int64(stmt, 1);
  samplingrate = sqlite3_column_int64(stmt, 2);
  song_count = sqlite3_column_int64(stmt, 3);
  isHighresolution = OVUtility::isHighResoWithSamplingRate(static_cast<uint32_t>(samplingrate),
                                                           static_cast<int32_t>(bit));
  name = samplingrateTitleFromBit(bit, samplingrate);
  // The fields are already filled when this refuses a row without songs.
  return song_count > 0;
}

int64_t SamplingrateItemData::samplingrateGroupWithBit(int32_t bit, uint32_t samplingrate) {
  if (!OVUtility::isHighResoWithSamplingRate(samplingrate, bit)) return 0;
  // Widened to 64 bits before the shift, since shifting a 32-bit value by 56 is undefined. For 24
  // bit at 96000 the top byte is 24 and the low 32 bits are 96000.
  return static_cast<int64_t>((static_cast<uint64_t>(static_cast<uint32_t>(bit)) << 56) +
                              samplingrate);
}

std::string SamplingrateItemData::samplingrateTitleFromBit(int64_t bit, int64_t samplingrate) {
  if (!OVUtility::isHighResoWithSamplingRate(static_cast<uint32_t>(samplingrate),
                                             static_cast<int32_t>(bit)))
    return platform::localizedString("IDS_SAMPLINGRATE_OTHRER");
  // Only the text replaces 0 by 16; the hi-res test above saw the 0 itself.
  return std::to_string(bit == 0 ? 16 : bit) + "bit/" +
         OVUtility::stringFromSamplingRate(static_cast<uint32_t>(samplingrate));
}
