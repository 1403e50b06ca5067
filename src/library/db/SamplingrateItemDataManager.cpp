/*
 * Builds the sampling-rate list by counting songs in tblSong. The filter becomes one condition
 * text with its bound values, which two queries share: one for the hi-res groups, one for group 0.
 * The second result is appended to the first, which puts the songs that are not hi-res last. A
 * separate lookup finds a single combination.
 */
#include "library/db/SamplingrateItemDataManager.h"

namespace {
using sqlbind::kLong;
}  // namespace

SamplingrateItemDataManager& SamplingrateItemDataManager::sharedManager() {
  static SamplingrateItemDataManager manager;
  return manager;
}

SamplingrateItemDataManager::SamplingrateItemDataManager(DatabaseManager& database)
    : AudioManagerRoot(database) {
  init();
}

std::vector<std::shared_ptr<SamplingrateItemData>>
SamplingrateItemDataManager::selectSamplingrateDataWithFilter(const QueryItemArray& filter) {
  std::string condition;
  SqlBindTypes types;
  SqlBindValues values;
  for (const auto& item : filter) {
    if (!item) continue;
    const char* text = nullptr;
    switch (item->type()) {
      case QueryItemTypeArtistID: text = " AND artist_id = ?"; break;
      case QueryItemTypeAlbumArtistID:
        // The album artist is matched through the song's album in tblAlbum. Each condition starts
        // with AND because both queries already have a WHERE.
        text = " AND album_id IN (SELECT id FROM tblAlbum WHERE album_artist_id = ?)";
        break;
      case QueryItemTypeSamplingrateGroup: text = " AND samplingrate_group = ?"; break;
      default: break;
    }
    if (!text) continue;
    const auto value = integerItemValue(*item);
    // Ends with an empty list, as skipping the condition would count songs the filter meant to
    // leave out.
    if (!value) return {};
    condition += text;
    types.push_back(kLong);
    values.emplace_back(*value);
  }
  // Grouping by bit as well keeps depths apart at one rate: 96000 with 24 bit and 96000 with 32
  // bit give two entries.
  auto rows = database().executeSelectRows<SamplingrateItemData>(
      "select samplingrate_group, bit, samplingrate, count(id) from tblSong"
      " where samplingrate_group != 0" + condition +
          " group by samplingrate_group, bit order by samplingrate_group DESC, bit DESC",
      types, values);
  // Here bit is left out of the grouping, so all these songs fall into one entry whatever their
  // depth. If the filter asks for group 96000, this query finds nothing, as no group is both 0 and
  // 96000.
  auto other = database().executeSelectRows<SamplingrateItemData>(
      "select samplingrate_group, bit, samplingrate, count(id) from tblSong"
      " where samplingrate_group = 0" + condition +
          " group by samplingrate_group order by samplingrate_group DESC",
      types, values);
  rows.insert(rows.end(), other.begin(), other.end());
  return rows;
}

std::shared_ptr<SamplingrateItemData>
SamplingrateItemDataManager::selectSamplingrateDataWithSamplingrate(int64_t samplingrate,
                                                                    int64_t samplingrateGroup,
                                                                    int64_t bit) {
  // With GROUP BY, no matching songs means no row, where a bare count would return one row of 0.
  // For group 0 the count covers only songs of this exact rate and depth, not the whole last entry
  // of the list.
  const auto rows = database().executeSelectRows<SamplingrateItemData>(
      "select samplingrate_group, bit, samplingrate, count(id) from tblSong"
      " where samplingrate_group = ? AND samplingrate = ? AND bit = ?"
      " group by samplingrate_group order by samplingrate_group DESC",
      {kLong, kLong, kLong}, {samplingrateGroup, samplingrate, bit});
  return rows.empty() ? nullptr : rows.front();
}
