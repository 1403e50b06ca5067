/*
 * Checks where the chip settings come from: an environment variable that parses wins, then a valid
 * value in orvalo/earphones.json under XDG_CONFIG_HOME, then a built-in default. Both tests point
 * that variable at a temporary folder, rewrite the file for each case and ask again, which works
 * only while the settings are read anew on each call. ScopedVariable undoes the changes to the
 * environment, which the whole process shares.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <unistd.h>
#include <string>

#include "earphones/avnera/EarphoneChipSettings.h"

namespace {

// Sets an environment variable for the scope and puts back what was there.
class ScopedVariable {
 public:
  ScopedVariable(const char* name, const std::string& value) : name_(name) {
    // The old value is copied before setenv, which may invalidate the pointer getenv returned.
    if (const char* old = std::getenv(name)) old_ = old;
    ::setenv(name, value.c_str(), 1);
  }
  ~ScopedVariable() {
    if (old_) ::setenv(name_, old_->c_str(), 1);
    else ::unsetenv(name_);
  }

 private:
  // Only the pointer is kept, so the name must outlive this object; string literals do.
  const char* name_;
  // Empty means the variable did not exist, which differs from existing with an empty value.
  std::optional<std::string> old_;
};

TEST(EarphoneChipSettings, MixingConstantFromFileAndVariable) {
  const auto folder = std::filesystem::temp_directory_path() / ("chip-settings-" + std::to_string(::getpid()));
  std::filesystem::create_directories(folder / "orvalo");
  ScopedVariable config("XDG_CONFIG_HOME", folder.string());
  // An empty value counts as unset, so a variable in the caller's environment cannot affect the
  // file cases.
  ScopedVariable variable("ORVALO_EARPHONE_CHALLENGE_MIXING_CONSTANT", "");

  // Nothing set: the value the chip expects.
  EXPECT_EQ(EarphoneChipSettings::challengeMixingConstant(), 0x5C);
  struct Case {
    const char* file;
    uint8_t expected;
  };
  for (const Case& c : {Case{R"({"challengeMixingConstant": 17})", 17}, Case{R"({"challengeMixingConstant": 300})", 0x5C},
                        Case{R"({"challengeMixingConstant": "17"})", 0x5C}, Case{"not json", 0x5C},
                        Case{R"({"challengeMixingConstant": -1})", 0x5C}}) {
    // The temporary stream truncates the file and closes at the end of the statement, so the text
    // is on disk before the read below.
    std::ofstream(folder / "orvalo" / "earphones.json") << c.file;
    EXPECT_EQ(EarphoneChipSettings::challengeMixingConstant(), c.expected) << c.file;
  }
  {
    // The file still holds the refused -1 of the last case.
    ScopedVariable set("ORVALO_EARPHONE_CHALLENGE_MIXING_CONSTANT", "0x2A");
    EXPECT_EQ(EarphoneChipSettings::challengeMixingConstant(), 0x2A);
  }
  for (const char* bad : {"256", "-1", "0x", "12abc", "+3", ""})
    EXPECT_FALSE(EarphoneChipSettings::parseMixingConstant(bad)) << bad;
  EXPECT_EQ(EarphoneChipSettings::parseMixingConstant("255"), 255);
  std::filesystem::remove_all(folder);
}

// The fixed words of the image-type read, the bootloader-version read and the jump to the
// bootloader follow the mixing constant's rules, each with its own key and variable.
TEST(EarphoneChipSettings, DeviceWordsFromFileAndVariable) {
  const auto folder = std::filesystem::temp_directory_path() / ("chip-words-" + std::to_string(::getpid()));
  std::filesystem::create_directories(folder / "orvalo");
  ScopedVariable config("XDG_CONFIG_HOME", folder.string());
  struct Word {
    const char* key;
    const char* variable;
    uint32_t (*read)();
    uint32_t fallback;
  };
  const Word words[] = {
      {"firmwareImageTypeRequestWord", "ORVALO_EARPHONE_FIRMWARE_IMAGE_TYPE_REQUEST_WORD",
       EarphoneChipSettings::firmwareImageTypeRequestWord, 0x00000001},
      {"bootloaderVersionRequestWord", "ORVALO_EARPHONE_BOOTLOADER_VERSION_REQUEST_WORD",
       EarphoneChipSettings::bootloaderVersionRequestWord, 0x00000002},
      {"bootloaderGuardWord", "ORVALO_EARPHONE_BOOTLOADER_GUARD_WORD", EarphoneChipSettings::bootloaderGuardWord,
       0xB007AB1E},
  };
  struct Case {
    const char* file;      // the key's value in earphones.json; nullptr: no key
    const char* variable;  // "": unset
    uint32_t expected;     // 0: the word's default
  };
  // 4294967295 is the largest 32-bit value and one more falls back to the default. Hexadecimal is
  // taken from the variable but not from a JSON string.
  const Case cases[] = {
      {nullptr, "", 0},
      {"4294967295", "", 0xFFFFFFFF},
      {"4294967296", "", 0},
      {"\"0x10\"", "", 0},
      {"-1", "", 0},
      {"1.5", "", 0},
      {nullptr, "0xC0DE0037", 0xC0DE0037},
      {"7", "305419896", 305419896},
      // A bad variable leaves the file's value.
      {"7", "0x100000000", 7},
      {nullptr, "0x1FFFFFFFF", 0},
  };
  for (const Word& w : words) {
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(w.key) + " file " + (c.file ? c.file : "-") + " variable " + c.variable);
      // The value is pasted in as raw JSON, so a case with its own quotes yields a string, not a
      // number.
      std::ofstream(folder / "orvalo" / "earphones.json")
          << (c.file ? std::string("{\"") + w.key + "\": " + c.file + "}" : std::string("{}"));
      ScopedVariable variable(w.variable, c.variable);
      EXPECT_EQ(w.read(), c.expected ? c.expected : w.fallback);
    }
  }
  for (const char* bad : {"4294967296", "-1", "+1", "0x", "0xB007AB1EZ", "00xB007AB1E1", "12 ", ""})
    EXPECT_FALSE(EarphoneChipSettings::parseWord(bad)) << bad;
  EXPECT_EQ(EarphoneChipSettings::parseWord("0xB007AB1E"), 0xB007AB1Eu);
  EXPECT_EQ(EarphoneChipSettings::parseWord("4294967295"), 0xFFFFFFFFu);
  // Zero is a valid word, distinct from a refused text; the table above cannot expect it, as 0
  // there means the default.
  EXPECT_EQ(EarphoneChipSettings::parseWord("0"), 0u);
  std::filesystem::remove_all(folder);
}

}  // namespace
