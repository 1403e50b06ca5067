#include "platform/ConfigSettings.h"

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <mutex>
#include <sstream>

#include <nlohmann/json.hpp>

#include "platform/BoundedJson.h"
#include "platform/Url.h"

namespace platform::ConfigSettings {

std::filesystem::path file(std::string_view fileName) {
  std::filesystem::path config;
  if (const char* xdg = std::getenv("XDG_CONFIG_HOME"); xdg && xdg[0] == '/') config = xdg;
  else if (const char* home = std::getenv("HOME"); home && home[0] == '/') config = std::filesystem::path(home) / ".config";
  else return {};
  return config / "orvalo" / fileName;
}

namespace {

// Says why a settings file or a link is refused, once: the files are read again at every call, and
// the reason is written again only when it changes. An empty reason forgets the last one.
void reportRefusal(const std::string& what, const std::string& reason) {
  static std::mutex mutex;
  static std::map<std::string, std::string> reported;
  std::lock_guard lock(mutex);
  if (reason.empty()) {
    reported.erase(what);
    return;
  }
  auto [it, added] = reported.try_emplace(what, reason);
  if (!added && it->second == reason) return;
  it->second = reason;
  std::fprintf(stderr, "%s refused: %s\n", what.c_str(), reason.c_str());
}

// The file's JSON object; null when there is no file or it holds no object. A file that is there
// but refused is named on the standard error with the reason.
nlohmann::json object(const std::filesystem::path& file) {
  if (file.empty()) return nullptr;
  std::ifstream in(file);
  if (!in) return nullptr;
  std::stringstream contents;
  contents << in.rdbuf();
  const std::string text = contents.str();
  // A deep value would overflow the stack when copied or compared; settings files are flat.
  if (!BoundedJson::nestingWithin(text)) {
    reportRefusal("Settings file " + file.string(), "its JSON nests deeper than " +
                                                         std::to_string(BoundedJson::kMaxDepth) +
                                                         " levels; its settings are left unset");
    return nullptr;
  }
  nlohmann::json json = nlohmann::json::parse(text, nullptr, /*allow_exceptions=*/false);
  if (json.is_discarded()) {
    reportRefusal("Settings file " + file.string(), "it is not JSON; its settings are left unset");
    return nullptr;
  }
  if (!json.is_object()) {
    reportRefusal("Settings file " + file.string(), "it holds no JSON object; its settings are left unset");
    return nullptr;
  }
  reportRefusal("Settings file " + file.string(), {});
  return json;
}

}  // namespace

std::optional<uint64_t> unsignedNumber(const std::filesystem::path& file, const char* key, uint64_t max) {
  const nlohmann::json json = object(file);
  if (!json.is_object()) return std::nullopt;
  const auto it = json.find(key);
  if (it == json.end() || !it->is_number_unsigned() || it->get<uint64_t>() > max) return std::nullopt;
  return it->get<uint64_t>();
}

std::optional<std::string> text(const std::filesystem::path& file, const char* environment, const char* key) {
  if (const char* value = std::getenv(environment); value && *value) return std::string(value);
  const nlohmann::json json = object(file);
  if (!json.is_object()) return std::nullopt;
  auto it = json.find(key);
  if (it == json.end() || !it->is_string() || it->get<std::string>().empty()) return std::nullopt;
  return it->get<std::string>();
}

std::optional<std::string> baseUrl(const std::filesystem::path& file, const char* environment, const char* key) {
  auto url = text(file, environment, key);
  while (url && !url->empty() && url->back() == '/') url->pop_back();
  // "/" alone names no server.
  if (url && url->empty()) return std::nullopt;
  return url;
}

namespace {

std::optional<std::string> linkText(const char* environment, const char* key) {
  const std::filesystem::path links = file("links.json");
  auto url = text(links, environment, key);
  if (!url) return std::nullopt;
  const size_t first = url->find_first_not_of(" \t\r\n");
  if (first == std::string::npos) return std::nullopt;
  const size_t last = url->find_last_not_of(" \t\r\n");
  std::string trimmed = url->substr(first, last - first + 1);
  // The program hands these to the desktop's opener: another scheme ("file:", "javascript:",
  // "smb:") would open a local program or a share instead of a page.
  const char* variable = std::getenv(environment);
  const std::string source = variable && *variable ? "Link " + std::string(environment)
                                                   : "Link " + std::string(key) + " of " + links.string();
  if (!isWebLink(trimmed)) {
    std::string shown = trimmed;
    for (char& c : shown)
      if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f) c = '?';  // no control codes to a terminal
    reportRefusal(source, "\"" + shown + "\" is not an http or https address with a host; the link is left unset");
    return std::nullopt;
  }
  reportRefusal(source, {});
  return trimmed;
}

}  // namespace

bool isWebLink(std::string_view text) {
  const Url url = Url::parse(text);
  if (!url.isValid() || url.host().empty()) return false;
  std::string scheme = url.scheme();
  for (char& c : scheme) c = char(std::tolower(static_cast<unsigned char>(c)));
  return scheme == "https" || scheme == "http";
}

std::optional<std::string> link(Link link) {
  switch (link) {
    case Link::Website: return linkText("ORVALO_WEBSITE_URL", "websiteUrl");
    case Link::Contact: return linkText("ORVALO_CONTACT_URL", "contactUrl");
    case Link::HighResGuide: return linkText("ORVALO_HIGH_RES_GUIDE_URL", "highResGuideUrl");
    case Link::HighResAbout: return linkText("ORVALO_HIGH_RES_ABOUT_URL", "highResAboutUrl");
    case Link::Share: return linkText("ORVALO_SHARE_URL", "shareUrl");
  }
  return std::nullopt;
}

std::optional<std::string> productLink(int n) {
  if (n < 1) return std::nullopt;
  const std::string environment = "ORVALO_PRODUCT_URL_" + std::to_string(n);
  const std::string key = "productUrl" + std::to_string(n);
  return linkText(environment.c_str(), key.c_str());
}

}  // namespace platform::ConfigSettings
