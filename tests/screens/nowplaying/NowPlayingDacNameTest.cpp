// The screen's own environment names a DAC by the shipped model table.
#include <gtest/gtest.h>

#include "screens/nowplaying/NowPlayingEnvironment.h"

namespace {

TEST(NowPlayingDacName, TheShippedTableNamesTheDevice) {
  nowplaying::NowPlayingEnvironment environment;
  struct Case {
    const char* deviceName;
    std::optional<std::string> expected;
  };
  const Case cases[] = {
      {"VX-K84 USB Audio", std::string("VX-K84")},  // empty display name falls back to the model
      {"VX-B92", std::string("VX-B92")},
      {"Generic USB Audio", std::nullopt},
      {"", std::nullopt},
  };
  for (const Case& c : cases) EXPECT_EQ(environment.dacModelName2(c.deviceName), c.expected) << c.deviceName;
}

}  // namespace
