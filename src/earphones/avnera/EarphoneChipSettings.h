// Settings of the earphone chip kit that belong to the device rather than to the code: the
// mixing constant of the chip's authorization challenge, read from
// $XDG_CONFIG_HOME/orvalo/earphones.json (~/.config/orvalo/earphones.json) as the number
// "challengeMixingConstant" (0-255), overridden by $ORVALO_EARPHONE_CHALLENGE_MIXING_CONSTANT;
// without either it is the value the chip expects, 0x5C. Read again at every call.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

namespace EarphoneChipSettings {

inline constexpr uint8_t kDefaultChallengeMixingConstant = 0x5C;

std::filesystem::path file();
uint8_t challengeMixingConstant();
// A value as the file or the variable gives it ("92", "0x5C"); none unless it is 0-255.
std::optional<uint8_t> parseMixingConstant(const std::string& text);

}  // namespace EarphoneChipSettings
