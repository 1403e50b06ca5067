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

std::optional<std::string> text(const std::filesystem::path& file, const char* environment, const char* key) {
  if (const char* value = std::getenv(environment); value && *value) return std::string(value);
  if (file.empty()) return std::nullopt;
  std::ifstream in(file);
  if (!in) return std::nullopt;
  std::stringstream contents;
  contents << in.rdbuf();
  const nlohmann::json json = nlohmann::json::parse(contents.str(), nullptr, false);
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

}  // namespace platform::ConfigSettings
