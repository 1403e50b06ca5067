// One directory entry of a storage listing: the entry's "storage" or "wireless" URL, whether
// it is a folder, and its size in bytes.
#pragma once

#include <cstdint>

#include "platform/Url.h"

struct OvFileInfo {
  platform::Url url;
  bool isDirectory = false;
  uint64_t fileSize = 0;
};
