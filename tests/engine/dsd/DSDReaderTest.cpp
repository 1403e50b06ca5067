// Behaviour both DSD readers share, run over DSF (both bit orders) and DSDIFF files made by the
// tests' writers: DoP bytes against an independent packing of the channel bytes, PCM against
// the decimator run over each channel alone, block sizes at the end, seek and loop, the
// refusal of DoP for more than two channels, and a stream cut inside the sound data.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <random>
#include <vector>

#include "engine/DsdTestSupport.h"
#include "engine/dsd/DSDDecimator.h"
#include "engine/dsd/DSDIFFReader.h"
#include "engine/dsd/DSFReader.h"
#include "engine/dsd/MemoryDSDStream.h"

namespace {

using dsdtest::Bytes;

enum class Kind { DSFLsbFirst, DSFMsbFirst, DSDIFF };

constexpr uint32_t kBlock = 4096;

std::vector<Bytes> channelBytes(uint32_t channels, size_t perChannel, uint32_t seed = 1) {
  std::mt19937 rng(seed);
  std::vector<Bytes> out(channels, Bytes(perChannel));
  for (auto& channel : out)
    for (auto& b : channel) b = uint8_t(rng());
  return out;
}

Bytes makeFile(Kind kind, const std::vector<Bytes>& channels, uint32_t rate = 2822400) {
  if (kind == Kind::DSDIFF) {
    dsdtest::DsdiffOptions options;
    options.samplingFrequency = rate;
    return dsdtest::makeDSDIFF(channels, options);
  }
  dsdtest::DsfOptions options;
  options.samplingFrequency = rate;
  options.bitsPerSample = kind == Kind::DSFLsbFirst ? 1 : 8;
  return dsdtest::makeDSF(channels, options);
}

// A file in memory with its stream and reader, opened.
struct OpenFile {
  Bytes bytes;
  std::unique_ptr<MemoryDSDStream> stream;
  std::unique_ptr<IDSDReader> reader;

