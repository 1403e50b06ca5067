/*
 * Turns the table name and columns a subclass supplies into SQL, which setupDB and deleteWithID
 * run at once and getSelectIDSQLFromName only returns.
 */
#include "library/db/DataManagerRoot.h"

#include <chrono>

int64_t DataManagerRoot::nowSeconds() {
  return std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch()).count();
}

bool DataManagerRoot::setupDB() {
  const std::string name = dbTableName();
  const std::string create = dbTableCreate();
  if (name.empty() || create.empty()) return true;
  // False means only that the database could not be opened; a failing CREATE still gives true.
  return database_.executeUserMultipleUpdate({"CREATE TABLE IF NOT EXISTS " + name + create + ";"});
}

bool DataManagerRoot::deleteWithID(int64_t itemID) {
  const std::string name = dbTableName();
  if (name.empty()) return true;
  // executeUpdate returns the changed row count, so an absent id gives 0 and counts as success.
  return database_.executeUpdate("DELETE FROM " + name + " WHERE ID = ?",
                                 {std::string(SQLBINDTYPE_LONG)}, {itemID}) != -1;
}

std::string DataManagerRoot::getSelectIDSQLFromName(std::string_view name) const {
  return "SELECT id FROM " + dbTableName() + " WHERE name = " + std::string(name);
}
