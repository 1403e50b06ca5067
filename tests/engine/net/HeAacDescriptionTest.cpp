// HE-AAC and HE-AAC v2 described as themselves, not as their AAC core: the format list's entry,
// with the rate and channels the decoder delivers (the SBR rate, stereo from parametric stereo),
// for a file on disk and for the same bytes over http. The files come from
// tests/data/he-aac/make_he_aac.py (explicit signalling over AAC-LC frames).
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "engine/SystemAudioTestSupport.h"
#include "engine/net/NetworkConverterTestSupport.h"
#include "engine/net/OvNetworkConverterFactory.h"
#include "engine/net/OvStreamNetworkAudioConverter.h"
#include "fakes/FakeHttpServer.h"
#include "support/TestSupport.h"

namespace {

namespace fs = std::filesystem;

struct Stream {
  const char* file;
  uint32_t formatID;
  uint32_t rateHz;
  uint32_t channels;
};

void PrintTo(const Stream& s, std::ostream* os) { *os << s.file; }

std::string fourCC(uint32_t id) {
  std::string text;
  for (int shift = 24; shift >= 0; shift -= 8) text += char((id >> shift) & 0xFF);
  return "'" + text + "'";
}

// The fixtures hold 1.5 s of a tone (plus the encoder's priming).
constexpr double kSeconds = 1.5;

class HeAacDescription : public ::testing::TestWithParam<Stream> {
 protected:
  fs::path file() const { return fs::path(testsupport::sourceDir()) / "tests/data/he-aac" / GetParam().file; }
  // The decoded length shows the rate is the one the samples come at.
  void expectDecodedAtItsRate(IOvAudioConverter& converter) {
    const systemaudio::Decoded decoded = systemaudio::readFrames(converter);
    EXPECT_TRUE(decoded.reachedEnd);
    EXPECT_FALSE(decoded.failed);
    EXPECT_EQ(decoded.channels, GetParam().channels);
    EXPECT_GE(decoded.frames(), uint64_t(kSeconds * GetParam().rateHz));
    EXPECT_LE(decoded.frames(), uint64_t((kSeconds + 0.2) * GetParam().rateHz));
  }
  FakeHttpServer server;
};

TEST_P(HeAacDescription, AFileIsDescribedAsItsDecoderDeliversIt) {
  const Stream& s = GetParam();
  OvAppleAudioConverter disk;
  ASSERT_TRUE(systemaudio::openConverter(disk, file()));
  const OvStreamDescription& described = disk.getSourceDescription();
  EXPECT_EQ(fourCC(described.mFormatID), fourCC(s.formatID));
  EXPECT_EQ(described.mSampleRate, s.rateHz);
  EXPECT_EQ(described.mChannelsPerFrame, s.channels);
  tagOvAudioFormat format;
  disk.getInputFormat(&format);
  EXPECT_EQ(format.sampleRate, s.rateHz);
  EXPECT_EQ(format.channels, s.channels);
  EXPECT_EQ(disk.getAudioFileFormatType(), OvAudioFormatTypeAAC);
  expectDecodedAtItsRate(disk);
}

TEST_P(HeAacDescription, TheSameBytesOverHttpAreDescribedTheSame) {
  const Stream& s = GetParam();
  server.serveFile(s.file, file());
  auto converter = OvNetworkConverterFactory::create(platform::Url::parse(server.url(s.file)));
  auto* stream = dynamic_cast<OvStreamNetworkAudioConverter*>(converter.get());
  ASSERT_TRUE(stream);
  const nettest::Opened opened = nettest::openAndWait(*stream, server.url(s.file));
  ASSERT_TRUE(opened.ready);
  const OvStreamDescription described = stream->streamDescription();
  EXPECT_EQ(fourCC(described.mFormatID), fourCC(s.formatID));
  EXPECT_EQ(described.mSampleRate, s.rateHz);
  EXPECT_EQ(described.mChannelsPerFrame, s.channels);
  tagOvAudioFormat format;
  stream->getInputFormat(&format);
  EXPECT_EQ(format.sampleRate, s.rateHz);
  EXPECT_EQ(format.channels, s.channels);
  EXPECT_EQ(stream->getAudioFileFormatType(), OvAudioFormatTypeAAC);
  expectDecodedAtItsRate(*stream);
}

INSTANTIATE_TEST_SUITE_P(
    Profiles, HeAacDescription,
    ::testing::Values(Stream{"aac-lc.m4a", kOvAudioFormatMPEG4AAC, 22050, 2},
                      // An SBR core of 22,050 Hz decodes at 44,100 Hz.
                      Stream{"he-aac.m4a", OvFourCC("aach"), 44100, 2},
                      // A mono core with parametric stereo decodes in stereo.
                      Stream{"he-aac-v2.m4a", OvFourCC("aacp"), 44100, 2}),
    [](const auto& info) {
      std::string name = info.param.file;
      name = name.substr(0, name.find('.'));
      for (char& c : name)
        if (c == '-') c = '_';
      return name;
    });

}  // namespace
