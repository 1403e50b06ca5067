// A list of files too long for one request travels as several, each of which the running
// player reads whole, together giving back the list in its order.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/startup/HandOverRequest.h"

namespace {

constexpr size_t kMax = HandOverRequest::kMaxBytes;

// n paths of `bytes` bytes each.
std::vector<std::string> paths(size_t n, size_t bytes) {
  std::vector<std::string> files;
  for (size_t i = 0; i < n; ++i) {
    std::string path = std::string("/").append(std::to_string(i)).append("-");
    path.resize(bytes, 'p');
    files.push_back(path);
  }
  return files;
}

TEST(HandOverBatches, EveryRequestIsReadWholeAndTogetherTheyHoldTheList) {
  struct Case {
    const char* what;
    std::vector<std::string> files;
    size_t requests;
  };
  const Case cases[] = {
      {"no files: the window alone", {}, 1},
      {"one short list", {"/a.flac", "/b.flac"}, 1},
      // Each path takes its length and a line end; the request ends with one more.
      {"exactly one request full", paths(3, (kMax - 1) / 3 - 1), 1},
      {"one byte over", paths(3, (kMax - 1) / 3), 2},
      {"many requests", paths(3000, 4000), 3},
  };
  for (const Case& c : cases) {
    const std::vector<std::string> requests = HandOverRequest::encodeBatches(c.files);
    EXPECT_EQ(requests.size(), c.requests) << c.what;
    std::vector<std::string> received;
    for (const std::string& request : requests) {
      EXPECT_LE(request.size(), kMax) << c.what;
      const auto parsed = HandOverRequest::parse(request);
      ASSERT_EQ(parsed.status, HandOverRequest::Status::Complete) << c.what;
      received.insert(received.end(), parsed.files.begin(), parsed.files.end());
    }
    EXPECT_EQ(received, c.files) << c.what;
  }
}

TEST(HandOverBatches, PathsThatCannotTravelAreLeftOut) {
  const std::string tooLong = std::string("/").append(kMax, 'x');
  const auto requests = HandOverRequest::encodeBatches({"/a.flac", "relative.flac", tooLong, "/d.flac"});
  EXPECT_EQ(requests, std::vector<std::string>{"/a.flac\n/d.flac\n\n"});
}

}  // namespace
