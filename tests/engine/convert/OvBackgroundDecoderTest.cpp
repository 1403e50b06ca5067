#include "engine/convert/OvBackgroundDecoder.h"

#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <mutex>
#include <thread>
#include <vector>

namespace {

using namespace std::chrono_literals;

constexpr uint32_t kChunk = 4096;

// A source whose sample at frame f is f (every channel), `length` frames long. Calls can be
// held at a gate, and chosen calls fail.
struct CountingSource {
  uint64_t length = 1000000;
  uint64_t position = 0;  // under the decoder's function mutex
  std::atomic<int> calls{0};
  int gateAtCall = 0;  // 0: no gate
  std::promise<void> entered;
  std::promise<void> release;
  std::function<bool(int call)> fails = [](int) { return false; };
  std::atomic<bool> loops{false};  // at its end it goes on from frame 0, as a looping source does

  void install(OvBackgroundDecoder& decoder) {
    decoder.setDecodeFunction([this](void* const* buffers, uint32_t bytes, uint32_t count, uint32_t bytesPerFrame,
                                     bool* endOfFile) -> uint32_t {
      const int call = ++calls;
      if (call == gateAtCall) {
        entered.set_value();
        release.get_future().wait();
      }
      if (fails(call)) return OvBackgroundDecoder::kDecodeFailed;
      const uint64_t wanted = bytes / bytesPerFrame;
      uint64_t frames = 0;
      while (frames < wanted && (position < length || loops)) {
        if (position >= length) position = 0;
        for (uint32_t b = 0; b < count; ++b) static_cast<float*>(buffers[b])[frames] = float(position);
        ++position;
        ++frames;
      }
      *endOfFile = position >= length && !loops;
      return uint32_t(frames * bytesPerFrame);
    });
    decoder.setLoopingFunction([this] { return loops.load(); });
    decoder.setSeekFunction([this](uint64_t frame) {
      position = std::min(frame, length);
      return true;
    });
  }
};

struct Reader {
  std::vector<float> left = std::vector<float>(1 << 20), right = std::vector<float>(1 << 20);
  void* buffers[2] = {left.data(), right.data()};
  // Reads what waitUntilReadable promises; the frames read and whether the end passed.
  uint32_t read(OvBackgroundDecoder& decoder, uint32_t frames, bool& end) {
    EXPECT_TRUE(decoder.waitUntilReadable(frames, 30s));
    return decoder.read(buffers, frames * 4, 2, &end) / 4;
  }
};

TEST(OvBackgroundDecoder, RingHoldsFiveSecondsAndStartPrimesThreeChunks) {
  OvBackgroundDecoder decoder(48000, 2, 4, kChunk, false);
  EXPECT_EQ(decoder.getRingFrames(), 240000u);
  EXPECT_EQ(decoder.getBufferNum(), 2u);
  CountingSource source;
  source.gateAtCall = 4;  // the thread's first chunk waits
  source.install(decoder);
  decoder.start();
  EXPECT_EQ(decoder.getAvailableFrames(), 3 * kChunk);
  source.entered.get_future().wait();
  source.release.set_value();
  decoder.stop();
}

// A chunk decoded while a seek waits never lands after the seek.
TEST(OvBackgroundDecoder, SeekDuringADecodeDropsTheOldPosition) {
  OvBackgroundDecoder decoder(44100, 2, 4, kChunk, false);
  CountingSource source;
  source.gateAtCall = 5;
  source.install(decoder);
  decoder.start();
  source.entered.get_future().wait();
  auto seek = std::async(std::launch::async, [&] { return decoder.seek(500000); });
  // The seek waits for the chunk; let the chunk finish either before or after it queued.
  source.release.set_value();
  EXPECT_TRUE(seek.get());
  Reader reader;
  bool end = false;
  ASSERT_EQ(reader.read(decoder, 10000, end), 10000u);
  EXPECT_EQ(reader.left[0], 500000.0f);
  EXPECT_EQ(reader.right[9999], 509999.0f);
  EXPECT_FALSE(end);
  decoder.stop();
}

// After the thread has delivered the end, a seek makes it decode again (no empty ring with no
// thread and no end).
TEST(OvBackgroundDecoder, SeekAfterTheEndDecodesAgainAndEndsAgain) {
  OvBackgroundDecoder decoder(44100, 2, 4, kChunk, false);
  CountingSource source;
  source.length = 30000;
  source.install(decoder);
  decoder.start();
  Reader reader;
  bool end = false;
  EXPECT_EQ(reader.read(decoder, 40000, end), 30000u);
  EXPECT_TRUE(end);
  EXPECT_TRUE(decoder.seek(25000));
  EXPECT_EQ(reader.read(decoder, 40000, end), 5000u);
  EXPECT_EQ(reader.left[0], 25000.0f);
  EXPECT_TRUE(end);
  EXPECT_FALSE(decoder.hasFailed());
  decoder.stop();
}

// A decode that keeps failing ends the source in error after a few tries, without spinning.
// Looping that comes on once the end is in the ring: the source goes on from its start right
// after the end, with no end passed. Once a read passed the end it stays ended; a source that
// ended in an error stays ended too.
TEST(OvBackgroundDecoder, AnEndNotYetReadGoesOnFromTheStart) {
  OvBackgroundDecoder decoder(44100, 2, 4, kChunk, false);
  CountingSource source;
  source.length = 5000;  // ends inside the priming
  source.install(decoder);
  decoder.start();
  ASSERT_EQ(decoder.getAvailableFrames(), 5000u);
  source.loops = true;
  ASSERT_TRUE(decoder.continueAfterEnd());
  Reader reader;
  bool end = false;
  std::vector<float> got;
  for (int i = 0; i < 10 && got.size() < 12000; ++i) {
    const uint32_t n = reader.read(decoder, 3000, end);
    EXPECT_FALSE(end) << "read " << i;
    got.insert(got.end(), reader.left.begin(), reader.left.begin() + n);
  }
  ASSERT_GE(got.size(), 12000u);
  for (size_t i = 0; i < 12000; ++i) ASSERT_EQ(got[i], float(i % 5000)) << "frame " << i;
  decoder.stop();

  // Read past the end first: it was reported, and stays the end.
  OvBackgroundDecoder ended(44100, 2, 4, kChunk, false);
  CountingSource shortSource;
  shortSource.length = 5000;
  shortSource.install(ended);
  ended.start();
  EXPECT_EQ(reader.read(ended, 6000, end), 5000u);
  EXPECT_TRUE(end);
  shortSource.loops = true;
  EXPECT_FALSE(ended.continueAfterEnd());
  EXPECT_EQ(reader.read(ended, 6000, end), 0u);
  ended.stop();

  // Ended in an error.
  OvBackgroundDecoder failing(44100, 2, 4, kChunk, false);
  failing.setFailureBackoff(0ms);
  CountingSource broken;
  broken.fails = [](int) { return true; };
  broken.install(failing);
  failing.start();
  uint32_t frames = 1;
  ASSERT_TRUE(failing.waitUntilReadable(frames, 30s));
  EXPECT_TRUE(failing.hasFailed());
  broken.loops = true;
  EXPECT_FALSE(failing.continueAfterEnd());
  failing.stop();
}

// A source that gives nothing even from its start cannot loop: with looping on it still ends.
TEST(OvBackgroundDecoder, ASourceThatGivesNothingEndsEvenWhenLooping) {
  OvBackgroundDecoder decoder(44100, 2, 4, kChunk, false);
  decoder.setDecodeFunction([](void* const*, uint32_t, uint32_t, uint32_t, bool* endOfFile) -> uint32_t {
    *endOfFile = true;
    return 0;
  });
  decoder.setSeekFunction([](uint64_t) { return true; });
  decoder.setLoopingFunction([] { return true; });
  decoder.start();
  uint32_t frames = 100;
  EXPECT_TRUE(decoder.waitUntilReadable(frames, 30s)) << "no end came";
  Reader reader;
  bool end = false;
  EXPECT_EQ(decoder.read(reader.buffers, 400, 2, &end), 0u);
  EXPECT_TRUE(end);
  decoder.stop();
}

TEST(OvBackgroundDecoder, PersistentFailureEndsTheSourceInError) {
  OvBackgroundDecoder decoder(44100, 2, 4, kChunk, false);
  decoder.setFailureBackoff(1ms);
  CountingSource source;
  source.length = 20000;
  source.fails = [](int call) { return call >= 3; };  // two chunks decode, then nothing
  source.install(decoder);
  decoder.start();
  Reader reader;
  bool end = false;
  EXPECT_EQ(reader.read(decoder, 100000, end), 2 * kChunk);
  EXPECT_TRUE(end);
  EXPECT_TRUE(decoder.hasFailed());
  decoder.stop();
  EXPECT_EQ(source.calls.load(), 2 + int(OvBackgroundDecoder::kMaxDecodeFailures));
  // A seek clears the failure and tries again.
  source.fails = [](int) { return false; };
  decoder.seek(0);
  EXPECT_FALSE(decoder.hasFailed());
  decoder.start();
  EXPECT_EQ(reader.read(decoder, 100000, end), 20000u);
  EXPECT_TRUE(end);
  EXPECT_FALSE(decoder.hasFailed());
  decoder.stop();
}

TEST(OvBackgroundDecoder, PassingFailuresLoseNothing) {
  OvBackgroundDecoder decoder(44100, 2, 4, kChunk, false);
  decoder.setFailureBackoff(1ms);
  CountingSource source;
  source.length = 50000;
  source.fails = [](int call) { return call == 2 || call == 3 || call == 6; };
  source.install(decoder);
  decoder.start();
  Reader reader;
  bool end = false;
  EXPECT_EQ(reader.read(decoder, 100000, end), 50000u);
  EXPECT_TRUE(end);
  EXPECT_FALSE(decoder.hasFailed());
  for (uint32_t i = 0; i < 50000; ++i) {
    if (reader.left[i] != float(i)) {
      ADD_FAILURE() << "frame " << i;
      break;
    }
  }
  decoder.stop();
}

// Reads from another thread while the decoder seeks over and over: every read is a run of
// consecutive frames (never a mix of two positions inside one chunk).
TEST(OvBackgroundDecoder, ReadsAndSeeksFromTwoThreads) {
  OvBackgroundDecoder decoder(44100, 1, 4, kChunk, false);
  CountingSource source;
  source.length = 10000000;
  source.install(decoder);
  decoder.start();
  std::atomic<bool> done{false};
  std::atomic<int> broken{0};
  std::thread reading([&] {
    std::vector<float> block(512);
    void* buffers[1] = {block.data()};
    while (!done) {
      uint32_t frames = 512;
      if (!decoder.waitUntilReadable(frames, 1s)) continue;
      const uint32_t got = decoder.read(buffers, frames * 4, 1, nullptr) / 4;
      for (uint32_t i = 1; i < got; ++i)
        if (block[i] != block[i - 1] + 1) ++broken;
    }
  });
  for (int i = 0; i < 200; ++i) decoder.seek(uint64_t(i) * 40000);
  done = true;
  reading.join();
  decoder.stop();
  EXPECT_EQ(broken.load(), 0);
}

}  // namespace
