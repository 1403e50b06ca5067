// A folder listing of a Wi-Fi storage device as the kit hands it over: the counts the device
// reported and its entries in the core's order, dot-names left out.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "wifidisk/listing/FileList.h"
#include "wifidisk/records/KitRecordText.h"

struct DMPMFileInfo {
  uint64_t size = 0;
  uint64_t date = 0;  // seconds since 1970
  bool isFolder = false;
  KitText name;
  KitText path;
  uint32_t count = 0;
  std::optional<std::vector<std::string>> topImagePaths;
  bool attrState = false;  // a hidden entry

  static DMPMFileInfo from(const FileNode& node);

  std::string debugDescription() const;
  std::string description() const { return debugDescription(); }
};

struct DMPMFileListInfo {
  int count = 0;
  int totalCount = 0;
  int totalPage = 0;
  int pageSize = 0;
  std::optional<std::vector<DMPMFileInfo>> fileList;  // nullopt: the command failed

  // The counts stay the device's even where entries are left out.
  static DMPMFileListInfo from(const FileListRecord& record);

  std::string debugDescription() const;
  std::string description() const { return debugDescription(); }
};
