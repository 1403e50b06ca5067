/*
 * Adapts the wireless file manager to the engine's stream registry by answering with an address
 * instead of an open file.
 */
#include "storage/wireless/OvWirelessStorageByteStreams.h"

#include "engine/io/OvByteStream.h"
#include "storage/wireless/OvWirelessStorageFileManager.h"

namespace {

class WirelessStorageByteStreams final : public OvByteStreamScheme {
 public:
  explicit WirelessStorageByteStreams(std::shared_ptr<OvWirelessStorageFileManager> files) : files_(std::move(files)) {}
  // The engine opens the http address itself.
  OvFileRef open(const platform::Url&, int32_t) override { return nullptr; }
  platform::Url httpURL(const platform::Url& url) override {
    // Without a known disk folder there is no address, and the engine gets an empty Url.
    return files_->convertHttpURL(url).value_or(platform::Url{});
  }

 private:
  std::shared_ptr<OvWirelessStorageFileManager> files_;
};

}  // namespace

// The adapter shares ownership of the manager, keeping it alive while registered.
void OvRegisterWirelessStorageByteStreams(std::shared_ptr<OvWirelessStorageFileManager> files) {
  OvRegisterByteStreamScheme(OvWirelessStorageFileManager::kScheme,
                             files ? std::make_shared<WirelessStorageByteStreams>(std::move(files)) : nullptr);
}
