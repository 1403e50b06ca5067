#include "settings/firmware/FirmwareVersionFetch.h"

#include "stores/net/JSONHttpManager.h"

namespace FirmwareVersionFetch {

void fetch(const std::string& url, Completion completion, std::shared_ptr<platform::HttpWorker> worker) {
  auto manager = JSONHttpManager::create(std::move(worker));
  manager->setHandler([completion = std::move(completion)](JSONHttpManager&, const std::optional<platform::Data>& data,
                                                           const std::optional<platform::Error>& error) {
    std::optional<FirmwareVersionFile> file;
    if (!error && data) file = FirmwareVersionFile::parse(*data);
    if (completion) completion(file);
  });
  // The request holds its manager until the handler ran.
  manager->startConnectionWithURL(url, std::vector<std::string>{});
}

}  // namespace FirmwareVersionFetch
