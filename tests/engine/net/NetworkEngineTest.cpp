// The engine's network paths with the real network converters over the loopback server: the
// asynchronous open and seek report on the main queue, and silent mode wraps the source.
#include <gtest/gtest.h>

#include <mutex>
#include <thread>
#include <vector>

#include "engine/DsdTestSupport.h"
#include "engine/FlacTestSupport.h"
#include "engine/SystemAudioTestSupport.h"
#include "engine/core/OvAudioEngine.h"
#include "engine/net/OvNetworkConverterFactory.h"
#include "fakes/FakeHttpServer.h"
#include "platform/RunLoop.h"
#include "support/TestSupport.h"

namespace {

using namespace std::chrono_literals;

struct Result {
  int calls = 0;
  int ok = -1;
};

class NetworkEngine : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!testsupport::haveProgram("flac")) GTEST_SKIP() << "the flac tool is not installed";
    flac = flactest::encodeFlac({"song", 16, 2, 44100, 88200, ""}, testsupport::makeTempDir("netengine"));
    server.serveFile("song.flac", flac.path);
    engine.setOfflineRenderEnabled(true);
  }
  void TearDown() override { engine.closeDataSource(); }

  Result openAsync(const std::string& name) {
    const platform::Url url = platform::Url::parse(server.url(name));
    Result result;
    engine.setDataSourceAsync(&url, &result, [](void* c, int ok) {
      auto* r = static_cast<Result*>(c);
      ++r->calls;
      r->ok = ok;
    });
    EXPECT_TRUE(engine.isAsyncLoading());
    EXPECT_TRUE(platform::RunLoop::main().runUntil([&] { return result.calls > 0; }, 60s));
    EXPECT_FALSE(engine.isAsyncLoading());
    return result;
  }

  FakeHttpServer server;
  flactest::EncodedFlac flac;
  OvAudioEngine engine{std::make_shared<OvVirtualEngineClock>()};
};

TEST_F(NetworkEngine, AsyncOpenAndSeekOfAnHttpFlacReportOnTheMainQueue) {
  const Result result = openAsync("song.flac");
  EXPECT_EQ(result.calls, 1);
  EXPECT_EQ(result.ok, 1);
  EXPECT_EQ(engine.getConverterKind(), 6);  // network FLAC
  const tagOvAudioFormat format = engine.getInputFormat();
  EXPECT_EQ(format.sampleRate, 44100u);
  EXPECT_EQ(format.channels, 2u);
  EXPECT_EQ(engine.getDuration(), 2000u);

  int completions = 0;
  engine.seekToAsync(1000, &completions, [](void* c) { ++*static_cast<int*>(c); });
  EXPECT_TRUE(engine.isSeeking());
  ASSERT_TRUE(platform::RunLoop::main().runUntil([&] { return completions > 0; }, 60s));
  EXPECT_FALSE(engine.isSeeking());
  EXPECT_NEAR(double(engine.getSeekPosition()), 1000.0, 1.0);
}

TEST_F(NetworkEngine, AFailedAsyncOpenReportsFailureOnce) {
  const Result result = openAsync("missing.flac");
  EXPECT_EQ(result.calls, 1);
  EXPECT_EQ(result.ok, 0);
}

// In silent mode the source is wrapped: it still reports as a network FLAC of its length.
TEST_F(NetworkEngine, SilentModeWrapsTheNetworkSource) {
  engine.setSilentMode(true);
  const Result result = openAsync("song.flac");
  EXPECT_EQ(result.ok, 1);
  EXPECT_EQ(engine.getConverterKind(), 6);
  EXPECT_EQ(engine.getDuration(), 2000u);
}

// A DSD file over http opens as a network DSD source; a forced graph rebuild (a device change)
// has it announce its format again and go on from where it was.
TEST_F(NetworkEngine, AnHttpDSDSourceSurvivesAGraphRebuild) {
  const auto tone = dsdtest::sineDSD(1000.0, 0.4, 2822400, 352800 / 2);
  server.serve("tone.dsf", dsdtest::makeDSF({tone, tone}));
  const Result result = openAsync("tone.dsf");
  ASSERT_EQ(result.ok, 1);
  EXPECT_EQ(engine.getConverterKind(), 7);  // network DSD
  EXPECT_EQ(engine.getInputFormat().bitsPerSample, 1u);
  EXPECT_EQ(engine.getDuration(), 500u);
  engine.deviceChanged();
  EXPECT_EQ(engine.getConverterKind(), 7);
  EXPECT_EQ(engine.getDuration(), 500u);
}

