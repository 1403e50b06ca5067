// What the file facade asks of the Wi-Fi storage back-end that lives above it, for "wireless"
// URLs. Registered with OvFileManager once the storage is set up; until then every Wi-Fi
// operation fails with the facade's unknown-error code.
#pragma once

#include <memory>
#include <optional>
#include <vector>

#include "platform/Url.h"
#include "storage/facade/OvFileInfo.h"
#include "storage/facade/TransferControl.h"

class IOvWirelessStorage {
 public:
  virtual ~IOvWirelessStorage() = default;
  virtual std::optional<std::vector<OvFileInfo>> contentsOfDirectoryAtURL(const platform::Url& url,
                                                                          bool skipsHiddenFiles) = 0;
  virtual bool createDirectoryAtURL(const platform::Url& url) = 0;
  virtual bool removeItemAtURL(const platform::Url& url) = 0;
  // One of the two is a "wireless" URL, the other one a local file or another "wireless" URL.
  virtual bool copyItemAtURL(const platform::Url& src, const platform::Url& dst) = 0;
  virtual bool moveItemAtURL(const platform::Url& src, const platform::Url& dst) = 0;
  virtual bool fileExistsAtURL(const platform::Url& url, bool* isDirectory) = 0;
  // The size of a file; none for a folder or a missing entry.
  virtual std::optional<uint64_t> fileSizeAtURL(const platform::Url& url) = 0;
  // The device's space in bytes, 0 when it does not tell (no session, no disk).
  virtual uint64_t totalDiskSpace() { return 0; }
  virtual uint64_t freeDiskSpace() { return 0; }
  // While the returned guard lives, the device calls of the thread that made it end at once when
  // `control` is cancelled, and a call the device did not answer is noted there. The guard is
  // released on that thread; `control` outlives it. None: the back-end cannot be called off.
  virtual std::shared_ptr<void> watchCalls(TransferControl&) { return nullptr; }
};
