/*
 * Checks the converters that stand in for another one and deliver zeros for as long as it would
 * have played. The tests hand a fake converter over through open() or OvWrapSilently(), set an
 * output format and read blocks to the end, comparing block sizes, position and end flag with the
 * source's length. The DSD and network variants are also checked for the interfaces they offer,
 * the frame length they derive and the way they pass on the end of a seek.
 */
#include "engine/net/OvSilentAudioConverter.h"

#include <gtest/gtest.h>

#include "engine/FakeConverter.h"

namespace {

// Both channels hold 0.5 throughout, so a sample that got through from the source would fail the
// check for silence.
std::shared_ptr<FakeSource> source(uint32_t rate, uint64_t frames) {
  auto s = std::make_shared<FakeSource>();
  s->rateHz = rate;
  s->channels.assign(2, std::vector<float>(frames, 0.5f));
  return s;
}

// A DSD source of a given length in DSD samples (no samples are held).
class FakeDSD : public FakeConverter, public IOvDSDAudioConverter {
 public:
  // dsdSource() is static because it runs while the base class is still being built, before this
  // object's own members exist.
  FakeDSD(uint32_t rate, uint64_t samples, OvDSDMode mode) : FakeConverter(dsdSource(rate)), samples_(samples), mode_(mode) {}
  // The source has no channel data to count, so the length given to the constructor is reported
  // instead.
  uint64_t getTotalFrames() override { return samples_; }
  uint32_t getDoPRate() override { return 176400; }
  uint32_t getPCMRate() override { return 352800; }
  OvDSDMode getDSDMode() override { return mode_; }
  void setDSDMode(OvDSDMode mode) override { mode_ = mode; }
  OvDSDQualityMode getDSDQualityMode() override { return OvDSDQualityModeHigh; }
  void setDSDQualityMode(OvDSDQualityMode) override {}

