// Device files read over HTTP, the way the engine plays them: the http address of a listed
// wireless URL (names with spaces, "#", "?", "%" and non-ASCII letters included) opened through
// the engine's byte streams and read in ranges that match the device's file byte for byte, and
// a FLAC on the device played through the engine, sample for sample as the flac tool decodes it;
// addresses asked for on another thread while the session closes and opens.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "engine/net/OvNetworkPacketManager.h"
#include "engine/core/OvAudioEngine.h"
#include "engine/io/OvFileHandle.h"
#include "storage/WirelessFixture.h"
#include "storage/wireless/OvWirelessStorageByteStreams.h"
#include "storage/wireless/OvWirelessStorageFileManager.h"

namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;

class WirelessHttp : public WirelessFixture {
 protected:
  void SetUp() override {
    WirelessFixture::SetUp();
    session = std::make_unique<OvWirelessStorageFileManagerInitializer>(*wrapper, 100ms);
    files = std::make_shared<OvWirelessStorageFileManager>(*session);
    files->setDeviceHttpPort(fake.httpPort());
    OvRegisterWirelessStorageByteStreams(files);
    fs::create_directories(device / "SD" / "Music");
  }
  void TearDown() override {
    OvRegisterWirelessStorageByteStreams(nullptr);
    files.reset();
    session.reset();
    WirelessFixture::TearDown();
  }
  void open() {
    discoverWith(*session);
    ASSERT_TRUE(files->openWirelessStorageWithError());
  }
  // The URL the device's listing of Music gives for a name.
  platform::Url listed(const std::string& name) {
    const auto entries = files->contentsOfDirectoryAtURL(platform::Url::parse("wireless:///Music"), false);
    if (entries)
      for (const OvFileInfo& entry : *entries)
        if (entry.url.lastPathComponent() == name) return entry.url;
    ADD_FAILURE() << name << " is not listed";
    return {};
  }

  std::unique_ptr<OvWirelessStorageFileManagerInitializer> session;
  std::shared_ptr<OvWirelessStorageFileManager> files;
};

std::string pattern(size_t size, unsigned seed) {
  std::string bytes(size, '\0');
  for (size_t i = 0; i < size; ++i) bytes[i] = char(i * 7 + (i >> 9) + seed);
  return bytes;
}

TEST_F(WirelessHttp, ListedFilesReadOverHttpInRangesByteForByte) {
  const std::vector<std::string> names = {"a.flac", "a b#1?%.flac", "Ünï ノ.flac"};
  const size_t size = 300001;
  for (size_t i = 0; i < names.size(); ++i) testsupport::writeFile(device / "SD" / "Music" / names[i], pattern(size, unsigned(i)));
  open();

  struct Range {
    int64_t seek;
    int32_t origin;  // 0 from the start, 2 from the end
    size_t count;
    size_t expectAt;
    size_t expectCount;
  };
  const std::vector<Range> ranges = {
      {0, 0, 1, 0, 1},
      {65535, 0, 2, 65535, 2},                 // across the first packet's end
      {123457, 0, 150000, 123457, 150000},     // several packets, from a range request
      {1000, 0, 5000, 1000, 5000},             // back before what was read
      {-10, 2, 10, size - 10, 10},             // the last bytes, from the end
      {int64_t(size) - 3, 0, 100, size - 3, 3},  // past the end: only what is there
      {0, 0, size, 0, size},
  };
  for (size_t i = 0; i < names.size(); ++i) {
    SCOPED_TRACE(names[i]);
    const platform::Url url = listed(names[i]);
    const auto http = files->convertHttpURL(url);
    ASSERT_TRUE(http);
    EXPECT_EQ(http->host(), "127.0.0.2");
    EXPECT_EQ(http->path(), "/SD/Music/" + names[i]);
    const std::string expected = pattern(size, unsigned(i));
    OvFileRef handle = OvFileOpen(url, kOvFileModeRead);  // through the registered http address
    ASSERT_TRUE(handle);
    EXPECT_EQ(OvFileSize(handle), size);
    for (const Range& r : ranges) {
      SCOPED_TRACE(std::to_string(r.seek) + " " + std::to_string(r.origin));
      ASSERT_EQ(OvFileSeek(handle, r.seek, r.origin), 0u) << [&] {
        std::string seen;
        for (const auto& q : fake.httpRequests()) seen += q.method + " " + q.path + " " + q.range + "\n";
        return seen;
      }();
      EXPECT_EQ(OvFileTell(handle), r.expectAt);
      std::string got(r.count, '\0');
      ASSERT_EQ(OvFileRead(handle, r.count, got.data()), r.expectCount);
      got.resize(r.expectCount);
      EXPECT_TRUE(got == expected.substr(r.expectAt, r.expectCount));
    }
    OvFileClose(handle);
  }
  // The device was asked for the files by their own paths. (Whether a seek needed a byte range
  // depends on how much had arrived; the next test makes one certain.)
  const auto requests = fake.httpRequests();
  ASSERT_FALSE(requests.empty());
  for (const auto& request : requests) {
    EXPECT_TRUE(std::find_if(names.begin(), names.end(), [&](const std::string& name) {
                  return request.path == "/SD/Music/" + name;
                }) != names.end())
        << request.path;
  }
}

