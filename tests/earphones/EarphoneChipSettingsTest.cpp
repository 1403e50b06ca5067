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
    if (const char* old = std::getenv(name)) old_ = old;
    ::setenv(name, value.c_str(), 1);
  }
  ~ScopedVariable() {
    if (old_) ::setenv(name_, old_->c_str(), 1);
    else ::unsetenv(name_);
  }

 private:
  const char* name_;
  std::optional<std::string> old_;
};

TEST(EarphoneChipSettings, MixingConstantFromFileAndVariable) {
  const auto folder = std::filesystem::temp_directory_path() / ("chip-settings-" + std::to_string(::getpid()));
  std::filesystem::create_directories(folder / "orvalo");
  ScopedVariable config("XDG_CONFIG_HOME", folder.string());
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
    std::ofstream(folder / "orvalo" / "earphones.json") << c.file;
    EXPECT_EQ(EarphoneChipSettings::challengeMixingConstant(), c.expected) << c.file;
  }
  {
    ScopedVariable set("ORVALO_EARPHONE_CHALLENGE_MIXING_CONSTANT", "0x2A");
    EXPECT_EQ(EarphoneChipSettings::challengeMixingConstant(), 0x2A);
  }
  for (const char* bad : {"256", "-1", "0x", "12abc", "+3", ""})
    EXPECT_FALSE(EarphoneChipSettings::parseMixingConstant(bad)) << bad;
  EXPECT_EQ(EarphoneChipSettings::parseMixingConstant("255"), 255);
  std::filesystem::remove_all(folder);
}

}  // namespace
