// Store covers: decoded off the HTTP worker's one thread, within a cover's bounds.
#include <gtest/gtest.h>

#include <QBuffer>
#include <QImage>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "fakes/http/LoopbackHttpServer.h"
#include "platform/net/HttpWorker.h"
#include "stores/ui/import/ImportCells.h"
#include "support/Waits.h"

namespace {

std::string png(int width, int height) {
  // One bit a pixel: a cover of 5,600 × 5,600 is a small file that would decode to 125 MB.
  QImage image(width, height, QImage::Format_Mono);
  image.fill(1);
  QByteArray bytes;
  QBuffer buffer(&bytes);
  buffer.open(QIODevice::WriteOnly);
  image.save(&buffer, "PNG");
  return bytes.toStdString();
}

// The decoding waits in the test's hands: while it waits, the worker serves other requests.
TEST(StoreArtwork, AHugeCoverHoldsNoOtherRequestAndIsNotDecodedWhole) {
  struct Case {
    const char* name;
    int side;
    bool shown;
  };
  for (const Case& c : {Case{"huge cover", 5600, false}, Case{"large cover", 1200, true}}) {
    SCOPED_TRACE(c.name);
    const std::string cover = png(c.side, c.side);
    fakehttp::LoopbackHttpServer server([&](const fakehttp::Request& request) {
      if (request.path == "/cover.png") return fakehttp::Response::text(200, cover, "image/png");
      return fakehttp::Response::text(200, "ok");
    });
    auto worker = platform::HttpWorker::create();
    std::mutex mutex;
    std::condition_variable changed;
    std::vector<std::function<void()>> decodes;
    storesui::StoreArtworkFetch how;
    how.worker = worker;
    how.decode = [&](std::function<void()> task) {
      std::lock_guard lock(mutex);
      decodes.push_back(std::move(task));
      changed.notify_all();
    };
    QObject guard;
    std::optional<QImage> shown;
    storesui::fetchStoreArtwork(server.baseUrl() + "/cover.png", &guard, [&](const QImage& image) { shown = image; }, how);
    {
      std::unique_lock lock(mutex);
      ASSERT_TRUE(changed.wait_for(lock, testsupport::kHangLimit, [&] { return !decodes.empty(); }));
    }
    platform::HttpRequest other;
    other.url = server.baseUrl() + "/other";
    const platform::HttpResult result = worker->perform(other);
    ASSERT_FALSE(result.error);
    EXPECT_EQ(result.body, "ok");

    decodes.front()();
    ASSERT_TRUE(testsupport::drainMainQueue());
    ASSERT_EQ(shown.has_value(), c.shown);
    if (shown) {
      EXPECT_EQ(shown->width(), 256);
      EXPECT_EQ(shown->height(), 256);
    }
  }
}

}  // namespace
