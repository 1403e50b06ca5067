#include "stores/account/StoreSettings.h"

#include <cstdlib>
#include <fstream>
#include <sstream>

#include <nlohmann/json.hpp>

namespace StoreSettings {
namespace {

std::optional<std::string> setting(const char* environment, const char* key) {
  if (const char* value = std::getenv(environment); value && *value) return std::string(value);
  std::ifstream in(file());
  if (!in) return std::nullopt;
  std::stringstream text;
  text << in.rdbuf();
  const nlohmann::json json = nlohmann::json::parse(text.str(), nullptr, false);
  if (!json.is_object()) return std::nullopt;
  auto it = json.find(key);
  if (it == json.end() || !it->is_string() || it->get<std::string>().empty()) return std::nullopt;
  return it->get<std::string>();
}

}  // namespace

std::filesystem::path file() {
  std::filesystem::path config;
  if (const char* xdg = std::getenv("XDG_CONFIG_HOME"); xdg && xdg[0] == '/') config = xdg;
  else if (const char* home = std::getenv("HOME"); home && home[0] == '/') config = std::filesystem::path(home) / ".config";
  else return {};
  return config / "orvalo" / "stores.json";
}

std::optional<std::string> moraBaseUrl() {
  auto url = setting("ORVALO_MORA_BASE_URL", "moraBaseUrl");
  while (url && !url->empty() && url->back() == '/') url->pop_back();
  return url;
}

std::optional<std::string> moraClientToken() { return setting("ORVALO_MORA_CLIENT_TOKEN", "moraClientToken"); }

std::optional<std::string> ototoyBaseUrl() { return setting("ORVALO_OTOTOY_BASE_URL", "ototoyBaseUrl"); }

std::optional<std::string> eOrvaloBaseUrl() {
  auto url = setting("ORVALO_EORVALO_BASE_URL", "eOrvaloBaseUrl");
  while (url && !url->empty() && url->back() == '/') url->pop_back();
  return url;
}

std::optional<std::string> eOrvaloServiceNamespace() {
  return setting("ORVALO_EORVALO_NAMESPACE", "eOrvaloServiceNamespace");
}

std::optional<std::string> demoBaseUrl() {
  auto url = setting("ORVALO_DEMO_BASE_URL", "demoBaseUrl");
  while (url && !url->empty() && url->back() == '/') url->pop_back();
  return url;
}

}  // namespace StoreSettings
