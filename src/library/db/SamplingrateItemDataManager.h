// The sampling-rate list: one entry per hi-res combination of stored group (the rate) and bit
// depth, highest rate and then highest depth first, followed by one entry of all songs that
// are not hi-res. Computed from tblSong by grouping; there is no table of its own.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "library/db/AudioManagerRoot.h"
#include "library/db/SamplingrateItemData.h"

class SamplingrateItemDataManager : public AudioManagerRoot {
 public:
  static SamplingrateItemDataManager& sharedManager();
  explicit SamplingrateItemDataManager(
      DatabaseManager& database = DatabaseManager::sharedManager());

  std::string dbTableName() const override { return "tblSamplingrate"; }

  // The list; ArtistID, AlbumArtistID and SamplingrateGroup items restrict the songs counted
  // (all together). A filter holding a non-integer id gives an empty list.
  std::vector<std::shared_ptr<SamplingrateItemData>> selectSamplingrateDataWithFilter(
      const QueryItemArray& filter);

  // The entry of exactly this rate, stored group and bit depth; nothing when it has no songs.
  std::shared_ptr<SamplingrateItemData> selectSamplingrateDataWithSamplingrate(
      int64_t samplingrate, int64_t samplingrateGroup, int64_t bit);
};
