// upnp-cli against the real peers: its JSON lines for search, browse and transport.
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <cstdio>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "support/TestSupport.h"
#include "UPnPPeerRig.h"

namespace {

// Appends the arguments to the tool's command line, runs it and gives back one JSON value per
// output line. The parser is told not to throw, so a line that is not JSON becomes a discarded
// value that still counts towards the size.
std::vector<nlohmann::json> cli(const std::string& arguments, int* status) {
  const std::string command = std::string(testsupport::binaryDir()) + "/tools/upnp-cli/upnp-cli --interface " +
                              UPnPPeerRig::kAppInterface + " " + arguments;
  std::vector<nlohmann::json> lines;
  const std::string output = testsupport::capture(command, status);
  std::istringstream stream(output);
  for (std::string line; std::getline(stream, line);) lines.push_back(nlohmann::json::parse(line, nullptr, false));
  return lines;
}

}  // namespace

TEST(UPnPCliTest, SearchesBrowsesAndDrives) {
  if (UPnPPeerRig::madeBefore()) GTEST_SKIP() << "one peer rig per process: run the cases one by one (ctest does)";
  UPnPPeerRig rig;
  if (!rig.available()) GTEST_SKIP() << rig.why();
  int status = -1;
  // Peers that have just started may miss the first search: search until both answered.
  std::vector<nlohmann::json> devices;
  // Each attempt replaces the list, so two entries must come from a single search; the status is
  // that of the last run.
  for (int attempt = 0; attempt < 5 && devices.size() < 2; ++attempt) devices = cli("--seconds 3 search", &status);
  EXPECT_EQ(status, 0);
  ASSERT_EQ(devices.size(), 2u);
  std::vector<std::string> names;
  for (const auto& device : devices) {
    names.push_back(device.value("friendlyName", ""));
    EXPECT_EQ(device.value("address", ""), UPnPPeerRig::kPeerAddress);
    EXPECT_TRUE(device["services"].is_array());
  }
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{UPnPPeerRig::kRendererName, UPnPPeerRig::kServerName}));

  // The server lists its root once its first scan has begun.
  std::vector<nlohmann::json> pages;
  // The emptiness test comes first because a run that printed nothing has no pages[0].
  for (int attempt = 0; attempt < 10 && (pages.empty() || pages[0].value("totalMatches", 0) == 0); ++attempt) {
    pages = cli("browse OvTestServer 0", &status);
  }
  EXPECT_EQ(status, 0);
  ASSERT_EQ(pages.size(), 1u) << pages.size();
  EXPECT_GT(pages[0].value("totalMatches", 0), 0);
  EXPECT_EQ(pages[0]["objects"].size(), size_t(pages[0].value("numberReturned", 0)));

  const std::vector<nlohmann::json> answer = cli("transport OvTestRenderer SetVolume VOLUME=12", &status);
  EXPECT_EQ(status, 0);
  ASSERT_EQ(answer.size(), 1u);
  EXPECT_TRUE(answer[0].value("success", false));
  // A second run of the tool asks again, so the 12 cannot come from anything the first process
  // remembered. The default of -1 keeps a missing field from passing.
  const std::vector<nlohmann::json> volume = cli("transport OvTestRenderer GetVolume", &status);
  ASSERT_EQ(volume.size(), 1u);
  EXPECT_EQ(volume[0].value("volume", -1), 12);

  // A name that no peer bears must end in a failing exit status. The option stands after the
  // command here but before it in the search above.
  cli("transport Nobody Play --seconds 1", &status);
  EXPECT_NE(status, 0);
}