// A seek past all that the stream may hold ahead of the reader asks the device for a byte range,
// and the bytes read there are the file's.
TEST_F(WirelessHttp, ASeekPastWhatTheStreamHoldsAsksForAByteRange) {
  const size_t size = OvNetworkPacketManager::kQueueLimitBytes + 300'000;
  testsupport::writeFile(device / "SD" / "Music" / "long.flac", pattern(size, 5));
  open();
  const platform::Url url = listed("long.flac");
  OvFileRef handle = OvFileOpen(url, kOvFileModeRead);
  ASSERT_TRUE(handle);
  const size_t at = size - 100'000;
  ASSERT_EQ(OvFileSeek(handle, int64_t(at), 0), 0u);
  std::string got(1000, '\0');
  ASSERT_EQ(OvFileRead(handle, got.size(), got.data()), got.size());
  EXPECT_TRUE(got == pattern(size, 5).substr(at, got.size()));
  OvFileClose(handle);
  bool ranged = false;
  for (const auto& request : fake.httpRequests())
    ranged = ranged || request.range.rfind("bytes=" + std::to_string(at) + "-", 0) == 0;
  EXPECT_TRUE(ranged) << "no request for the bytes from " << at;
}

TEST_F(WirelessHttp, MissingFilesAndClosedSessionsDoNotOpen) {
  testsupport::writeFile(device / "SD" / "Music" / "a.flac", pattern(1000, 0));
  open();
  const platform::Url present = listed("a.flac");
  EXPECT_FALSE(OvFileOpen(platform::Url::parse("wireless://127.0.0.2/Music/none.flac"), kOvFileModeRead));
  EXPECT_FALSE(OvFileOpen(present, kOvFileModeWrite));  // the device's files are read only here
  OvFileRef handle = OvFileOpen(present, kOvFileModeRead);
  ASSERT_TRUE(handle);
  OvFileClose(handle);

  session->closeStorage();
  EXPECT_FALSE(OvWirelessStorageHTTPURL(present).isValid());
  EXPECT_FALSE(OvFileOpen(present, kOvFileModeRead));
  ASSERT_TRUE(files->openWirelessStorageWithError());
  EXPECT_TRUE(OvWirelessStorageHTTPURL(present).isValid());
  OvRegisterWirelessStorageByteStreams(nullptr);
  EXPECT_FALSE(OvFileOpen(present, kOvFileModeRead));
}

// The engine asks for http addresses on its own threads while the session closes and opens on
// the main thread: every answer is the file's whole address or none.
TEST_F(WirelessHttp, HttpAddressesAskedFromAnotherThreadWhileTheSessionClosesAndOpens) {
  testsupport::writeFile(device / "SD" / "Music" / "a.flac", pattern(1000, 0));
  open();
  const platform::Url present = listed("a.flac");
  const std::string expected = files->convertHttpURL(present)->string();
  std::atomic<bool> stop{false};
  std::atomic<int> answered{0}, wrong{0};
  std::thread asker([&] {
    while (!stop) {
      const platform::Url http = OvWirelessStorageHTTPURL(present);
      if (http.isValid()) wrong += http.string() != expected;
      ++answered;
    }
  });
  for (int round = 0; round < 5; ++round) {
    session->closeStorage();
    ASSERT_TRUE(files->openWirelessStorageWithError());
  }
  // Let the asker through at least once after the last open.
  const int seen = answered.load();
  ASSERT_TRUE(runUntil([&] { return answered.load() > seen; }));
  stop = true;
  asker.join();
  EXPECT_EQ(wrong.load(), 0);
}

// The engine's offline output, collected as floats per channel.
struct Collector {
  std::mutex mutex;
  std::vector<float> left, right;
  static void block(void* self, uint32_t frames, OvAudioBufferList* list) {
    auto* c = static_cast<Collector*>(self);
    std::lock_guard lock(c->mutex);
    auto* l = static_cast<float*>(list->mBuffers[0].mData);
    auto* r = static_cast<float*>(list->mBuffers[1].mData);
    c->left.insert(c->left.end(), l, l + frames);
    c->right.insert(c->right.end(), r, r + frames);
  }
  size_t size() {
    std::lock_guard lock(mutex);
    return left.size();
  }
};

