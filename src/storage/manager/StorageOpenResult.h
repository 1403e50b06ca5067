// The answer of the storage manager's open-if-needed operations.
#pragma once

#include <cstdint>

enum StorageOpenResult : int64_t {
  StorageOpenResultNotConnected = 0,  // no external storage is connected
  StorageOpenResultNotAvailable = 1,  // connected and closed, and opening is not allowed now
  StorageOpenResultOpened = 2,        // open (already, or opened now)
  StorageOpenResultFailed = 3,        // opening failed, or the type has no accessory to open
};
