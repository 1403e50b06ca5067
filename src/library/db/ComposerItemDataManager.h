// The composer table tblComposer (id, name, initial_key), created when an older database lacks
// it: one row per distinct composer name; the sectioned composer list and the lookup by id.
#pragma once

#include <memory>
#include <string_view>

#include "library/db/AudioManagerRoot.h"
#include "library/db/ComposerItemData.h"

class ComposerItemDataManager : public AudioManagerRoot {
 public:
  static ComposerItemDataManager& sharedManager();
  explicit ComposerItemDataManager(DatabaseManager& database = DatabaseManager::sharedManager());

  std::string dbTableName() const override { return "tblComposer"; }
  std::string dbTableCreate() const override {
    return "(id INTEGER PRIMARY KEY, name TEXT, initial_key TEXT)";
  }

  // Inserts the song's composer name (its visibleComposer) unless present.
  int64_t addDataIfNotInDBFromDocumentData(std::string_view visibleComposer);

  // Composers with songs, by section, with song and album counts. The filter is not read.
  AudioManagerResult selectComposerDataWithFilter(const QueryItemArray& filter);

  // One composer with its counts; nothing when it has no songs.
  std::shared_ptr<ComposerItemData> selectComposerDataWithID(int64_t itemID);
};
