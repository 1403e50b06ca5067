// Apple Music URLs made from play parameters read back to the same parameters.
#include <gtest/gtest.h>

#include "streaming/urls/OvAppleMusicUtil.h"

namespace {

TEST(AppleMusicURL, PlayParametersRoundTrip) {
  const platform::Dictionary cases[] = {
      {{"id", "1440857781"}, {"kind", "song"}},
      // JSON whose Base64 holds "/" and "+" characters.
      {{"id", "i.?>>?~~~"}, {"isLibrary", true}, {"catalogId", "?~>"}, {"n", 12.5}, {"list", platform::Array{1, "x"}}},
      {{"name", "Caf\xC3\xA9 \xE6\x97\xA5"}},
      {},
  };
  for (const auto& parameters : cases) {
    const platform::Url url = OvAppleMusicUtil::URLWithPlayParameters(parameters);
    ASSERT_TRUE(url.isValid());
    EXPECT_EQ(url.scheme(), "applemusic");
    EXPECT_EQ(OvAppleMusicUtil::playParametersWithURL(url), parameters) << url.string();
  }
  EXPECT_NE(OvAppleMusicUtil::URLWithPlayParameters(cases[1]).string().find_first_of("/+", 14), std::string::npos);
  // A value JSON cannot hold gives no URL.
  EXPECT_FALSE(OvAppleMusicUtil::URLWithPlayParameters({{"d", platform::Data{1, 2}}}).isValid());
  EXPECT_EQ(OvAppleMusicUtil::encodeBase64("ab"), "YWI=");
  EXPECT_EQ(OvAppleMusicUtil::encodeBase64("abc?"), "YWJjPw==");
}

}  // namespace
