// The transmitter adaptor: packing to the transmitter's 24-bit words, the FIFO between the render
// and the link (order kept, no loss, every wait ends), the start with its retries on a clock the
// test drives, and the link's states turned into the controller's callbacks.
#include <gtest/gtest.h>

#include <cmath>
#include <future>
#include <limits>
#include <thread>
#include <vector>

#include "engine/output/OvLHDC.h"
#include "engine/output/OvQueue.h"
#include "support/Waits.h"

namespace {

// Plays the transmitter for the tests: it answers from a script and records what the adaptor asked
// of it. Only a start that returns 0 moves the state to kStreamStarted, and a stop puts it back to
// kSessionOpened. A refused start leaves the state as the test set it. The script is a plain
// vector, so fill it before the start.
struct ScriptedTransmitterLink : OvLHDCLink {
  std::atomic<int> linkState{kSessionOpened};
  std::vector<int> startResults;  // one per attempt; 0 once exhausted
  std::atomic<int> attempts{0};
  std::atomic<int> stops{0};
  std::vector<std::string> opened;
  int lastRate = 0, lastBits = 0, lastChannels = 0, lastKbps = 0;
  // Kept from the latest attempt so that a test can request data itself, in the link's place.
  RequestDataCallback callback;
  LHDCLibDelegate* delegate = nullptr;

