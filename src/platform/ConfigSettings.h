// Settings kept in the user's configuration folder (XDG Base Directory): a JSON object in
// $XDG_CONFIG_HOME/orvalo/<name>, else ~/.config/orvalo/<name>, whose keys an environment variable
// each can override (tests set those). Read again at every call, so an edit takes effect at once.
// A file that is no JSON object, or nests deeper than BoundedJson::kMaxDepth levels, gives no
// settings and is named on the standard error with the reason (once, until the reason changes).
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace platform::ConfigSettings {

// The path of the settings file `fileName` (it need not exist); empty when neither
// XDG_CONFIG_HOME nor HOME is an absolute path.
std::filesystem::path file(std::string_view fileName);

// The environment variable's value when set and not empty, else the key's text in `file` when it
// is a non-empty string; nothing otherwise (no file, not JSON, another type).
std::optional<std::string> text(const std::filesystem::path& file, const char* environment, const char* key);

// The key's value in `file` when it is an unsigned JSON number of at most `max`; nothing otherwise.
std::optional<uint64_t> unsignedNumber(const std::filesystem::path& file, const char* key, uint64_t max);

// text() of a base address without its trailing slashes; nothing when no address is left.
std::optional<std::string> baseUrl(const std::filesystem::path& file, const char* environment, const char* key);

// The addresses the program opens or shares, each a key of links.json or its environment variable
// (the README's settings table lists them). Nothing while unset or blank, or when it is not a web
// address (isWebLink): whatever would show or open that address is then left out, never shown
// with a made-up one.
enum class Link {
  Website,         // websiteUrl, ORVALO_WEBSITE_URL: the maker's web site
  Contact,         // contactUrl, ORVALO_CONTACT_URL: the maker's contact page
  HighResGuide,    // highResGuideUrl, ORVALO_HIGH_RES_GUIDE_URL: how to get hi-res songs into the library
  HighResAbout,    // highResAboutUrl, ORVALO_HIGH_RES_ABOUT_URL: what high resolution is
  Share,           // shareUrl, ORVALO_SHARE_URL: the address written into a shared text
};
std::optional<std::string> link(Link link);
// Whether `text` is an http or https address with a host, the only links the program opens.
bool isWebLink(std::string_view text);
// The page of the about screen's product n (1, 2, ...): productUrl<n>, ORVALO_PRODUCT_URL_<n>.
std::optional<std::string> productLink(int n);

}  // namespace platform::ConfigSettings
