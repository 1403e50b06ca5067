/*
 * Asks ConfigSettings for the maker's addresses on every call, keeping no copy, and turns an unset
 * one into an empty string that callers can test before showing a row.
 */
#include "settings/ui/about/MakerLinks.h"

#include "platform/ConfigSettings.h"

namespace settingsui {
namespace {

QString text(const std::optional<std::string>& address) {
  return address ? QString::fromStdString(*address) : QString();
}

}  // namespace

QString makerWebsiteUrl() { return text(platform::ConfigSettings::link(platform::ConfigSettings::Link::Website)); }

QString makerContactUrl() { return text(platform::ConfigSettings::link(platform::ConfigSettings::Link::Contact)); }

QString makerProductUrl(int n) { return text(platform::ConfigSettings::productLink(n)); }

}  // namespace settingsui
