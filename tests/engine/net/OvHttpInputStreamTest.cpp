/*
 * Runs an HTTP input stream on a network loop against a fake server and checks the order of its
 * events and the exact bytes it hands over. A recording delegate collects the callbacks and
 * fulfils a promise at an end, an error or its own close. The test thread waits on that promise
 * and then reads the record; while a transfer is still running it goes through loop.sync instead,
 * so that it does not race with the callbacks. One further test checks the loop itself: the order
 * of posted tasks, a repeating timer and the thread they run on.
 */
#include "engine/net/OvHttpInputStream.h"

#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <mutex>
#include <string>
#include <vector>

#include "engine/ByteStreamTestSupport.h"
#include "fakes/FakeHttpServer.h"

namespace {

using namespace std::chrono_literals;

// Records what the stream reports, in order; signals the end or an error.
struct Recorder : IOvHttpInputStreamDelegate {
  std::vector<std::string> events;
  std::vector<uint8_t> bytes;
  std::string contentType;
  uint64_t contentLength = 0;
  // A promise takes one value and gives out one future, so a Recorder serves a single open; tests
  // that open again assign a new one first.
  std::promise<void> finished;
  bool pauseOnFirstBytes = false;
  bool closeOnFirstBytes = false;

  void inputStreamReady(OvHttpInputStream& stream) override {
    events.push_back("ready");
    contentType = stream.contentType();
    contentLength = stream.contentLength();
  }
  void inputStreamBytesAvailable(OvHttpInputStream& stream, const uint8_t* data, size_t size) override {
    // Consecutive pieces collapse into one "bytes" entry, so the expected lists do not depend on
    // how the transfer was cut up. Calling back() needs an earlier event, so "ready" has to come
    // before the first bytes.
    if (events.back() != "bytes") events.push_back("bytes");
    bytes.insert(bytes.end(), data, data + size);
    // The flag is cleared first, so only one piece pauses the stream and the bytes after
    // rescheduling pass through.
    if (pauseOnFirstBytes) {
      pauseOnFirstBytes = false;
      stream.unscheduleFromRunLoop();
    }
    // After a close neither an end nor an error is expected, so the waiting test has to be
    // released here.
    if (closeOnFirstBytes) {
      closeOnFirstBytes = false;
      stream.close();
      finished.set_value();
    }
  }
  void inputStreamEndOfStream(OvHttpInputStream&) override {
    events.push_back("end");
    finished.set_value();
  }
  void inputStreamError(OvHttpInputStream&, const std::string& description) override {
    events.push_back("error: " + description);
    finished.set_value();
  }
};

class HttpInputStream : public ::testing::Test {
 protected:
  FakeHttpServer server;
  std::vector<uint8_t> bytes = testBytes(2'000'000);
  OvNetworkRunLoop loop;
  Recorder recorder;
  // Declared after the loop and the recorder and therefore destroyed before them, while both
  // things it refers to still exist.
  OvHttpInputStream stream{loop, &recorder};

