#include "engine/output/OvDoPIdleFiller.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <vector>

namespace {

using Container = OvDoPIdleFiller::Container;

// Real DoP frames as a decoder would pack them: distinct payload bytes, markers alternating
// from `firstMarker`.
std::vector<uint8_t> dopFrames(size_t frames, uint32_t channels, Container container,
                               uint8_t firstMarker, uint8_t payloadSeed) {
  std::vector<uint8_t> out;
  uint8_t marker = firstMarker;
  for (size_t f = 0; f < frames; ++f) {
    for (uint32_t c = 0; c < channels; ++c) {
      if (container == Container::Int32) out.push_back(0x00);
      out.push_back(static_cast<uint8_t>(payloadSeed + f));
      out.push_back(static_cast<uint8_t>(payloadSeed + f + c + 1));
      out.push_back(marker);
    }
    marker = OvDoPNextMarker(marker);
  }
  return out;
}

// Checks that every frame's samples share one DoP marker and that markers strictly alternate.
void expectUnbrokenAlternation(const std::vector<uint8_t>& stream, uint32_t channels,
                               uint32_t bytesPerSample) {
  const size_t frameBytes = size_t{channels} * bytesPerSample;
  ASSERT_EQ(stream.size() % frameBytes, 0u);
  int previous = -1;
  for (size_t f = 0; f < stream.size() / frameBytes; ++f) {
    const uint8_t marker = stream[f * frameBytes + bytesPerSample - 1];
    ASSERT_TRUE(marker == kOvDoPMarkerEven || marker == kOvDoPMarkerOdd) << "frame " << f;
    for (uint32_t c = 1; c < channels; ++c)
      ASSERT_EQ(stream[f * frameBytes + c * bytesPerSample + bytesPerSample - 1], marker)
          << "frame " << f << " channel " << c;
    if (previous >= 0) {
      ASSERT_NE(marker, previous) << "marker repeats at frame " << f;
    }
    previous = marker;
  }
}

}  // namespace

TEST(OvDoPIdleFill, WritesIdlePayloadWithAlternatingMarkersForEveryChannel) {
  std::vector<uint8_t> buffer(4 * 2 * 3, 0x11);
  const uint8_t next = OvDoPIdleFill(buffer.data(), 4 * 3, 2);
  const std::vector<uint8_t> expected = {
      0xAA, 0xAA, 0x05, 0xAA, 0xAA, 0x05,  //
      0xAA, 0xAA, 0xFA, 0xAA, 0xAA, 0xFA,  //
      0xAA, 0xAA, 0x05, 0xAA, 0xAA, 0x05,  //
      0xAA, 0xAA, 0xFA, 0xAA, 0xAA, 0xFA,
  };
  EXPECT_EQ(buffer, expected);
  EXPECT_EQ(next, kOvDoPMarkerEven);

  // Started on the odd marker, three frames end on 0xFA and hand on 0x05.
  std::vector<uint8_t> mono(3 * 3, 0x11);
  EXPECT_EQ(OvDoPIdleFill(mono.data(), 3 * 3, 1, kOvDoPMarkerOdd), kOvDoPMarkerEven);
  EXPECT_EQ(mono, (std::vector<uint8_t>{0xAA, 0xAA, 0xFA, 0xAA, 0xAA, 0x05, 0xAA, 0xAA, 0xFA}));
}

