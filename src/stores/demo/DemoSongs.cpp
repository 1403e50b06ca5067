/*
 * Turns the built-in table of demo files into download items by joining each entry's path to the
 * base address. The result is all or nothing: a single address that does not parse or that the
 * transport refuses empties the whole list.
 */
#include "stores/demo/DemoSongs.h"

#include "platform/LocalizedString.h"
#include "platform/net/HttpWorker.h"
#include "stores/account/StoreSettings.h"

namespace DemoSongs {

std::vector<std::shared_ptr<OvDemoItem>> demoItems(const std::optional<std::string>& baseUrl) {
  std::vector<std::shared_ptr<OvDemoItem>> items;
  if (!baseUrl || baseUrl->empty()) return items;
  std::string base = *baseUrl;
  while (!base.empty() && base.back() == '/') base.pop_back();
  for (const Entry& entry : kEntries) {
    const std::string address = base + entry.path;
    const platform::Url url = platform::Url::parse(address);
    // Only a web address the transport accepts (https, or http to this machine).
    if (!url.isValid() || !platform::HttpWorker::isAllowedWebUrl(address)) return {};
    items.push_back(OvDemoItem::itemWithDisplayName(platform::localizedString(entry.displayNameKey), entry.displaySize,
                                                    entry.fileName, entry.fileSize, entry.samplingRate, entry.bitCount,
                                                    url));
  }
  return items;
}

std::vector<std::shared_ptr<OvDemoItem>> demoItems() { return demoItems(StoreSettings::demoBaseUrl()); }

}  // namespace DemoSongs
