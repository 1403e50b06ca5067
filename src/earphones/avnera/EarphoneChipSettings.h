// Settings of the earphone chip kit that belong to the device rather than to the code, read from
// $XDG_CONFIG_HOME/orvalo/earphones.json (~/.config/orvalo/earphones.json), each overridden by its
// environment variable; without either each is the value the chip expects:
// - "challengeMixingConstant" / $ORVALO_EARPHONE_CHALLENGE_MIXING_CONSTANT (0-255, 0x5C): the
//   mixing constant of the chip's authorization challenge;
// - "firmwareImageTypeRequestWord" / $ORVALO_EARPHONE_FIRMWARE_IMAGE_TYPE_REQUEST_WORD (32-bit, 1)
//   and "bootloaderVersionRequestWord" / $ORVALO_EARPHONE_BOOTLOADER_VERSION_REQUEST_WORD (32-bit,
//   2): the words the image-type and bootloader-version reads carry;
// - "bootloaderGuardWord" / $ORVALO_EARPHONE_BOOTLOADER_GUARD_WORD (32-bit, 0xB007AB1E): the word
//   the jump to the bootloader carries.
// A value the file or the variable gives out of range or malformed counts as not given. Read again
// at every call.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

namespace EarphoneChipSettings {

inline constexpr uint8_t kDefaultChallengeMixingConstant = 0x5C;
inline constexpr uint32_t kDefaultFirmwareImageTypeRequestWord = 0x00000001;
inline constexpr uint32_t kDefaultBootloaderVersionRequestWord = 0x00000002;
inline constexpr uint32_t kDefaultBootloaderGuardWord = 0xB007AB1E;

std::filesystem::path file();
uint8_t challengeMixingConstant();
uint32_t firmwareImageTypeRequestWord();
uint32_t bootloaderVersionRequestWord();
uint32_t bootloaderGuardWord();
// A value as the file or the variable gives it ("92", "0x5C"); none unless it is 0-255.
std::optional<uint8_t> parseMixingConstant(const std::string& text);
// The same for a 32-bit word ("2953292574", "0xB007AB1E").
std::optional<uint32_t> parseWord(const std::string& text);

}  // namespace EarphoneChipSettings
