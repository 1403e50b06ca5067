// The bounds of the artwork download: schemes (redirects included), statuses, the body cap,
// the decoded picture's size checked from its header, and a server that never finishes.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "fakes/FakeHttpServer.h"
#include "library/model/RemoteImageFetch.h"

namespace {

using namespace std::chrono_literals;

std::vector<uint8_t> jpegOf(uint32_t width, uint32_t height) {
  auto image = platform::Image::fromPixels(width, height, platform::Data(size_t(width) * height * 4, 0x80));
  return image->jpegRepresentation(0.8).value();
}

// Each refusal also says whether asking again later may bring the picture: only a server not
// reached, busy or too slow does.
TEST(RemoteImageFetch, RedirectsStatusesAndSizesWithinBounds) {
  FakeHttpServer server;
  server.serve("cover.jpg", jpegOf(64, 48));
  server.serve("wide.jpg", jpegOf(1024, 64));
  server.serve("text", std::vector<uint8_t>{'n', 'o', ' ', 'i', 'm', 'a', 'g', 'e'});
  RemoteImageFetch::Limits limits;
  limits.maxBitmapBytes = 512 * 64 * 4;  // a narrower picture than wide.jpg
  limits.maxBodyBytes = 64 * 1024;
  server.serve("big.jpg", std::vector<uint8_t>(limits.maxBodyBytes + 1, 0xFF));
  // Servers that answer every request with one status.
  auto answering = [](int status) {
    auto busy = std::make_unique<FakeHttpServer>();
    busy->serve("cover.jpg", jpegOf(64, 48));
    FakeHttpServer::Faults faults;
    faults.status = status;
    busy->setFaults(faults);
    return busy;
  };
  const auto missing = answering(404), failing = answering(503), swamped = answering(429);
  const std::string refused = "http://127.0.0.1:1/cover.jpg";  // nothing listens on port 1
  const struct {
    std::string url;
    bool fetched;
    bool unreached;
  } cases[] = {
      {server.url("cover.jpg"), true, false},
      {server.redirectUrl("cover.jpg"), true, false},
      {server.redirectLoopUrl("cover.jpg"), false, false},
      {server.url("wide.jpg"), false, false},  // refused from its header
      {server.url("big.jpg"), false, false},
      {server.url("text"), false, false},
      {missing->url("cover.jpg"), false, false},
      {failing->url("cover.jpg"), false, true},
      {swamped->url("cover.jpg"), false, true},
      {refused, false, true},
  };
  for (const auto& c : cases) {
    bool unreached = !c.unreached;
    EXPECT_EQ(RemoteImageFetch::imageWithURL(c.url, limits, &unreached).has_value(), c.fetched) << c.url;
    EXPECT_EQ(unreached, c.unreached) << c.url;
  }
}

TEST(RemoteImageFetch, ABodyThatNeverEndsIsCutAtTheTotalTimeOut) {
  FakeHttpServer server;
  server.serve("slow.jpg", jpegOf(64, 64));
  FakeHttpServer::Faults faults;
  faults.stallAt = 100;  // part of the body, then nothing until the gate opens
  server.setFaults(faults);
  RemoteImageFetch::Limits limits;
  limits.totalTimeout = 400ms;
  bool unreached = false;
  EXPECT_FALSE(RemoteImageFetch::imageWithURL(server.url("slow.jpg"), limits, &unreached));
  EXPECT_TRUE(unreached) << "a later try may find the server quicker";
  server.openGate();
}

}  // namespace
