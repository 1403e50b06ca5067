// One row of a section count: the section's title and the number of rows it spans.
#pragma once

#include <cstdint>
#include <string>

#include "library/db/DatabaseObjectRoot.h"

class SectionItemData : public DatabaseObjectRoot {
 public:
  SectionItemData() = default;
  SectionItemData(std::string key, int64_t count) : key(std::move(key)), count(count) {}

  // Reads "initial_key" into key and "count" into count; the row counts when count > 0.
  bool updateFromDataRow(sqlite3_stmt* stmt) override;

  std::string key;
  int64_t count = 0;
};
