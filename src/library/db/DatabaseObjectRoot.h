// Base of every row object of the library database: a row fills itself from a SQLite statement
// positioned on a result row, reading columns by name (exact, byte for byte) or by position.
#pragma once

#include <sqlite3.h>

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "platform/Value.h"

class DatabaseObjectRoot {
 public:
  DatabaseObjectRoot() = default;
  virtual ~DatabaseObjectRoot() = default;

  // Fills the object from the row; answers whether the row counts. The base reads nothing.
  virtual bool updateFromDataRow(sqlite3_stmt* stmt);

  // Bind tags and values of a row's own insert and delete statements; none by default.
  virtual std::optional<std::vector<std::string>> getInsertDataBindTypes() const { return {}; }
  virtual std::optional<platform::Array> getInsertDataBindValues() const { return {}; }
  virtual std::optional<std::vector<std::string>> getDeleteDataBindTypes() const { return {}; }
  virtual std::optional<platform::Array> getDeleteDataBindValues() const { return {}; }

  // Index of the first result column named exactly `name`, -1 when there is none.
  static int columnIndexWithStmt(sqlite3_stmt* stmt, const char* name);
  // Values of the named column; a missing column reads 0, nothing or an empty span.
  static int32_t columnIntWithStmt(sqlite3_stmt* stmt, const char* name);
  static int64_t columnInt64WithStmt(sqlite3_stmt* stmt, const char* name);
  static double columnDoubleWithStmt(sqlite3_stmt* stmt, const char* name);
  // The UTF-8 text; nothing for NULL or a missing column.
  static std::optional<std::string> columnStringWithStmt(sqlite3_stmt* stmt, const char* name);
  // The bytes as SQLite holds them, valid until the statement moves on.
  static std::span<const uint8_t> columnBlobWithStmt(sqlite3_stmt* stmt, const char* name);
  // The text of the column at `index`, the empty string for NULL.
  static std::string db_value_s(sqlite3_stmt* stmt, int index);
};
