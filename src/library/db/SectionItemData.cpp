/*
 * Reads a section's title and row count, and rejects empty sections.
 */
#include "library/db/SectionItemData.h"

bool SectionItemData::updateFromDataRow(sqlite3_stmt* stmt) {
  key = columnStringWithStmt(stmt, "initial_key").value_or(std::string());
  count = columnInt64WithStmt(stmt, "count");
  return count > 0;
}
