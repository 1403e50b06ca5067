/*
 * Builds the format list by grouping the songs on format_type, in two queries that differ only in
 * their test of samplingrate_group. Both public selects write a condition with its binds and hand
 * them to selectFormats, which joins the two results into one list.
 */
#include "library/db/FormatItemDataManager.h"

namespace {
using sqlbind::kLong;
}  // namespace

FormatItemDataManager& FormatItemDataManager::sharedManager() {
  static FormatItemDataManager manager;
  return manager;
}

FormatItemDataManager::FormatItemDataManager(DatabaseManager& database)
    : AudioManagerRoot(database) {
  init();
}

// The condition is pasted directly before the split test, so it must be empty or end in "AND ".
std::vector<std::shared_ptr<FormatItemData>> FormatItemDataManager::selectFormats(
    const std::string& condition, const SqlBindTypes& types, const SqlBindValues& values) {
  // The hi-res entries, then the standard ones, each by format code, highest first.
  std::vector<std::shared_ptr<FormatItemData>> rows;
  for (const char* split : {"0 < samplingrate_group", "0 = samplingrate_group"}) {
    auto part = database().executeSelectRows<FormatItemData>(
        "select format_type, count(id), max(samplingrate_group) from tblSong where " +
            condition + split + " group by format_type order by format_type DESC",
        types, values);
    rows.insert(rows.end(), part.begin(), part.end());
  }
  return rows;
}

std::vector<std::shared_ptr<FormatItemData>> FormatItemDataManager::selectFormatDataWithFilter(
    const QueryItemArray& filter) {
  std::string condition;
  SqlBindTypes types;
  SqlBindValues values;
  for (const auto& item : filter) {
    if (!item || item->type() != QueryItemTypeFormat) continue;
    const auto value = integerItemValue(*item);
    if (!value) return {};
    condition += "format_type = ? AND ";
    // Types and values grow together, one of each per "?", in the order the marks appear.
    types.push_back(kLong);
    values.emplace_back(*value);
  }
  return selectFormats(condition, types, values);
}

std::shared_ptr<FormatItemData> FormatItemDataManager::selectFormatDataWithFormatType(
    int64_t formatType) {
  const auto rows = selectFormats("format_type = ? AND ", {kLong}, {formatType});
  // The hi-res query runs first, so front() is the hi-res entry if there is one: a format with
  // both kinds gives two rows and the second is dropped.
  return rows.empty() ? nullptr : rows.front();
}