TEST(OvDoPIdleFiller, IdleFramesContinueThePhaseOfTheLastRealFrame) {
  struct Case {
    Container container;
    uint32_t channels;
    size_t realFrames;      // odd or even count decides the last marker
    uint8_t firstMarker;
    uint8_t expectedFirstIdleMarker;
  };
  const Case cases[] = {
      {Container::Packed24, 2, 3, kOvDoPMarkerEven, kOvDoPMarkerOdd},  // last real 0x05
      {Container::Packed24, 2, 4, kOvDoPMarkerEven, kOvDoPMarkerEven},  // last real 0xFA
      {Container::Int32, 2, 1, kOvDoPMarkerOdd, kOvDoPMarkerEven},
      {Container::Int32, 1, 2, kOvDoPMarkerOdd, kOvDoPMarkerOdd},
      {Container::Packed24, 6, 5, kOvDoPMarkerOdd, kOvDoPMarkerEven},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << "channels " << c.channels << " real " << c.realFrames);
    OvDoPIdleFiller filler(c.channels, c.container);
    auto stream = dopFrames(c.realFrames, c.channels, c.container, c.firstMarker, 0x30);
    filler.noteFrames(stream);
    EXPECT_EQ(filler.nextMarker(), c.expectedFirstIdleMarker);

    std::vector<uint8_t> gap(5 * filler.bytesPerFrame(), 0x00);
    filler.fill(gap);
    EXPECT_EQ(gap[filler.bytesPerSample() - 1], c.expectedFirstIdleMarker);
    stream.insert(stream.end(), gap.begin(), gap.end());
    expectUnbrokenAlternation(stream, c.channels, filler.bytesPerSample());

    // Idle payload, and in the 32-bit container the low padding byte stays zero.
    for (size_t s = 0; s < gap.size(); s += filler.bytesPerSample()) {
      const size_t payload = c.container == Container::Int32 ? s + 1 : s;
      if (c.container == Container::Int32) {
        EXPECT_EQ(gap[s], 0x00);
      }
      EXPECT_EQ(gap[payload], 0xAA);
      EXPECT_EQ(gap[payload + 1], 0xAA);
    }
  }
}

TEST(OvDoPIdleFiller, AStreamOfPeriodsWithGapsOfAnyLengthNeverBreaksTheAlternation) {
  // A source that delivers a random number of frames per period (0 = busy or seeking,
  // short = underrun or end) whose own markers continue from its last delivered frame.
  for (Container container : {Container::Packed24, Container::Int32}) {
    const uint32_t channels = 2;
    const size_t periodFrames = 64;
    OvDoPIdleFiller filler(channels, container);
    std::mt19937 random(7);
    std::vector<uint8_t> output;
    uint8_t sourceMarker = kOvDoPMarkerEven;
    for (int period = 0; period < 200; ++period) {
      std::vector<uint8_t> buffer(periodFrames * filler.bytesPerFrame(), 0x00);
      // The source restarts in phase with what the device last received, as the direct
      // path hands it the filler's marker.
      sourceMarker = filler.nextMarker();
      const size_t real = std::uniform_int_distribution<size_t>(0, periodFrames)(random);
      const auto frames = dopFrames(real, channels, container, sourceMarker, uint8_t(period));
      std::copy(frames.begin(), frames.end(), buffer.begin());
      filler.completePeriod(buffer, real);
      // Real frames arrive untouched.
      ASSERT_TRUE(std::equal(frames.begin(), frames.end(), buffer.begin()));
      output.insert(output.end(), buffer.begin(), buffer.end());
    }
    expectUnbrokenAlternation(output, channels, filler.bytesPerSample());
  }
}

TEST(OvDoPIdleFiller, RealFramesAfterAGapOfOddLengthContinueThePhase) {
  // A source that knows nothing of the gaps: its markers run on from its own last frame, so
  // after a gap of odd length they would repeat the gap's last marker. Only markers change.
  for (Container container : {Container::Packed24, Container::Int32}) {
    const uint32_t channels = 2;
    const size_t periodFrames = 64;
    OvDoPIdleFiller filler(channels, container);
    std::mt19937 random(11);
    std::vector<uint8_t> output;
    uint8_t sourceMarker = kOvDoPMarkerEven;
    for (int period = 0; period < 200; ++period) {
      std::vector<uint8_t> buffer(periodFrames * filler.bytesPerFrame(), 0x00);
      const size_t real = std::uniform_int_distribution<size_t>(0, periodFrames)(random);
      const auto frames = dopFrames(real, channels, container, sourceMarker, uint8_t(period));
      if (real % 2) sourceMarker = OvDoPNextMarker(sourceMarker);
      std::copy(frames.begin(), frames.end(), buffer.begin());
      const size_t filled = real * filler.bytesPerFrame();
      filler.continueFrames(std::span(buffer).first(filled));
      filler.fill(std::span(buffer).subspan(filled));
      for (size_t i = 0; i < filled; ++i) {
        if (i % filler.bytesPerSample() != filler.bytesPerSample() - 1) {
          ASSERT_EQ(buffer[i], frames[i]);
        }
      }
      output.insert(output.end(), buffer.begin(), buffer.end());
    }
    expectUnbrokenAlternation(output, channels, filler.bytesPerSample());
  }
}