  OpenFile(Kind kind, Bytes file) : bytes(std::move(file)) {
    stream = std::make_unique<MemoryDSDStream>(bytes.data(), bytes.size());
    if (kind == Kind::DSDIFF)
      reader = std::make_unique<DSDIFFReader>(stream.get());
    else
      reader = std::make_unique<DSFReader>(stream.get());
    EXPECT_TRUE(reader->open());
  }
};

// DoP frames of the channels' bytes from byte `from` on, in blocks of kBlock bytes per channel,
// each block starting its markers again at 0x05; odd bytes at a block's end are dropped.
Bytes expectedDoP(const std::vector<Bytes>& channels, size_t from) {
  Bytes out;
  const size_t size = channels.front().size();
  for (size_t start = from; start < size; start += kBlock) {
    const size_t n = std::min<size_t>(kBlock, size - start);
    for (size_t i = 0; i < n / 2; ++i)
      for (const auto& channel : channels) {
        out.push_back(channel[start + 2 * i + 1]);
        out.push_back(channel[start + 2 * i]);
        out.push_back(i % 2 ? 0xFA : 0x05);
      }
  }
  return out;
}

std::vector<float> expectedPCM(const Bytes& channel, bool highQuality) {
  DSDDecimator decimator;
  std::vector<float> out(channel.size());
  if (highQuality)
    decimator.translateDouble(channel.size(), channel.data(), 1, false, out.data(), 1);
  else
    decimator.translate(channel.size(), channel.data(), 1, false, out.data(), 1);
  OvClipToUnit(out.data(), out.data(), out.size());
  return out;
}

// Reads DoP to the end: the bytes and the frames of each block.
Bytes readAllDoP(IDSDReader& reader, DSDDoPBlock& block, std::vector<uint32_t>* frames = nullptr) {
  Bytes out;
  while (uint32_t n = reader.readDoP(block)) {
    if (frames) frames->push_back(n);
    out.insert(out.end(), block.data(), block.data() + size_t(n) * 3 * block.channelCount());
  }
  return out;
}

class DSDReaderFormat : public ::testing::TestWithParam<Kind> {};

INSTANTIATE_TEST_SUITE_P(Formats, DSDReaderFormat, ::testing::Values(Kind::DSFLsbFirst, Kind::DSFMsbFirst, Kind::DSDIFF),
                         [](const auto& info) {
                           return info.param == Kind::DSDIFF ? "DSDIFF" : info.param == Kind::DSFLsbFirst ? "DSF1" : "DSF8";
                         });

TEST_P(DSDReaderFormat, ReportsRateChannelsAndSamples) {
  for (const uint32_t rate : {2822400u, 5644800u, 11289600u, 3072000u}) {
    for (const uint32_t channels : {1u, 2u, 6u}) {
      OpenFile file(GetParam(), makeFile(GetParam(), channelBytes(channels, 5000), rate));
      EXPECT_EQ(file.reader->getSamplingFrequency(), rate);
      EXPECT_EQ(file.reader->getChannelCount(), channels);
      EXPECT_EQ(file.reader->getSampleCount(), 5000u * 8);
      EXPECT_EQ(file.reader->isDoPCapable(), channels <= 2);
    }
  }
}

// Two whole blocks and a last one of 1001 bytes per channel: 2048, 2048 and 500 frames, the
// odd byte dropped, markers restarting with every block.
TEST_P(DSDReaderFormat, DoPBytesEqualIndependentPacking) {
  for (const uint32_t channelCount : {1u, 2u}) {
    const auto channels = channelBytes(channelCount, 2 * kBlock + 1001, channelCount);
    OpenFile file(GetParam(), makeFile(GetParam(), channels));
    auto block = file.reader->createDoPBlock();
    ASSERT_TRUE(block);
    EXPECT_GE(block->frameCapacity(), kBlock / 2);
    std::vector<uint32_t> frames;
    const Bytes dop = readAllDoP(*file.reader, *block, &frames);
    EXPECT_EQ(frames, (std::vector<uint32_t>{2048, 2048, 500})) << channelCount;
    EXPECT_EQ(dop, expectedDoP(channels, 0)) << channelCount;
    EXPECT_TRUE(file.reader->isEOF());
  }
}

TEST_P(DSDReaderFormat, PCMEqualsEachChannelDecimatedAlone) {
  for (const bool high : {false, true}) {
    const auto channels = channelBytes(3, 2 * kBlock + 1001, 5);
    OpenFile file(GetParam(), makeFile(GetParam(), channels));
    file.reader->setQualityMode(high ? OvDSDQualityModeHigh : OvDSDQualityModeNormal);
    auto block = file.reader->createPCMBlock();
    std::vector<std::vector<float>> pcm(3);
    std::vector<uint32_t> counts;
    while (uint32_t n = file.reader->readPCM(*block)) {
      counts.push_back(n);
      ASSERT_EQ(block->channelCount(), 3u);
      ASSERT_EQ(block->sampleCount(), n);
      for (uint32_t c = 0; c < 3; ++c) pcm[c].insert(pcm[c].end(), block->channel(c).begin(), block->channel(c).end());
    }
    EXPECT_EQ(counts, (std::vector<uint32_t>{4096, 4096, 1001}));
    for (uint32_t c = 0; c < 3; ++c) EXPECT_EQ(pcm[c], expectedPCM(channels[c], high)) << "channel " << c << " high " << high;
  }
}

// The DSD bytes of DoP frames, markers left out (they restart with every block read).
Bytes payload(const Bytes& dop) {
  Bytes out;
  for (size_t i = 0; i < dop.size(); ++i)
    if (i % 3 != 2) out.push_back(dop[i]);
  return out;
}

// A seek lands on the frame asked for (DSDIFF, rounded down to whole channel frames) or on the
// start of its group of blocks (DSF), and reading continues from there; past the end is the end;
// a seek to 0 after the end loops.
TEST_P(DSDReaderFormat, SeekAndLoop) {
  const auto channels = channelBytes(2, 3 * kBlock + 10, 9);
  OpenFile file(GetParam(), makeFile(GetParam(), channels));
  auto block = file.reader->createDoPBlock();
  ASSERT_TRUE(block);
  const Bytes whole = readAllDoP(*file.reader, *block);
  EXPECT_TRUE(file.reader->isEOF());
  EXPECT_EQ(file.reader->readDoP(*block), 0u);

  ASSERT_TRUE(file.reader->seek(0));
  EXPECT_FALSE(file.reader->isEOF());
  EXPECT_EQ(readAllDoP(*file.reader, *block), whole);

  for (const uint64_t offset : {10001u, 8192u, 2u, 24000u}) {
    ASSERT_TRUE(file.reader->seek(offset));
    // DSF reads blocks whole: it lands on the start of the group (a block per channel).
    const uint64_t landed = GetParam() == Kind::DSDIFF ? offset - offset % 2 : offset - offset % (2 * kBlock);
    EXPECT_EQ(file.reader->getPosition(), landed) << offset;
    EXPECT_EQ(payload(readAllDoP(*file.reader, *block)), payload(expectedDoP(channels, landed / 2))) << offset;
  }
  // A PCM read after a seek into a block gives a whole block (DSF's from the group's start,
  // DSDIFF's from where the seek lands).
  ASSERT_TRUE(file.reader->seek(2 * 4000));
  EXPECT_EQ(file.reader->readPCM(*file.reader->createPCMBlock()), kBlock);

  for (const uint64_t past : {uint64_t(2 * (3 * kBlock + 10)), ~uint64_t{0}}) {
    ASSERT_TRUE(file.reader->seek(past));
    EXPECT_TRUE(file.reader->isEOF());
    EXPECT_EQ(file.reader->readPCM(*file.reader->createPCMBlock()), 0u);
    EXPECT_EQ(file.reader->readDoP(*block), 0u);
  }
}

// A stream cut inside the sound data (a download that ended early, with no known length, or a
// file whose header promises more than it holds): the bytes before the cut that every channel
// has read as they are, then the reads end and the reader has failed; nothing is made up to
// fill the cut. A seek back reads again.
TEST_P(DSDReaderFormat, StreamCutInsideTheSoundDataReadsUpToTheCut) {
  struct UnknownLength : MemoryDSDStream {
    using MemoryDSDStream::MemoryDSDStream;
    uint64_t getSize() override { return kDSDStreamSizeUnknown; }
  };
  const auto channels = channelBytes(2, 3 * kBlock, 11);
  const Bytes whole = makeFile(GetParam(), channels);
  const uint64_t soundStart = GetParam() == Kind::DSDIFF ? dsdtest::dsdiffSoundDataOffset(whole) : DSFReader::kHeaderBytes;
  const Bytes cut(whole.begin(), whole.begin() + ptrdiff_t(soundStart + 2 * kBlock * 2 - 100));
  // DSF keeps the second channel's block after the first's: the cut takes 100 bytes from the
  // second channel. DSDIFF interleaves them: the cut takes 50 frames.
  const size_t held = GetParam() == Kind::DSDIFF ? 2 * kBlock - 50 : 2 * kBlock - 100;
  const std::vector<Bytes> heldChannels = {Bytes(channels[0].begin(), channels[0].begin() + ptrdiff_t(held)),
                                           Bytes(channels[1].begin(), channels[1].begin() + ptrdiff_t(held))};
  for (const bool lengthKnown : {false, true}) {
    SCOPED_TRACE(lengthKnown ? "length known" : "length unknown");
    UnknownLength unknown(cut.data(), cut.size());
    MemoryDSDStream known(cut.data(), cut.size());
    IDSDStream* stream = lengthKnown ? static_cast<IDSDStream*>(&known) : &unknown;
    std::unique_ptr<IDSDReader> reader;
    if (GetParam() == Kind::DSDIFF)
      reader = std::make_unique<DSDIFFReader>(stream);
    else
      reader = std::make_unique<DSFReader>(stream);
    ASSERT_TRUE(reader->open());
    EXPECT_EQ(reader->getSampleCount(), 3 * kBlock * 8u) << "the duration the header gives";

    auto block = reader->createDoPBlock();
    std::vector<uint32_t> frames;
    const Bytes dop = readAllDoP(*reader, *block, &frames);
    EXPECT_EQ(frames, (std::vector<uint32_t>{2048, uint32_t((held - kBlock) / 2)}));
    EXPECT_EQ(dop, expectedDoP(heldChannels, 0));
    EXPECT_TRUE(reader->hasFailed());
    EXPECT_FALSE(reader->isEOF());
    EXPECT_EQ(reader->readDoP(*block), 0u);

    ASSERT_TRUE(reader->seek(0));
    EXPECT_FALSE(reader->hasFailed());
    auto pcm = reader->createPCMBlock();
    EXPECT_EQ(reader->readPCM(*pcm), kBlock);
    EXPECT_EQ(reader->readPCM(*pcm), held - kBlock);
    EXPECT_EQ(pcm->channel(0).size(), held - kBlock);
    EXPECT_EQ(reader->readPCM(*pcm), 0u);
    EXPECT_TRUE(reader->hasFailed());
  }
}

// A stream that hands out a little at a time and now and then nothing (a network read that
// gave up after its wait while the transfer goes on) reads as the whole file does: only a
// stream that keeps giving nothing is a cut.
TEST_P(DSDReaderFormat, AStreamThatStuttersIsNoCut) {
  struct Stuttering : MemoryDSDStream {
    using MemoryDSDStream::MemoryDSDStream;
    bool stutter = false;
    int calls = 0;
    uint64_t read(void* destination, uint64_t count) override {
      if (!stutter) return MemoryDSDStream::read(destination, count);
      if (++calls % 3 == 0) return 0;
      return MemoryDSDStream::read(destination, std::min<uint64_t>(count, 1000));
    }
  };
  const auto channels = channelBytes(2, 3 * kBlock + 10, 13);
  const Bytes file = makeFile(GetParam(), channels);
  Stuttering stream(file.data(), file.size());
  std::unique_ptr<IDSDReader> reader;
  if (GetParam() == Kind::DSDIFF)
    reader = std::make_unique<DSDIFFReader>(&stream);
  else
    reader = std::make_unique<DSFReader>(&stream);
  // The header is read whole at once, before the stutter starts.
  ASSERT_TRUE(reader->open());
  stream.stutter = true;
  auto block = reader->createDoPBlock();
  EXPECT_EQ(payload(readAllDoP(*reader, *block)), payload(expectedDoP(channels, 0)));
  EXPECT_FALSE(reader->hasFailed());
  EXPECT_TRUE(reader->isEOF());
}

// DoP words hold two channels at most: a 5.1 file gives no DoP block and packs into none,
// while its PCM reads.
TEST_P(DSDReaderFormat, MoreThanTwoChannelsRefuseDoP) {
  const auto channels = channelBytes(6, kBlock + 100, 4);
  OpenFile file(GetParam(), makeFile(GetParam(), channels));
  EXPECT_FALSE(file.reader->isDoPCapable());
  EXPECT_EQ(file.reader->createDoPBlock(), nullptr);
  for (const uint32_t blockChannels : {6u, 2u}) {
    DSDDoPBlock block(kBlock, blockChannels);
    std::fill(block.data(), block.data() + block.capacity(), uint8_t{0xAB});
    EXPECT_EQ(file.reader->readDoP(block), 0u);
    EXPECT_TRUE(std::all_of(block.data(), block.data() + block.capacity(), [](uint8_t b) { return b == 0xAB; }));
  }
  EXPECT_EQ(file.reader->getPosition(), 0u);
  auto pcm = file.reader->createPCMBlock();
  EXPECT_EQ(file.reader->readPCM(*pcm), kBlock);
  EXPECT_EQ(pcm->channelCount(), 6u);
  const auto expected = expectedPCM(channels[5], false);
  EXPECT_EQ(pcm->channel(5), std::vector<float>(expected.begin(), expected.begin() + kBlock));
}

// A block made for another file (channel count or size) is refused rather than overrun.
TEST_P(DSDReaderFormat, DoPBlockOfAnotherShapeIsRefused) {
  OpenFile file(GetParam(), makeFile(GetParam(), channelBytes(2, kBlock)));
  DSDDoPBlock mono(kBlock, 1);
  DSDDoPBlock small(64, 2);
  EXPECT_EQ(file.reader->readDoP(mono), 0u);
  EXPECT_EQ(file.reader->readDoP(small), 0u);
  EXPECT_EQ(file.reader->readDoP(*file.reader->createDoPBlock()), kBlock / 2);
}

}  // namespace
