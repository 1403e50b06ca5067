/*
 * Turns the cells of a SQLite result row into C++ values for the row types. The by-name readers
 * share columnIndexWithStmt and treat its -1 as an absent column, while db_value_s takes a
 * position and checks its range itself. Nothing here steps the statement, so it must already stand
 * on a row.
 */
#include "library/db/DatabaseObjectRoot.h"

#include <cstring>

bool DatabaseObjectRoot::updateFromDataRow(sqlite3_stmt*) { return false; }

int DatabaseObjectRoot::columnIndexWithStmt(sqlite3_stmt* stmt, const char* name) {
  const int count = sqlite3_column_count(stmt);
  for (int i = 0; i < count; ++i) {
    const char* column = sqlite3_column_name(stmt, i);
    // The names are scanned again on each read, so reading n columns by name costs n scans per
    // row.
    if (column && std::strcmp(column, name) == 0) return i;
  }
  return -1;
}

int32_t DatabaseObjectRoot::columnIntWithStmt(sqlite3_stmt* stmt, const char* name) {
  const int index = columnIndexWithStmt(stmt, name);
  return index < 0 ? 0 : sqlite3_column_int(stmt, index);
}

int64_t DatabaseObjectRoot::columnInt64WithStmt(sqlite3_stmt* stmt, const char* name) {
  const int index = columnIndexWithStmt(stmt, name);
  return index < 0 ? 0 : sqlite3_column_int64(stmt, index);
}

double DatabaseObjectRoot::columnDoubleWithStmt(sqlite3_stmt* stmt, const char* name) {
  const int index = columnIndexWithStmt(stmt, name);
  return index < 0 ? 0.0 : sqlite3_column_double(stmt, index);
}

std::optional<std::string> DatabaseObjectRoot::columnStringWithStmt(sqlite3_stmt* stmt,
                                                                    const char* name) {
  const int index = columnIndexWithStmt(stmt, name);
  // The type is asked before sqlite3_column_text, which may convert the cell and leave its
  // reported type undefined.
  if (index < 0 || sqlite3_column_type(stmt, index) == SQLITE_NULL) return std::nullopt;
  const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(stmt, index));
  if (!text) return std::nullopt;
  // Asked after the text call, the byte count is that of the UTF-8 form; passing it keeps text
  // with embedded zero bytes whole.
  return std::string(text, static_cast<size_t>(sqlite3_column_bytes(stmt, index)));
}

std::span<const uint8_t> DatabaseObjectRoot::columnBlobWithStmt(sqlite3_stmt* stmt,
                                                               const char* name) {
  const int index = columnIndexWithStmt(stmt, name);
  if (index < 0) return {};
  const auto* bytes = static_cast<const uint8_t*>(sqlite3_column_blob(stmt, index));
  // SQLite also gives a null pointer for a zero-length blob, so that reads the same as NULL.
  if (!bytes) return {};
  return {bytes, static_cast<size_t>(sqlite3_column_bytes(stmt, index))};
}

std::string DatabaseObjectRoot::db_value_s(sqlite3_stmt* stmt, int index) {
  if (index < 0 || index >= sqlite3_column_count(stmt)) return {};
  const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(stmt, index));
  if (!text) return {};
  return std::string(text, static_cast<size_t>(sqlite3_column_bytes(stmt, index)));
}
