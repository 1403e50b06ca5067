// The files a user has ticked while editing a folder of a storage accessory. The editing
// screens hand the same object from folder to folder, so ticks survive moving between them.
#pragma once

#include <set>
#include <string>

class OvEditStorageFileCheckStatus {
 public:
  std::set<std::string> filePaths;
};
