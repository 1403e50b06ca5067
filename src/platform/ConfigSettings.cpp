#include "platform/ConfigSettings.h"

#include <cstdlib>
#include <fstream>
#include <sstream>

#include <nlohmann/json.hpp>

namespace platform::ConfigSettings {

std::filesystem::path file(std::string_view fileName) {
  std::filesystem::path config;
  if (const char* xdg = std::getenv("XDG_CONFIG_HOME"); xdg && xdg[0] == '/') config = xdg;
  else if (const char* home = std::getenv("HOME"); home && home[0] == '/') config = std::filesystem::path(home) / ".config";
  else return {};
  return config / "orvalo" / fileName;
}

namespace {

// The file's JSON object; null when there is no file or it holds no object.
nlohmann::json object(const std::filesystem::path& file) {
  if (file.empty()) return nullptr;
  std::ifstream in(file);
  if (!in) return nullptr;
  std::stringstream contents;
  contents << in.rdbuf();
  nlohmann::json json = nlohmann::json::parse(contents.str(), nullptr, false);
  return json.is_object() ? json : nullptr;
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
  auto url = text(file("links.json"), environment, key);
  if (!url) return std::nullopt;
  const size_t first = url->find_first_not_of(" \t\r\n");
  if (first == std::string::npos) return std::nullopt;
  const size_t last = url->find_last_not_of(" \t\r\n");
  return url->substr(first, last - first + 1);
}

}  // namespace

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
