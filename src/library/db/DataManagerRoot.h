// Base of the table managers: each owns one table of the library database and its statements,
// all run through DatabaseManager. A manager names its table and, where the code creates the
// table itself, the table's column list.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "library/db/DatabaseManager.h"

class DataManagerRoot {
 public:
  explicit DataManagerRoot(DatabaseManager& database) : database_(database) {}
  virtual ~DataManagerRoot() = default;
  DataManagerRoot(const DataManagerRoot&) = delete;
  DataManagerRoot& operator=(const DataManagerRoot&) = delete;

  virtual std::string dbTableName() const { return {}; }
  virtual std::string dbTableCreate() const { return {}; }

  // "CREATE TABLE IF NOT EXISTS <name><columns>;" when both hooks give a text; else true.
  bool setupDB();
  // A hook for later schema changes.
  virtual bool updateDB() { return true; }

  // Deletes the row with the id; false only when the statement failed. True without a table.
  bool deleteWithID(int64_t itemID);

  // "SELECT id FROM <table> WHERE name = <name>"; callers pass "?" so the name is a parameter
  // of the enclosing statement.
  std::string getSelectIDSQLFromName(std::string_view name) const;

  DatabaseManager& database() const { return database_; }

 protected:
  // setupDB, then updateDB; concrete managers call it at the end of their constructor.
  void init() {
    setupDB();
    updateDB();
  }
  // Now, in the whole seconds since 1970 that the tables keep.
  static int64_t nowSeconds();

 private:
  DatabaseManager& database_;
};
