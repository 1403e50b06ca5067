// The bounds of the artwork download: schemes (redirects included), statuses, the body cap,
// the decoded picture's size checked from its header, and a server that never finishes.
#include <gtest/gtest.h>

#include "fakes/FakeHttpServer.h"
#include "library/model/RemoteImageFetch.h"

namespace {

using namespace std::chrono_literals;

std::vector<uint8_t> jpegOf(uint32_t width, uint32_t height) {
  auto image = platform::Image::fromPixels(width, height, platform::Data(size_t(width) * height * 4, 0x80));
  return image->jpegRepresentation(0.8).value();
}

TEST(RemoteImageFetch, RedirectsStatusesAndSizesWithinBounds) {
  FakeHttpServer server;
  server.serve("cover.jpg", jpegOf(64, 48));
  server.serve("wide.jpg", jpegOf(1024, 64));
  RemoteImageFetch::Limits limits;
  limits.maxBitmapBytes = 512 * 64 * 4;  // a narrower picture than wide.jpg
  limits.maxBodyBytes = 64 * 1024;
  auto fetched = [&](const std::string& url) { return RemoteImageFetch::imageWithURL(url, limits).has_value(); };

  EXPECT_TRUE(fetched(server.url("cover.jpg")));
  EXPECT_TRUE(fetched(server.redirectUrl("cover.jpg")));
  EXPECT_FALSE(fetched(server.redirectLoopUrl("cover.jpg")));
  EXPECT_FALSE(fetched(server.url("wide.jpg")));  // refused from its header

  server.serve("big.jpg", std::vector<uint8_t>(limits.maxBodyBytes + 1, 0xFF));
  EXPECT_FALSE(fetched(server.url("big.jpg")));

  FakeHttpServer::Faults faults;
  faults.status = 404;
  server.setFaults(faults);
  EXPECT_FALSE(fetched(server.url("cover.jpg")));
}

TEST(RemoteImageFetch, ABodyThatNeverEndsIsCutAtTheTotalTimeOut) {
  FakeHttpServer server;
  server.serve("slow.jpg", jpegOf(64, 64));
  FakeHttpServer::Faults faults;
  faults.stallAt = 100;  // part of the body, then nothing until the gate opens
  server.setFaults(faults);
  RemoteImageFetch::Limits limits;
  limits.totalTimeout = 400ms;
  EXPECT_FALSE(RemoteImageFetch::imageWithURL(server.url("slow.jpg"), limits));
  server.openGate();
}

}  // namespace
