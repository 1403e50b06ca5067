/*
 * Turns a navigation step into a row and back. The constructor derives a text key from the object
 * through quickLocationValue, and mediaItem() later hands that key and the view type to
 * QuickFunctionLibrary to find the object. View types are stored by name and converted on the way
 * in and out.
 */
#include "extras/quick/records/OvQuickFunctionLocationItem.h"

#include "extras/quick/records/QuickFunctionLibrary.h"
#include "library/model/BaseMediaItem.h"
#include "shell/vocabulary/ViewType.h"

namespace {

platform::Value viewTypeNameValue(int64_t viewType) {
  // A value outside the list has no name and is written as NULL.
  if (!isValidViewType(viewType)) return platform::Value();
  return platform::Value(std::string(nameOfViewType(viewType)));
}

// A NULL column and a name that gives ViewTypeNone both come back as 0, the value a
// default-constructed step has.
int64_t viewTypeFromStoredName(const std::optional<std::string>& name) {
  if (!name) return 0;
  const ViewType type = viewTypeFromName(*name, ViewTypeNone);
  return type == ViewTypeNone ? 0 : int64_t(type);
}

}  // namespace

// hasMediaItem has to be set before the move empties the parameter. Members are initialised in the
// order the header declares them, so hasMediaItem must stay declared above mediaItem_.
OvQuickFunctionLocationItem::OvQuickFunctionLocationItem(int64_t viewType, int64_t nextViewType,
                                                         std::shared_ptr<BaseMediaItem> mediaItem, int64_t storageType)
    : viewType(viewType), nextViewType(nextViewType), storage_type(storageType), hasMediaItem(mediaItem != nullptr),
      mediaItem_(std::move(mediaItem)) {
  if (mediaItem_) storeItemValue();
}

bool OvQuickFunctionLocationItem::updateFromDataRow(sqlite3_stmt* stmt) {
  itemID = columnInt64WithStmt(stmt, "id");
  qfID = columnInt64WithStmt(stmt, "qf_id");
  order = uint64_t(columnInt64WithStmt(stmt, "sort_order"));
  viewType = viewTypeFromStoredName(columnStringWithStmt(stmt, "viewType"));
  nextViewType = viewTypeFromStoredName(columnStringWithStmt(stmt, "nextViewType"));
  itemValue = columnStringWithStmt(stmt, "value").value_or("");
  storage_type = columnInt64WithStmt(stmt, "storage_type");
  hasMediaItem = columnInt64WithStmt(stmt, "hasMediaItem") != 0;
  return true;
}

// The order is that of the columns in kInsertSql and of dbValues; change the three together.
const SqlBindTypes& OvQuickFunctionLocationItem::dbTypes() {
  static const SqlBindTypes types{sqlbind::kLong, sqlbind::kLong, sqlbind::kText, sqlbind::kText,
                                  sqlbind::kText, sqlbind::kLong, sqlbind::kLong};
  return types;
}

SqlBindValues OvQuickFunctionLocationItem::dbValues() const {
  return {qfID,         int64_t(order), viewTypeNameValue(viewType), viewTypeNameValue(nextViewType),
          itemValue,    storage_type,   int64_t(hasMediaItem ? 1 : 0)};
}

void OvQuickFunctionLocationItem::storeItemValue() {
  if (!mediaItem_) return;
  // When the object is not of the kind this view type lists, itemValue keeps what it had. In a new
  // step that is empty, so mediaItem() finds nothing although hasMediaItem is true.
  if (auto value = quickLocationValue(viewType, *mediaItem_)) itemValue = *value;
}

std::shared_ptr<BaseMediaItem> OvQuickFunctionLocationItem::loadMediaItem() const {
  if (itemValue.empty()) return nullptr;
  return QuickFunctionLibrary::current().objectForValue(viewType, itemValue);
}

std::shared_ptr<BaseMediaItem> OvQuickFunctionLocationItem::mediaItem() {
  if (!hasMediaItem) return nullptr;
  // The result replaces the held object even when it is null, so an object deleted since the last
  // call is not handed out again.
  mediaItem_ = loadMediaItem();
  return mediaItem_;
}
