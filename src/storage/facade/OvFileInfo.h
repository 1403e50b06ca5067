// One directory entry of a storage listing: the entry's URL in its storage's form, whether it
// is a folder, its size in bytes and its two dates. Made once by a listing, never changed.
#pragma once

#include <chrono>
#include <cstdint>

#include "platform/Url.h"

struct OvFileInfo {
  platform::Url url;
  bool isDirectory = false;
  uint64_t fileSize = 0;
  std::chrono::system_clock::time_point createDate{};
  std::chrono::system_clock::time_point modifyDate{};
};
