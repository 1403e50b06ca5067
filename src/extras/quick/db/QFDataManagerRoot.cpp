/*
 * Builds the SQL for one quick-function table from the strings a derived manager returns; without
 * a table name, setup and deletion report success and run nothing.
 */
#include "extras/quick/db/QFDataManagerRoot.h"

#include "extras/quick/db/QFDatabaseManager.h"

bool QFDataManagerRoot::setupDB() {
  const std::string table = dbTableName(), columns = dbTableCreate();
  if (table.empty() || columns.empty()) return true;
  return database_.executeUserMultipleUpdate({"CREATE TABLE IF NOT EXISTS " + table + columns + ";"});
}

bool QFDataManagerRoot::deleteWithID(int64_t itemID) {
  const std::string table = dbTableName();
  if (table.empty()) return true;
  // An id that no row has gives 0, not -1, so it counts as success.
  return database_.executeUpdate("DELETE FROM " + table + " WHERE id = ?", {sqlbind::kLong}, {itemID}) != -1;
}

std::string QFDataManagerRoot::getSelectIDSQLFromName(const std::string& name) const {
  // A name typed by the user: quoted, with its quotes doubled, never pasted in as SQL.
  std::string quoted = "'";
  // O'Neil becomes 'O''Neil', which SQLite reads back as the typed name.
  for (char c : name) {
    if (c == '\'') quoted += '\'';
    quoted += c;
  }
  quoted += '\'';
  return "SELECT id FROM " + dbTableName() + " WHERE name = " + quoted;
}
