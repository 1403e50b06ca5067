#include "earphones/avnera/EarphoneChipSettings.h"

#include <cstdlib>
#include <fstream>
#include <sstream>

#include <nlohmann/json.hpp>

namespace EarphoneChipSettings {

std::filesystem::path file() {
  std::filesystem::path config;
  if (const char* xdg = std::getenv("XDG_CONFIG_HOME"); xdg && xdg[0] == '/') config = xdg;
  else if (const char* home = std::getenv("HOME"); home && home[0] == '/')
    config = std::filesystem::path(home) / ".config";
  else return {};
  return config / "orvalo" / "earphones.json";
}

std::optional<uint8_t> parseMixingConstant(const std::string& text) {
  if (text.empty() || text.size() > 8) return std::nullopt;
  char* end = nullptr;
  const unsigned long value = std::strtoul(text.c_str(), &end, 0);
  if (!end || *end != '\0' || text[0] == '-' || text[0] == '+' || value > 255) return std::nullopt;
  return uint8_t(value);
}

uint8_t challengeMixingConstant() {
  if (const char* value = std::getenv("ORVALO_EARPHONE_CHALLENGE_MIXING_CONSTANT"); value && *value) {
    if (auto parsed = parseMixingConstant(value)) return *parsed;
  }
  const auto path = file();
  if (!path.empty()) {
    std::ifstream in(path);
    if (in) {
      std::stringstream text;
      text << in.rdbuf();
      const nlohmann::json json = nlohmann::json::parse(text.str(), nullptr, false);
      if (json.is_object()) {
        const auto it = json.find("challengeMixingConstant");
        if (it != json.end() && it->is_number_unsigned() && it->get<uint64_t>() <= 255) return uint8_t(it->get<uint64_t>());
      }
    }
  }
  return kDefaultChallengeMixingConstant;
}

}  // namespace EarphoneChipSettings
