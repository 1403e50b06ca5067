/*
 * Looks up each chip setting in three steps: environment variable, settings file, built-in
 * default. The public getters name the variable, key and default, setting() tries the first two
 * sources, and parseUnsigned() checks the variable's text. Nothing is cached, so a changed file
 * counts at the next call.
 */
#include "earphones/avnera/EarphoneChipSettings.h"

#include <cstdlib>

#include "platform/ConfigSettings.h"

namespace EarphoneChipSettings {

namespace {

// Decimal, hexadecimal with 0x or octal with a leading 0, unsigned, the whole text.
std::optional<uint64_t> parseUnsigned(const std::string& text, size_t maxLength, uint64_t max) {
  // The length limit keeps the text too short to overflow strtoull: ten digits at most reach
  // 9999999999, which the check against max then refuses.
  if (text.empty() || text.size() > maxLength) return std::nullopt;
  char* end = nullptr;
  // Base 0 lets the prefix choose the base: "92", "0x5C" and "0134" all give 92.
  const unsigned long long value = std::strtoull(text.c_str(), &end, 0);
  // Signs are refused because strtoull accepts "-1" and wraps it to a huge number; any trailing
  // character is refused too.
  if (!end || *end != '\0' || text[0] == '-' || text[0] == '+' || value > max) return std::nullopt;
  return uint64_t(value);
}

// The variable when it holds a valid value, else the file's key when it does, else none.
std::optional<uint64_t> setting(const char* variable, const char* key, size_t maxLength, uint64_t max) {
  // An empty variable counts as unset, and an invalid one falls through to the file: "300" for the
  // mixing constant exceeds 255, so the file's key is tried next.
  if (const char* value = std::getenv(variable); value && *value) {
    if (auto parsed = parseUnsigned(value, maxLength, max)) return parsed;
  }
  return platform::ConfigSettings::unsignedNumber(file(), key, max);
}

constexpr size_t kMixingConstantMaxLength = 8;
// "0x" and eight digits, or ten decimal digits.
constexpr size_t kWordMaxLength = 10;

uint32_t word(const char* variable, const char* key, uint32_t fallback) {
  return uint32_t(setting(variable, key, kWordMaxLength, UINT32_MAX).value_or(fallback));
}

}  // namespace

std::filesystem::path file() { return platform::ConfigSettings::file("earphones.json"); }

std::optional<uint8_t> parseMixingConstant(const std::string& text) {
  const auto value = parseUnsigned(text, kMixingConstantMaxLength, 255);
  return value ? std::optional<uint8_t>(uint8_t(*value)) : std::nullopt;
}

std::optional<uint32_t> parseWord(const std::string& text) {
  const auto value = parseUnsigned(text, kWordMaxLength, UINT32_MAX);
  return value ? std::optional<uint32_t>(uint32_t(*value)) : std::nullopt;
}

uint8_t challengeMixingConstant() {
  return uint8_t(setting("ORVALO_EARPHONE_CHALLENGE_MIXING_CONSTANT", "challengeMixingConstant",
                         kMixingConstantMaxLength, 255)
                     .value_or(kDefaultChallengeMixingConstant));
}

uint32_t firmwareImageTypeRequestWord() {
  return word("ORVALO_EARPHONE_FIRMWARE_IMAGE_TYPE_REQUEST_WORD", "firmwareImageTypeRequestWord",
              kDefaultFirmwareImageTypeRequestWord);
}

uint32_t bootloaderVersionRequestWord() {
  return word("ORVALO_EARPHONE_BOOTLOADER_VERSION_REQUEST_WORD", "bootloaderVersionRequestWord",
              kDefaultBootloaderVersionRequestWord);
}

uint32_t bootloaderGuardWord() {
  return word("ORVALO_EARPHONE_BOOTLOADER_GUARD_WORD", "bootloaderGuardWord", kDefaultBootloaderGuardWord);
}

}  // namespace EarphoneChipSettings
