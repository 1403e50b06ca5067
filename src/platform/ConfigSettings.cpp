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

}  // namespace platform::ConfigSettings
