// One navigation step of a quick function's place (a row of tblQFLocation): the screen it was
// taken on, the screen it opened and the key of the library object that screen showed, by which
// the object is found again each time the place opens.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "library/db/DatabaseManager.h"
#include "library/db/DatabaseObjectRoot.h"

class BaseMediaItem;

class OvQuickFunctionLocationItem : public DatabaseObjectRoot {
 public:
  static constexpr const char* kInsertSql =
      "INSERT INTO tblQFLocation (qf_id, sort_order, viewType, nextViewType, value, storage_type, hasMediaItem) "
      "values(?,?,?,?,?,?,?)";

  OvQuickFunctionLocationItem() = default;
  // A new step; keys the object at once.
  OvQuickFunctionLocationItem(int64_t viewType, int64_t nextViewType, std::shared_ptr<BaseMediaItem> mediaItem,
                              int64_t storageType);

  bool updateFromDataRow(sqlite3_stmt* stmt) override;
  // The insert's values: qf_id, sort_order, the two view-type names, value, storage_type, hasMediaItem.
  SqlBindValues dbValues() const;
  static const SqlBindTypes& dbTypes();

  // Sets itemValue from the held object when it is the record this step's screen lists.
  void storeItemValue();
  // Looks the object up again by itemValue; none when it is gone.
  std::shared_ptr<BaseMediaItem> loadMediaItem() const;
  // None without an object; else looked up again at every call and kept.
  std::shared_ptr<BaseMediaItem> mediaItem();

  int64_t itemID = -1;
  int64_t qfID = -1;
  uint64_t order = 0;
  int64_t viewType = 0;
  int64_t nextViewType = 0;
  std::string itemValue;
  int64_t storage_type = 0;
  bool hasMediaItem = false;

 private:
  std::shared_ptr<BaseMediaItem> mediaItem_;
};
