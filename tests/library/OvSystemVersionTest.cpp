// The system version read from a release text.
#include <gtest/gtest.h>

#include "library/util/OvSystemVersion.h"

namespace {

TEST(OvSystemVersion, LeadingMajorMinorOfTheRelease) {
  const struct {
    const char* release;
    // The minor part is read as decimal digits, not as a number of its own: "12.10.1" becomes
    // 12.10, which equals 12.1. Text that starts without a digit gives 0.
    float version;
  } cases[] = {{"6.1.0-18-amd64", 6.1f}, {"10.3", 10.3f}, {"5", 5.0f}, {"4.19-rt", 4.19f},
               {"6.", 6.0f}, {"", 0.0f}, {"v6.1", 0.0f}, {"12.10.1", 12.1f}};
  for (const auto& c : cases) EXPECT_FLOAT_EQ(OvSystemVersionFromText(c.release), c.version) << c.release;
  EXPECT_GT(OvSystemVersion(), 0.0f);
  EXPECT_EQ(OvSystemVersion(), OvSystemVersion());
}

}  // namespace
