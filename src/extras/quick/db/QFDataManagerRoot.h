// The base of the quick-function table managers: the table's name and, where a manager makes
// its own table, its columns; the tables themselves come with the database template.
#pragma once

#include <cstdint>
#include <string>

class QFDatabaseManager;

class QFDataManagerRoot {
 public:
  explicit QFDataManagerRoot(QFDatabaseManager& database) : database_(database) {}
  virtual ~QFDataManagerRoot() = default;

  virtual std::string dbTableName() const { return {}; }
  // The column part of a create statement; none: the table comes with the template.
  virtual std::string dbTableCreate() const { return {}; }
  virtual int64_t dbTableVersion() const { return 0; }

  // Creates the table when both its name and columns are known; true otherwise.
  bool setupDB();
  // No migration.
  bool updateDB() { return true; }
  // Deletes the row with that id; false only when the statement failed.
  bool deleteWithID(int64_t itemID);
  // A select of the ids of rows with that name (the name is quoted as an SQL literal).
  std::string getSelectIDSQLFromName(const std::string& name) const;

  QFDatabaseManager& database() const { return database_; }

 private:
  QFDatabaseManager& database_;
};