  int state() override { return linkState; }
  void setDelegate(LHDCLibDelegate* d) override { delegate = d; }
  int openSession(const std::string& protocol) override {
    opened.push_back(protocol);
    return 0;
  }
  int closeSession() override { return 0; }
  int startStream(int rate, int bits, int channels, int kbps, RequestDataCallback cb) override {
    const int i = attempts++;
    lastRate = rate, lastBits = bits, lastChannels = channels, lastKbps = kbps;
    callback = std::move(cb);
    const int r = i < int(startResults.size()) ? startResults[size_t(i)] : 0;
    if (r == 0) linkState = kStreamStarted;
    return r;
  }
  int stopStream() override {
    ++stops;
    linkState = kSessionOpened;
    return 0;
  }
  int setBitRate(int) override { return 0; }
};

// Takes exactly this many bytes with a wait of 0, so that bytes which were never packed fail the
// expectation and don't hang the test.
std::vector<uint8_t> takePacked(OvLHDC& lhdc, int64_t bytes) {
  std::vector<uint8_t> out(static_cast<size_t>(bytes));
  EXPECT_EQ(lhdc.audioBuffer().queue().dequeueBuffer(out.data(), bytes, 0), 1);
  return out;
}

TEST(OvLHDCPacking, SamplesBecomeLittleEndian24BitWords) {
  struct Case {
    float sample;
    uint32_t word;
  };
  // Samples scale by 2^23: 0.5 gives 4194304 = 0x400000, and -0.5 is its two's complement,
  // 0xC00000. The top is held just under full scale: 1.0, 2.0 and infinity all end at 0x7FFCB9 =
  // 8387769, about 0.9999 of 2^23. -1.0 gives the same size negated, 0x1000000 - 0x7FFCB9 =
  // 0x800347. NaN has to come out as silence.
  const Case cases[] = {{1.0f, 0x7FFCB9},  {-1.0f, 0x800347}, {0.0f, 0x000000},
                        {0.5f, 0x400000},  {2.0f, 0x7FFCB9},  {std::numeric_limits<float>::quiet_NaN(), 0},
                        {-0.5f, 0xC00000}, {std::numeric_limits<float>::infinity(), 0x7FFCB9}};
  ScriptedTransmitterLink link;
  OvLHDC lhdc;
  lhdc.setLink(&link);
  ASSERT_TRUE(lhdc.startWithSamplingrate(96000, 2));
  for (const Case& c : cases) {
    SCOPED_TRACE(c.sample);
    // The right channel stays silent, so a left sample that spills past its three bytes shows up
    // in bytes 3 to 5.
    const float left[1] = {c.sample}, right[1] = {0.0f};
    const float* channels[2] = {left, right};
    lhdc.writeNonInterleavedFloatBuffer(channels, 1, 2);
    // One stereo frame is 2 x 3 = 6 bytes. Taking it out each time leaves the FIFO empty for the
    // next case.
    const auto bytes = takePacked(lhdc, 6);
    EXPECT_EQ(uint32_t(bytes[0] | bytes[1] << 8 | bytes[2] << 16), c.word);
    EXPECT_EQ(bytes[3] | bytes[4] | bytes[5], 0);
  }
  lhdc.setLink(nullptr);
}

TEST(OvLHDCPacking, BlocksBeforeAStartAreDroppedAndMonoPlaysOnBothChannels) {
  ScriptedTransmitterLink link;
  OvLHDC lhdc;
  lhdc.setLink(&link);
  std::vector<float> left(1024, 0.25f), right(1024, -0.25f);
  const float* stereo[2] = {left.data(), right.data()};
  lhdc.writeNonInterleavedFloatBuffer(stereo, 1024, 2);
  EXPECT_EQ(lhdc.audioBuffer().queue().count(), 0) << "nothing is packed before the stream starts";

  ASSERT_TRUE(lhdc.startWithSamplingrate(44100, 2));
  EXPECT_EQ(lhdc.samplingRate(), 44100u);
  // The adaptor reports the rate it was asked for, 44100, yet starts the link at 96000. The two
  // values are separate and must not be swapped.
  EXPECT_EQ(link.lastRate, 96000);
  EXPECT_EQ(link.lastBits, 24);
  EXPECT_EQ(link.lastKbps, 660);
  lhdc.writeNonInterleavedFloatBuffer(stereo, 1024, 2);
  // 1024 frames x 2 channels x 3 bytes.
  EXPECT_EQ(lhdc.audioBuffer().queue().count(), 6144);
  // Without this the stereo block would be read first in place of the mono one.
  lhdc.audioBuffer().clearBuffer();

  // One buffer (the second pointer absent), as the controller hands a mono block.
  const float* mono[2] = {left.data(), nullptr};
  lhdc.writeNonInterleavedFloatBuffer(mono, 4, 1);
  const auto bytes = takePacked(lhdc, 24);
  for (int frame = 0; frame < 4; ++frame)
    EXPECT_TRUE(std::equal(bytes.begin() + frame * 6, bytes.begin() + frame * 6 + 3, bytes.begin() + frame * 6 + 3));
  // 0.25 x 2^23 = 2097152 = 0x200000.
  EXPECT_EQ(uint32_t(bytes[0] | bytes[1] << 8 | bytes[2] << 16), 0x200000u);
  lhdc.setLink(nullptr);
}

TEST(OvLHDCPacking, InterleavedInputPacksTheSame) {
  ScriptedTransmitterLink link;
  OvLHDC lhdc;
  lhdc.setLink(&link);
  ASSERT_TRUE(lhdc.startWithSamplingrate(96000, 2));
  const float samples[4] = {0.5f, -0.5f, 1.0f, 0.0f};
  // The count is in samples, not frames: 4 samples over 2 channels are 2 frames, and the result is
  // the bytes packed, 4 x 3 = 12.
  EXPECT_EQ(lhdc.writeFloatBuffer(samples, 4, 2), 12u);
  const auto bytes = takePacked(lhdc, 12);
  EXPECT_EQ((std::vector<uint8_t>{0x00, 0x00, 0x40, 0x00, 0x00, 0xC0, 0xB9, 0xFC, 0x7F, 0, 0, 0}), bytes);
  lhdc.setLink(nullptr);
}

TEST(OvQueue, ARequestWaitsForTheMissingBytesAndKeepsTheRest) {
  OvQueue queue(65536);
  // 3000 bytes fall 72 short of the 3072 requested. The next 200 supply those 72 and leave 128 in
  // the queue.
  std::vector<uint8_t> first(3000), more(200);
  for (size_t i = 0; i < first.size(); ++i) first[i] = uint8_t(i);
  for (size_t i = 0; i < more.size(); ++i) more[i] = uint8_t(i + 77);
  ASSERT_EQ(queue.enqueueBuffer(first.data(), 3000, 0), 1);
  std::vector<uint8_t> out(3072);
  int result = -1;
  testsupport::WatchedThread reader([&] { result = queue.dequeueBuffer(out.data(), 3072, -1); });
  // The check on the result means something only once the reader is waiting. Before that, -1 could
  // just mean that the thread had not run yet.
  ASSERT_TRUE(reader.waitUntilBlocked());
  EXPECT_EQ(result, -1) << "3000 bytes are not a block";
  ASSERT_EQ(queue.enqueueBuffer(more.data(), 200, 0), 1);
  reader.join();
  EXPECT_EQ(result, 1);
  EXPECT_TRUE(std::equal(first.begin(), first.end(), out.begin()));
  EXPECT_TRUE(std::equal(more.begin(), more.begin() + 72, out.begin() + 3000));
  EXPECT_EQ(queue.count(), 128);
  std::vector<uint8_t> rest(128);
  ASSERT_EQ(queue.dequeueBuffer(rest.data(), 128, 0), 1);
  EXPECT_TRUE(std::equal(more.begin() + 72, more.end(), rest.begin()));
}

TEST(OvQueue, TwoThreadsPassEveryByteInOrder) {
  OvQueue queue(8192);
  constexpr int kBlocks = 2000;
  std::thread writer([&] {
    std::vector<uint8_t> block(1000);
    for (int b = 0; b < kBlocks; ++b) {
      // Each byte is its own position in the whole stream modulo 256, so the reader can check the
      // order with a running counter and needs no copy of the data.
      for (size_t i = 0; i < block.size(); ++i) block[i] = uint8_t(b * 1000 + int(i));
      ASSERT_EQ(queue.enqueueBuffer(block.data(), int64_t(block.size()), -1), 1);
    }
  });
  std::vector<uint8_t> out(3072);
  uint64_t position = 0;
  bool ordered = true;
  // Stops while a whole request can still be met. Of 2000000 bytes, 651 reads take 1999872 and 128
  // remain; one more read without a time limit would wait forever.
  while (position + 3072 <= uint64_t(kBlocks) * 1000) {
    ASSERT_EQ(queue.dequeueBuffer(out.data(), 3072, -1), 1);
    for (uint8_t v : out) ordered &= v == uint8_t(position++);
  }
  writer.join();
  EXPECT_TRUE(ordered);
  EXPECT_EQ(queue.count(), int64_t(kBlocks) * 1000 - int64_t(position));
}

TEST(OvQueue, CancelEndsBothWaitsAndTimeOutsEndOnTheTestsClock) {
  auto clock = std::make_shared<OvVirtualEngineClock>();
  OvQueue queue(4096, clock);
  std::vector<uint8_t> block(4096);
  ASSERT_EQ(queue.enqueueBuffer(block.data(), 4096, 0), 1);
  // Full: a bounded write gives up once the clock passed its limit.
  EXPECT_EQ(queue.enqueueBuffer(block.data(), 1, 1.0), 0);
  // Nothing in the test advances this clock, so the second must have passed through the queue's
  // own wait.
  EXPECT_GE(clock->now(), std::chrono::seconds(1));
  EXPECT_EQ(queue.enqueueBuffer(block.data(), 5000, -1), 0) << "a block larger than the FIFO never fits";

  int writeResult = -1;
  testsupport::WatchedThread writer([&] { writeResult = queue.enqueueBuffer(block.data(), 100, -1); });
  ASSERT_TRUE(writer.waitUntilBlocked());
  queue.cancel();
  writer.join();
  EXPECT_EQ(writeResult, 0);
  EXPECT_EQ(queue.dequeueBuffer(block.data(), 10, -1), 0) << "a cancelled queue fails at once";
  queue.resume();
  // The reader below has to find too little data to block at all; the 4096 bytes written earlier
  // could serve its 3072 at once.
  queue.clear();
  int readResult = -1;
  testsupport::WatchedThread reader([&] { readResult = queue.dequeueBuffer(block.data(), 3072, -1); });
  ASSERT_TRUE(reader.waitUntilBlocked());
  queue.cancel();
  reader.join();
  EXPECT_EQ(readResult, 0);
}

TEST(OvLHDCStart, RetriesOnTheClockAndStopsEarlyInAnOpenSession) {
  struct Case {
    const char* name;
    std::vector<int> results;
    int stateDuringFailure;
    bool started;
    int attempts;
  };
  // A refusal while the session is merely open ends the start after one attempt, even though the
  // script would accept the second. In the other two states it tries again, up to ten times. The
  // last script holds twelve failures because an exhausted script answers 0, which would turn an
  // eleventh attempt into a success.
  const Case cases[] = {
      {"first try", {0}, kSessionOpened, true, 1},
      {"refused by an open session", {-1, 0}, kSessionOpened, false, 1},
      {"third try while the stream settles", {-1, -1, 0}, kStreamStarted, true, 3},
      {"ten failures", std::vector<int>(12, -1), kAccessoryConnected, false, 10},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto clock = std::make_shared<OvVirtualEngineClock>();
    ScriptedTransmitterLink link;
    link.startResults = c.results;
    link.linkState = c.stateDuringFailure;
    OvLHDC lhdc(clock);
    lhdc.setLink(&link);
    EXPECT_EQ(lhdc.startWithSamplingrate(96000, 2), c.started);
    EXPECT_EQ(link.attempts, c.attempts);
    // At least 200 ms pass between attempts: three attempts need 400 ms, ten need 1800 ms, and a
    // single one needs none.
    EXPECT_GE(clock->now(), std::chrono::milliseconds(200) * (c.attempts - 1));
    EXPECT_EQ(lhdc.subSlotSize(), c.started ? 3u : 0u);
    lhdc.setLink(nullptr);
  }
}

TEST(OvLHDCStart, StopReleasesARenderWaitingOnAFullFifoAndALinkWaitingForData) {
  ScriptedTransmitterLink link;
  OvLHDC lhdc;
  lhdc.setLink(&link);
  ASSERT_TRUE(lhdc.startWithSamplingrate(96000, 2));
  std::vector<float> left(1024, 0.1f), right(1024, 0.1f);
  const float* channels[2] = {left.data(), right.data()};
  // Ten blocks fill 60 KiB; the eleventh waits for room.
  for (int i = 0; i < 10; ++i) lhdc.writeNonInterleavedFloatBuffer(channels, 1024, 2);
  // Ten blocks are 61440 bytes, and an eleventh would bring them to 67584. This write runs on its
  // own thread because only the stop below ends its wait.
  testsupport::WatchedThread render([&] { lhdc.writeNonInterleavedFloatBuffer(channels, 1024, 2); });
  ASSERT_TRUE(render.waitUntilBlocked());
  lhdc.stop();
  render.join();
  EXPECT_EQ(link.stops, 1);
  // Checked after the join, so it also shows that the released write left nothing behind for a
  // later start.
  EXPECT_EQ(lhdc.audioBuffer().queue().count(), 0);

  // After a stop the link's request finds nothing and returns at once.
  std::vector<uint8_t> block(3072);
  // 3072 bytes are 512 frames of 6 bytes. The link may still hold the callback after a stop, so a
  // request then must return 0 and not wait.
  EXPECT_EQ(link.callback(block.data(), 3072), 0);
  EXPECT_EQ(link.callback(block.data(), 100), 0) << "only whole 512-frame blocks are requested";
  lhdc.setLink(nullptr);
}

// Keeps the callbacks in order and with repeats, so that a missing, doubled or misplaced one
// shows.
struct LhdcCallbackRecorder : OvLHDCDelegate {
  std::vector<std::string> calls;
  void lhdcDidConnected(OvLHDC&) override { calls.push_back("connected"); }
  void lhdcDiPrepared(OvLHDC&) override { calls.push_back("prepared"); }
  void lhdcDidDisconnected(OvLHDC&) override { calls.push_back("disconnected"); }
};

TEST(OvLHDCState, LinkStatesBecomeCallbacksAndAnAttachedTransmitterIsOpened) {
  ScriptedTransmitterLink link;
  OvLHDC lhdc;
  LhdcCallbackRecorder delegate;
  lhdc.setDelegate(&delegate);
  lhdc.setLink(&link);
  // The adaptor registers itself with the link here. The scripted link never notifies its
  // delegate, so the test calls stateChanged itself and sets linkState separately where the
  // adaptor may ask for it.
  EXPECT_EQ(link.delegate, &lhdc);

  link.linkState = kAccessoryDisconnected;
  EXPECT_EQ(lhdc.open("com.savitech-ic.bt00"), OvLHDC::kNotConnected);
  EXPECT_FALSE(lhdc.opened());

  link.linkState = kAccessoryConnected;
  lhdc.stateChanged(kAccessoryConnected);
  EXPECT_TRUE(link.opened.empty()) << "no protocol to open automatically yet";
  lhdc.setAutoConnect("com.savitech-ic.bt00");
  // The same state is reported again: opening happens on the notification, and setting the
  // protocol alone is not relied on to do it.
  lhdc.stateChanged(kAccessoryConnected);
  EXPECT_EQ(link.opened, std::vector<std::string>{"com.savitech-ic.bt00"});
  link.linkState = kSessionOpened;
  lhdc.stateChanged(kSessionOpened);
  EXPECT_TRUE(lhdc.opened());
  EXPECT_FALSE(lhdc.playing());
  lhdc.stateChanged(kStreamStarted);
  lhdc.stateChanged(kAccessoryDisconnected);
  // Five notifications give four calls. Each connected report is passed on, also the repeated one,
  // while the opened session and the started stream together add a single prepared.
  EXPECT_EQ(delegate.calls, (std::vector<std::string>{"connected", "connected", "prepared", "disconnected"}));
  lhdc.setLink(nullptr);
}

}  // namespace
