#include "settings/ui/about/MakerLinks.h"

#include "platform/ConfigSettings.h"

namespace settingsui {
namespace {

QString address(const char* environment, const char* key) {
  const auto text = platform::ConfigSettings::text(platform::ConfigSettings::file("links.json"), environment, key);
  return text ? QString::fromStdString(*text).trimmed() : QString();
}

}  // namespace

QString makerWebsiteUrl() { return address("ORVALO_WEBSITE_URL", "websiteUrl"); }

QString makerContactUrl() { return address("ORVALO_CONTACT_URL", "contactUrl"); }

}  // namespace settingsui
