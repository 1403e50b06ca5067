// The format list: per audio format, the entry of its hi-res songs and the entry of the
// others; all hi-res entries first (highest format code first), then the standard ones.
// Computed from tblSong by grouping; there is no table of its own.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "library/db/AudioManagerRoot.h"
#include "library/db/FormatItemData.h"

class FormatItemDataManager : public AudioManagerRoot {
 public:
  static FormatItemDataManager& sharedManager();
  explicit FormatItemDataManager(DatabaseManager& database = DatabaseManager::sharedManager());

  std::string dbTableName() const override { return "tblFormat"; }

  // The list; Format items restrict it to those formats. A non-integer value gives nothing.
  std::vector<std::shared_ptr<FormatItemData>> selectFormatDataWithFilter(
      const QueryItemArray& filter);

  // The format's hi-res entry when it has hi-res songs, else its standard entry, else nothing.
  std::shared_ptr<FormatItemData> selectFormatDataWithFormatType(int64_t formatType);

 private:
  std::vector<std::shared_ptr<FormatItemData>> selectFormats(const std::string& condition,
                                                             const SqlBindTypes& types,
                                                             const SqlBindValues& values);
};