TEST(OvDoPIdleFiller, FramesWithoutADoPMarkerAndPartialFramesLeaveThePhase) {
  OvDoPIdleFiller filler(2, Container::Packed24);
  filler.noteFrames(dopFrames(1, 2, Container::Packed24, kOvDoPMarkerEven, 1));
  ASSERT_EQ(filler.nextMarker(), kOvDoPMarkerOdd);

  const std::vector<uint8_t> zeros(2 * filler.bytesPerFrame(), 0x00);
  filler.noteFrames(zeros);
  EXPECT_EQ(filler.nextMarker(), kOvDoPMarkerOdd);

  // Five bytes: less than one stereo frame.
  const std::vector<uint8_t> partial = {0xAA, 0xAA, 0xFA, 0xAA, 0xAA};
  filler.noteFrames(partial);
  EXPECT_EQ(filler.nextMarker(), kOvDoPMarkerOdd);

  // A partial trailing frame in a fill is left as it was.
  std::vector<uint8_t> gap(filler.bytesPerFrame() + 2, 0x11);
  filler.fill(gap);
  EXPECT_EQ(gap[2], kOvDoPMarkerOdd);
  EXPECT_EQ(gap[gap.size() - 1], 0x11);
  EXPECT_EQ(filler.nextMarker(), kOvDoPMarkerEven);

  filler.reset();
  EXPECT_EQ(filler.nextMarker(), kOvDoPMarkerEven);
}

TEST(OvDoPIdleFiller, FilledFramesBeyondThePeriodAreClamped) {
  OvDoPIdleFiller filler(1, Container::Int32);
  auto period = dopFrames(4, 1, Container::Int32, kOvDoPMarkerOdd, 9);
  const auto original = period;
  filler.completePeriod(period, 10);
  EXPECT_EQ(period, original);
  EXPECT_EQ(filler.nextMarker(), kOvDoPMarkerOdd);  // the last of four frames carried 0x05
}

TEST(OvDoPIdleFiller, IsMadeOnlyForDoPOutputFormats) {
  OvStreamDescription packed;
  ASSERT_TRUE(OvMakeIntegerPCMDescription(&packed, 176400, 24, 2));
  auto filler = OvDoPIdleFiller::forOutputFormat(packed);
  ASSERT_TRUE(filler.has_value());
  EXPECT_EQ(filler->container(), Container::Packed24);
  EXPECT_EQ(filler->channelCount(), 2u);

  OvStreamDescription high = packed;  // 24 bits aligned high in 32-bit words
  high.mBytesPerFrame = high.mBytesPerPacket = 8;
  high.mFormatFlags = kOvAudioFormatFlagIsSignedInteger | kOvAudioFormatFlagIsAlignedHigh;
  filler = OvDoPIdleFiller::forOutputFormat(high);
  ASSERT_TRUE(filler.has_value());
  EXPECT_EQ(filler->container(), Container::Int32);
  EXPECT_EQ(filler->bytesPerFrame(), 8u);

  OvStreamDescription low = high;  // aligned low: the marker would not be the top byte
  low.mFormatFlags = kOvAudioFormatFlagIsSignedInteger;
  OvStreamDescription sixteen;
  ASSERT_TRUE(OvMakeIntegerPCMDescription(&sixteen, 176400, 16, 2));
  OvStreamDescription planar;
  ASSERT_TRUE(OvMakeFloatPlanarDescription(&planar, 352800, 2));
  OvStreamDescription none{};
  for (const auto* format : {&low, &sixteen, &planar, &none})
    EXPECT_FALSE(OvDoPIdleFiller::forOutputFormat(*format).has_value());
}