// An MP3 or an M4A over http opens as the system-decoded network source, with the format and
// length the system decoders give, and seeks asynchronously; in silent mode too.
TEST_F(NetworkEngine, HttpFilesOfTheSystemDecodersOpenAsSystemDecodedNetworkSources) {
  if (!systemaudio::haveFfmpeg()) GTEST_SKIP() << "the ffmpeg tool is not installed";
  server.serveFile("song.mp3", systemaudio::fixture("engine.mp3", systemaudio::signalInput(3, 48000),
                                                    "-c:a libmp3lame -b:a 160k"));
  server.serveFile("song.m4a", systemaudio::fixture("engine_alac.m4a", systemaudio::signalInput(3, 48000),
                                                    "-c:a alac -movflags +faststart"));
  for (const bool silent : {false, true}) {
    for (const char* name : {"song.mp3", "song.m4a"}) {
      SCOPED_TRACE(std::string(name) + (silent ? " silent" : ""));
      engine.setSilentMode(silent);
      const Result result = openAsync(name);
      ASSERT_EQ(result.ok, 1);
      EXPECT_EQ(engine.getConverterKind(), 5);  // network, system-decoded
      const tagOvAudioFormat format = engine.getInputFormat();
      EXPECT_EQ(format.sampleRate, 48000u);
      EXPECT_EQ(format.channels, 2u);
      EXPECT_EQ(engine.getDuration(), 3000u);
      int completions = 0;
      engine.seekToAsync(1500, &completions, [](void* c) { ++*static_cast<int*>(c); });
      ASSERT_TRUE(platform::RunLoop::main().runUntil([&] { return completions > 0; }, 60s));
      EXPECT_NEAR(double(engine.getSeekPosition()), 1500.0, 1.0);
      engine.closeDataSource();
    }
  }
}

// An address that names no format (a media server's ".dsd" for a DSF file) opens as what the
// file's first bytes say. They are asked for inside the asynchronous open, never on the thread
// that starts it (the main thread at a change of song), and a server slow to send them still
// gets its file played as what it is.
TEST_F(NetworkEngine, TheFirstBytesAreAskedForInsideTheAsynchronousOpen) {
  const auto tone = dsdtest::sineDSD(1000.0, 0.4, 2822400, 352800 / 2);
  server.serve("MediaItems/21.dsd", dsdtest::makeDSF({tone, tone}));
  // The first request, the first bytes', waits for the gate.
  FakeHttpServer::Faults slow;
  slow.stallAt = 0;
  server.setFaults(slow);
  std::mutex mutex;
  std::vector<std::thread::id> factoryThreads;
  engine.setNetworkConverterFactory([&](const platform::Url& url) {
    {
      std::lock_guard lock(mutex);
      factoryThreads.push_back(std::this_thread::get_id());
    }
    return OvNetworkConverterFactory::create(url);
  });
  const platform::Url url = platform::Url::parse(server.url("MediaItems/21.dsd"));
  Result result;
  engine.setDataSourceAsync(&url, &result, [](void* c, int ok) {
    auto* r = static_cast<Result*>(c);
    ++r->calls;
    r->ok = ok;
  });
  EXPECT_TRUE(engine.isAsyncLoading());
  ASSERT_TRUE(server.waitUntilStalled(60s));
  server.openGate();
  ASSERT_TRUE(platform::RunLoop::main().runUntil([&] { return result.calls > 0; }, 60s));
  {
    std::lock_guard lock(mutex);
    ASSERT_EQ(factoryThreads.size(), 1u);
    EXPECT_NE(factoryThreads[0], std::this_thread::get_id()) << "the first bytes were waited for by the caller";
  }
  EXPECT_EQ(result.calls, 1);
  EXPECT_EQ(result.ok, 1) << "the DSF file was not opened as DSD";
  EXPECT_EQ(engine.getConverterKind(), 7);  // network DSD
  EXPECT_EQ(engine.getDuration(), 500u);
}

// An engine destroyed while an asynchronous open still waits for its server takes the pending
// converter with it (no thread, callback or converter is left behind) and never calls back.
TEST_F(NetworkEngine, AnEngineGoingWhileAnOpenWaitsLeavesNothingBehind) {
  FakeHttpServer::Faults held;
  held.stallAt = 0;
  server.setFaults(held);
  Result result;
  {
    OvAudioEngine going{std::make_shared<OvVirtualEngineClock>()};
    going.setOfflineRenderEnabled(true);
    const platform::Url url = platform::Url::parse(server.url("song.flac"));
    going.setDataSourceAsync(&url, &result, [](void* c, int) { ++static_cast<Result*>(c)->calls; });
    ASSERT_TRUE(server.waitUntilStalled(60s));
  }
  server.openGate();
  platform::RunLoop::main().runFor(50ms);
  EXPECT_EQ(result.calls, 0);
}

}  // namespace