 private:
  static std::shared_ptr<FakeSource> dsdSource(uint32_t rate) {
    auto s = std::make_shared<FakeSource>();
    s->rateHz = rate;
    s->bits = 1;
    s->type = OvAudioFormatTypeDSD;
    return s;
  }
  uint64_t samples_;
  OvDSDMode mode_;
};

// Offers both interfaces at once, for the choice of wrapper. Its seek accepts the request but
// never calls the completion, so it is no use for testing one.
class FakeNetworkDSD : public FakeDSD, public IOvNetworkAudioConverter {
 public:
  using FakeDSD::FakeDSD;
  bool seekToAsync(uint32_t, OvSeekCompletion) override { return true; }
};

// Planar stereo means one buffer for each channel, which is how readBlocks() lays out its list.
OvStreamDescription floatStereo(double rate) {
  OvStreamDescription d;
  OvMakeFloatPlanarDescription(&d, rate, 2);
  return d;
}

// Reads blocks of `block` frames (buffers filled with garbage first) until the end or `limit`
// blocks; the frames of each block.
std::vector<uint32_t> readBlocks(IOvAudioConverter& c, uint32_t block, bool* allZero, uint32_t* lastEnd, int limit = 1000) {
  std::vector<float> left(block), right(block);
  auto list = OvAllocateAudioBufferList(2);
  std::vector<uint32_t> sizes;
  *allZero = true;
  for (int i = 0; i < limit; ++i) {
    // Filled again before every read: zeros left from the block before would otherwise hide a
    // converter that reports frames without writing them.
    std::fill(left.begin(), left.end(), 7.0f);
    std::fill(right.begin(), right.end(), 7.0f);
    // The sizes are set anew each time because read() lowers mDataByteSize to the bytes delivered,
    // 4 for each float frame.
    list->mBuffers[0] = {1, block * 4, left.data()};
    list->mBuffers[1] = {1, block * 4, right.data()};
    uint32_t end = 0;
    const uint32_t n = c.read(list.get(), block, &end);
    sizes.push_back(n);
    EXPECT_EQ(list->mBuffers[0].mDataByteSize, n * 4);
    for (uint32_t f = 0; f < n; ++f) *allZero = *allZero && left[f] == 0.0f && right[f] == 0.0f;
    *lastEnd = end;
    // A looping converter does not raise the end flag, so there only the limit ends the loop.
    if (end) break;
  }
  return sizes;
}

TEST(SilentAudioConverter, DeliversSilenceOfTheSourcesLengthWithoutReadingIt) {
  auto wrapped = std::make_unique<FakeConverter>(source(44100, 441000));
  // Taken before the move. The pointer is used up to the end of the test, even after close(), so
  // the wrapper has to keep the closed converter alive.
  FakeConverter* inner = wrapped.get();
  OvSilentAudioConverter silent;
  ASSERT_EQ(silent.open(std::move(wrapped)), 0);
  EXPECT_TRUE(silent.setOutputFormat(floatStereo(44100)));
  silent.start();
  bool zero = false;
  uint32_t end = 0;
  const auto sizes = readBlocks(silent, 4096, &zero, &end);
  // 441000 frames make 107 full blocks (438272 frames) and a last one of 2728, which carries the
  // end flag itself; no empty block follows.
  ASSERT_EQ(sizes.size(), 108u);
  EXPECT_EQ(std::count(sizes.begin(), sizes.end() - 1, 4096u), 107);
  EXPECT_EQ(sizes.back(), 2728u);
  EXPECT_EQ(end, 1u);
  EXPECT_TRUE(zero);
  EXPECT_EQ(inner->positionFrames(), 0u) << "the source is never read";
  EXPECT_EQ(inner->starts, 0) << "nor started";
  // 441000 frames at 44100 Hz are 10 seconds, given in milliseconds.
  EXPECT_EQ(silent.getDuration(), 10000u);
  EXPECT_EQ(silent.getAudioFileFormatType(), OvAudioFormatTypeFLAC);
  EXPECT_EQ(silent.getPosition(), 10000u);
  silent.close();
  EXPECT_FALSE(inner->isOpened());
}

TEST(SilentAudioConverter, LoopingCarriesTheRestOfTheLastBlockOverInsteadOfEnding) {
  OvSilentAudioConverter silent;
  silent.open(std::make_unique<FakeConverter>(source(44100, 441000)));
  silent.setOutputFormat(floatStereo(44100));
  silent.setLooping(true);
  bool zero = false;
  uint32_t end = 0;
  // Stops at the 108th block, the short one where a converter that does not loop would end.
  const auto sizes = readBlocks(silent, 4096, &zero, &end, 108);
  EXPECT_EQ(sizes.back(), 2728u);
  EXPECT_EQ(end, 0u);
  // The 4096 - 2728 = 1368 frames missing from the short block count as the start of the next
  // round: 1368 * 1000 / 44100 gives 31 ms.
  EXPECT_EQ(silent.getPosition(), uint32_t((4096 - 2728) * 1000 / 44100));
}

TEST(SilentAudioConverter, SeekMovesTheOwnPositionInMilliseconds) {
  OvSilentAudioConverter silent;
  silent.open(std::make_unique<FakeConverter>(source(48000, 48000 * 60)));
  silent.setOutputFormat(floatStereo(48000));
  silent.seekTo(30000);
  EXPECT_EQ(silent.getPosition(), 30000u);
  bool zero = false;
  uint32_t end = 0;
  // 30000 ms is frame 1440000 of 2880000, which leaves 30 blocks of 48000. The end flag must come
  // with the thirtieth, or a further, empty block would be counted.
  const auto sizes = readBlocks(silent, 48000, &zero, &end);
  EXPECT_EQ(sizes.size(), 30u) << "thirty seconds are left";
  EXPECT_EQ(end, 1u);
}

TEST(SilentAudioConverter, DSDFrameLengthFollowsTheWrappersOwnMode) {
  // Each source has 2822400 DSD samples. DoP carries 16 of them in a frame, giving 176400 frames;
  // PCM takes 8 at DSD64, giving 352800, and 16 at DSD128, giving 176400. A rate below DSD64 gives
  // no frames at all.
  struct Case {
    const char* name;
    uint32_t rate;
    OvDSDMode mode;
    uint64_t frameLength;
  } cases[] = {
      {"DSD64 DoP", 2822400, OvDSDModeDoP, 2822400 / 16},
      {"DSD64 PCM", 2822400, OvDSDModePCM, 2822400 / 8},
      {"DSD128 PCM", 5644800, OvDSDModePCM, 2822400 / 8 / 2},
      {"below DSD64", 2000000, OvDSDModePCM, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    OvDSDSilentAudioConverter silent;
    ASSERT_EQ(silent.open(std::make_unique<FakeDSD>(c.rate, 2822400, c.mode)), 0);
    EXPECT_EQ(silent.getDSDMode(), c.mode) << "taken from the converter";
    EXPECT_EQ(silent.getDSDQualityMode(), OvDSDQualityModeHigh);
    EXPECT_EQ(silent.getFrameLength(), c.frameLength);
    EXPECT_EQ(silent.getDoPRate(), 176400u);
    silent.setOutputFormat(floatStereo(352800));
    bool zero = false;
    uint32_t end = 0;
    uint64_t total = 0;
    // The frames delivered must add up to the frame length, whatever the output format's rate: the
    // DoP case ends after 176400 frames though the format says 352800.
    for (uint32_t n : readBlocks(silent, 4096, &zero, &end)) total += n;
    EXPECT_EQ(total, c.frameLength);
  }
}

TEST(SilentAudioConverter, EachWrapperTakesOnlyWhatItCanWrap) {
  OvDSDSilentAudioConverter dsd;
  // Both wrappers answer -3 to a converter without their interface, but they differ afterwards:
  // the DSD one lets go of it, while the network one keeps it.
  EXPECT_EQ(dsd.open(std::make_unique<FakeConverter>(source(44100, 10))), -3);
  EXPECT_EQ(dsd.wrapped(), nullptr);
  OvNetworkSilentAudioConverter network;
  EXPECT_EQ(network.open(std::make_unique<FakeConverter>(source(44100, 10))), -3);
  EXPECT_NE(network.wrapped(), nullptr) << "it stays wrapped";

  struct Case {
    const char* name;
    // A function rather than a finished converter, because the wrapper takes ownership and the
    // cases are const.
    std::function<std::unique_ptr<IOvAudioConverter>()> make;
    bool dsd, network;
  } cases[] = {
      {"plain", [] { return std::make_unique<FakeConverter>(source(44100, 10)); }, false, false},
      {"network", [] { return std::make_unique<FakeNetworkConverter>(source(44100, 10)); }, false, true},
      {"DSD", [] { return std::make_unique<FakeDSD>(2822400, 80, OvDSDModePCM); }, true, false},
      {"network DSD", [] { return std::make_unique<FakeNetworkDSD>(2822400, 80, OvDSDModePCM); }, true, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto wrapper = OvWrapSilently(c.make());
    ASSERT_NE(wrapper, nullptr);
    // Callers find these abilities by casting, so a wrapper must offer just the interfaces of what
    // it wraps: one too many is as wrong as one missing.
    EXPECT_EQ(dynamic_cast<IOvDSDAudioConverter*>(wrapper.get()) != nullptr, c.dsd);
    EXPECT_EQ(dynamic_cast<IOvNetworkAudioConverter*>(wrapper.get()) != nullptr, c.network);
  }
}

TEST(SilentAudioConverter, AsynchronousSeeksCompleteWhenTheWrappedOneHas) {
  auto wrapped = std::make_unique<FakeNetworkConverter>(source(44100, 441000));
  FakeNetworkConverter* inner = wrapped.get();
  OvNetworkSilentAudioConverter silent;
  ASSERT_EQ(silent.open(std::move(wrapped)), 0);
  silent.setOutputFormat(floatStereo(44100));
  int completions = 0;
  IOvAudioConverter* reported = nullptr;
  // The callback holds references to the locals above, so it has to run before the test returns.
  silent.seekToAsync(4000, [&](IOvAudioConverter* c, uint32_t ms) {
    ++completions;
    reported = c;
    EXPECT_EQ(ms, 4000u);
  });
  EXPECT_EQ(silent.getPosition(), 4000u) << "the own position moves at once";
  EXPECT_EQ(inner->target, 4000u);
  EXPECT_EQ(completions, 0) << "not before the wrapped converter's seek has finished";
  // Plays the end of the wrapped converter's seek by hand, calling the completion that the wrapper
  // gave it. It is called with the inner converter, yet the caller must be told of the wrapper,
  // the only one it knows.
  inner->pending(inner, 4000);
  EXPECT_EQ(completions, 1);
  EXPECT_EQ(reported, &silent);
}

}  // namespace
