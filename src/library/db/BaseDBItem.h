// A named row of the library database: its row id, display name and section initial.
#pragma once

#include <cstdint>
#include <string>

#include "library/db/DatabaseObjectRoot.h"

class BaseDBItem : public DatabaseObjectRoot {
 public:
  int64_t itemID = 0;
  std::string name;
  std::string initial_key;
};