// A tone with noise, so that the encoder has real work and every sample matters.
std::string signal16(size_t frames) {
  std::string raw(frames * 4, '\0');
  uint32_t state = 2024;
  for (size_t i = 0; i < frames; ++i)
    for (int c = 0; c < 2; ++c) {
      state = state * 1664525u + 1013904223u;
      const double tone = 11000.0 * std::sin(double(i) * (c ? 0.029 : 0.013));
      const auto sample = int16_t(std::clamp(tone + double(int32_t(state >> 21) - 1024), -32768.0, 32767.0));
      raw[i * 4 + size_t(c) * 2] = char(uint16_t(sample) & 0xff);
      raw[i * 4 + size_t(c) * 2 + 1] = char(uint16_t(sample) >> 8);
    }
  return raw;
}

TEST_F(WirelessHttp, AFlacOnTheDevicePlaysThroughTheEngineAsTheFlacToolDecodesIt) {
  if (!testsupport::haveProgram("flac")) GTEST_SKIP() << "the flac tool is not installed";
  const size_t frames = 44100 * 2 + 1234;
  const fs::path work = testsupport::makeTempDir("wireless-flac");
  testsupport::writeFile(work / "song.raw", signal16(frames));
  const fs::path song = device / "SD" / "Music" / "song 1.flac";
  const std::string raw = " --force-raw-format --endian=little --sign=signed ";
  ASSERT_EQ(std::system(("flac -s -f" + raw + "--channels=2 --bps=16 --sample-rate=44100 -o '" + song.string() +
                         "' '" + (work / "song.raw").string() + "'")
                            .c_str()),
            0);
  // The reference: the device's file decoded here by the flac tool.
  ASSERT_EQ(std::system(("flac -s -d -f" + raw + "-o '" + (work / "decoded.raw").string() + "' '" + song.string() + "'")
                            .c_str()),
            0);
  const std::string decoded = testsupport::readFile(work / "decoded.raw");
  ASSERT_EQ(decoded.size(), frames * 4);
  open();
  const platform::Url url = listed("song 1.flac");
  const auto http = files->convertHttpURL(url);
  ASSERT_TRUE(http);

  // As the player opens it (the http address, asynchronously), and by its wireless URL, which
  // the engine turns into the same address.
  for (const bool byHttp : {true, false}) {
    SCOPED_TRACE(byHttp ? "http address" : "wireless URL");
    OvAudioEngine engine;
    Collector collector;
    engine.setOfflineRenderEnabled(true);
    engine.setOfflineRenderPacing(false);
    const OvRateList rates = {OvRateListEntryMake(44100, 16)};
    engine.setSupportedSamplingRates(rates.data(), 1);
    engine.setOfflineRenderCallbacks(nullptr, nullptr, &Collector::block, &collector);
    if (byHttp) {
      int opened = -1;
      engine.setDataSourceAsync(&*http, &opened, [](void* c, int ok) { *static_cast<int*>(c) = ok; });
      ASSERT_TRUE(platform::RunLoop::main().runUntil([&] { return opened >= 0; }, 60s));
      ASSERT_EQ(opened, 1);
    } else {
      engine.setDataSource(&url);
    }
    ASSERT_EQ(engine.getDuration(), uint32_t(frames * 1000 / 44100));
    engine.play(false);
    ASSERT_TRUE(platform::RunLoop::main().runUntil([&] { return collector.size() >= frames + 4096; }, 120s));
    engine.closeDataSource();

    std::lock_guard lock(collector.mutex);
    size_t differing = 0, first = frames;
    for (size_t i = 0; i < frames; ++i) {
      const auto sample = [&](int c) {
        const size_t at = i * 4 + size_t(c) * 2;
        return float(int16_t(uint16_t(uint8_t(decoded[at])) | uint16_t(uint8_t(decoded[at + 1])) << 8)) / 32768.0f;
      };
      const bool differs = collector.left[i] != sample(0) || collector.right[i] != sample(1);
      differing += differs;
      if (differs && first == frames) first = i;
    }
    EXPECT_EQ(differing, 0u) << "first difference at frame " << first;
    for (size_t i = frames; i < frames + 4096; ++i) ASSERT_EQ(collector.left[i], 0.0f) << "extra sample at " << i;
  }
}

}  // namespace