  void SetUp() override { server.serve("a.mp3", bytes); }
  void openAndWait(const std::string& url, uint64_t offset = 0) {
    // An ASSERT inside the lambda leaves only the lambda: if open() fails, the test still goes on
    // to the wait below.
    loop.sync([&] {
      stream.setURL(url);
      stream.setUserAgent("Orvalo iOS");
      ASSERT_TRUE(stream.open(offset));
    });
    ASSERT_EQ(recorder.finished.get_future().wait_for(60s), std::future_status::ready);
  }
};

TEST_F(HttpInputStream, DeliversTheFileInOrderThenTheEnd) {
  openAndWait(server.url("a.mp3"));
  EXPECT_EQ(recorder.events, (std::vector<std::string>{"ready", "bytes", "end"}));
  EXPECT_TRUE(recorder.bytes == bytes);
  EXPECT_EQ(recorder.contentLength, bytes.size());
  EXPECT_EQ(recorder.contentType, "application/octet-stream");
}

TEST_F(HttpInputStream, OpensAtAByteOffsetWithOrWithoutRangeSupport) {
  for (bool ignoreRange : {false, true}) {
    SCOPED_TRACE(ignoreRange);
    FakeHttpServer::Faults faults;
    faults.ignoreRange = ignoreRange;
    server.setFaults(faults);
    // Assigned in place: the stream keeps pointing at the same recorder, which now has an unused
    // promise and an empty record.
    recorder = Recorder();
    openAndWait(server.url("a.mp3"), 1'234'567);
    EXPECT_EQ(recorder.events.back(), "end");
    // Both passes must deliver the same 765,433 bytes (2,000,000 - 1,234,567). When the server
    // ignores the range and sends the file from byte 0, the stream has to drop everything before
    // the offset itself.
    EXPECT_TRUE(recorder.bytes == std::vector<uint8_t>(bytes.begin() + 1'234'567, bytes.end()));
    EXPECT_EQ(recorder.contentLength, bytes.size()) << "the file's length, not the rest's";
  }
  EXPECT_EQ(server.requests().front().range, "bytes=1234567-");
}

TEST_F(HttpInputStream, ErrorsAreReportedAsStreamErrors) {
  struct Case {
    std::string url;
    int status;
    std::string expect;
  } cases[] = {
      {"missing.mp3", 0, "error: HTTP status 404"},
      {"a.mp3", 500, "error: HTTP status 500"},
  };
  for (const Case& c : cases) {
    FakeHttpServer::Faults faults;
    faults.status = c.status;
    server.setFaults(faults);
    recorder = Recorder();
    openAndWait(server.url(c.url));
    // An error status is the only event: no "ready" precedes it and the body of the error response
    // is not delivered.
    EXPECT_EQ(recorder.events, std::vector<std::string>{c.expect});
  }
  FakeHttpServer::Faults dropped;
  dropped.dropAt = 500'000;
  server.setFaults(dropped);
  recorder = Recorder();
  openAndWait(server.url("a.mp3"));
  ASSERT_EQ(recorder.events.size(), 3u);
  // rfind with position 0 tests for a prefix, so the wording after "error: " is left open.
  EXPECT_EQ(recorder.events[2].rfind("error: ", 0), 0u) << "a cut transfer is no end";
  EXPECT_TRUE(recorder.bytes == std::vector<uint8_t>(bytes.begin(), bytes.begin() + 500'000));
}

// Out of the run loop, no bytes arrive; back in it, the rest does, without a gap.
TEST_F(HttpInputStream, UnscheduledStreamsHoldTheTransferBack) {
  recorder.pauseOnFirstBytes = true;
  loop.sync([&] {
    stream.setURL(server.url("a.mp3"));
    ASSERT_TRUE(stream.open());
  });
  size_t held = 0;
  // Wait until the pause took hold, then see a few turns of the loop pass without bytes.
  for (int turn = 0, still = 0; still < 5 && turn < 100000; ++turn) {
    size_t now = 0;
    bool paused = false;
    loop.sync([&] {
      now = recorder.bytes.size();
      paused = !stream.isScheduled();
    });
    // Counts successive looks at a paused stream whose size did not change. If the first paused
    // look finds 16384 bytes with held at 0, still stays 0 and held becomes 16384; five more equal
    // looks end the loop. The turn limit ends it if the pause never takes hold.
    still = paused && now == held && now > 0 ? still + 1 : 0;
    held = now;
  }
  EXPECT_GT(held, 0u);
  EXPECT_LT(held, bytes.size());
  loop.sync([&] { stream.scheduleInRunLoop(); });
  ASSERT_EQ(recorder.finished.get_future().wait_for(60s), std::future_status::ready);
  EXPECT_TRUE(recorder.bytes == bytes);
}

TEST_F(HttpInputStream, ClosingFromACallbackStopsTheStream) {
  recorder.closeOnFirstBytes = true;
  openAndWait(server.url("a.mp3"));
  size_t got = 0;
  bool open = true;
  loop.sync([&] {
    got = recorder.bytes.size();
    open = stream.isOpen();
  });
  // One more pass through the loop, so that an event already queued when the stream closed is
  // recorded before the check.
  loop.sync([] {});
  EXPECT_FALSE(open);
  EXPECT_EQ(recorder.events, (std::vector<std::string>{"ready", "bytes"})) << "no end, no error after a close";
  EXPECT_LT(got, bytes.size());
}

TEST(NetworkRunLoop, RunsTasksInOrderAndTimersOnItsThread) {
  OvNetworkRunLoop loop;
  std::vector<int> order;
  std::promise<void> fired;
  int repeats = 0;
  OvNetworkRunLoop::TimerId id = 0;
  loop.sync([&] {
    EXPECT_TRUE(loop.isLoopThread());
    // The id is assigned while this task occupies the loop thread, so the timer's callback, which
    // runs on that thread, finds it set when it cancels itself.
    id = loop.scheduleTimer(0ms, 1ms, [&] {
      if (++repeats == 3) {
        loop.cancelTimer(id);
        fired.set_value();
      }
    });
    loop.scheduleTimer(1h, 0ms, [] { ADD_FAILURE() << "a timer an hour ahead fired"; });
  });
  for (int i = 0; i < 5; ++i) loop.post([&, i] { order.push_back(i); });
  ASSERT_EQ(fired.get_future().wait_for(60s), std::future_status::ready);
  // The timer may fire for the third time before the posted tasks are done. This empty task queues
  // behind them, so all five have run once it returns.
  loop.sync([] {});
  EXPECT_EQ(order, (std::vector<int>{0, 1, 2, 3, 4}));
  EXPECT_EQ(repeats, 3) << "cancelled from its own firing";
  EXPECT_FALSE(loop.isLoopThread());
}

// A server that stops sending with the connection open (its gate is never opened): after the
// stall limit the stream asks again from the next byte it has not delivered, and the file
// arrives whole, in order, with one ready and one end. A server that stalls every request
// ends in an error after a bounded number of resumes, never in an endless wait.
TEST_F(HttpInputStream, AStalledTransferResumesWithARangeOrFails) {
  struct Case {
    std::string name;
    bool ignoreRange;
    int stallRequests;
    bool completes;
  };
  const std::vector<Case> cases = {
      {"one stall", false, 1, true},
      {"one stall, range ignored", true, 1, true},
      {"stalls every time", false, 1000, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FakeHttpServer stalling;
    stalling.serve("a.mp3", bytes);
    FakeHttpServer::Faults faults;
    faults.stallAt = 700'000;
    faults.stallRequests = c.stallRequests;
    faults.ignoreRange = c.ignoreRange;
    stalling.setFaults(faults);
    Recorder events;
    OvHttpInputStream input(loop, &events);
    loop.sync([&] {
      input.setURL(stalling.url("a.mp3"));
      input.setStallTimeout(300ms);
      ASSERT_TRUE(input.open(0));
    });
    ASSERT_EQ(events.finished.get_future().wait_for(60s), std::future_status::ready);
    const auto requests = stalling.requests();
    if (c.completes) {
      EXPECT_EQ(events.events, (std::vector<std::string>{"ready", "bytes", "ready", "bytes", "end"}));
      EXPECT_TRUE(events.bytes == bytes);
      ASSERT_EQ(requests.size(), 2u);
      // The request names the first undelivered byte even when the server ignores ranges; then the
      // first 700,000 bytes arrive again and must be skipped for the contents to match.
      EXPECT_EQ(requests[1].range, "bytes=700000-");
    } else {
      ASSERT_FALSE(events.events.empty());
      EXPECT_EQ(events.events.back(), "error: the server stopped sending");
      // The first request plus the permitted resumes.
      EXPECT_EQ(requests.size(), size_t(OvHttpInputStream::kMaxStallResumes + 1));
      EXPECT_TRUE(std::equal(events.bytes.begin(), events.bytes.end(), bytes.begin()));
    }
    // The loop is shared by all cases and keeps running, so the stream is closed on it before the
    // stream and its recorder go out of scope.
    loop.sync([&] { input.close(); });
  }
}

}  // namespace
