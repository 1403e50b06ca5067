#include "engine/dsd/DSFReader.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "engine/DsdTestSupport.h"
#include "engine/dsd/MemoryDSDStream.h"

namespace {

using dsdtest::Bytes;
namespace dsf = dsdtest::dsf;

Bytes pattern(size_t size, uint8_t seed) {
  Bytes v(size);
  for (size_t i = 0; i < size; ++i) v[i] = uint8_t(i * 37 + seed);
  return v;
}

// Stereo, two 4096-byte blocks per channel, a 100-byte metadata chunk.
Bytes validFile() {
  dsdtest::DsfOptions options;
  options.id3 = pattern(100, 0x49);
  return dsdtest::makeDSF({pattern(8000, 1), pattern(8000, 2)}, options);
}

// A seek lands on the start of the group of blocks (one per channel) that holds the byte asked
// for, as blocks are read whole; at or past the end is the end.
TEST(DSFReader, SeekLandsOnTheStartOfItsBlockGroup) {
  const Bytes file = validFile();
  MemoryDSDStream stream(file.data(), file.size());
  DSFReader reader(&stream);
  ASSERT_TRUE(reader.open());
  // 8000 bytes per channel: 16000 over both, groups of 8192.
  struct Case {
    uint64_t offset, landed;
  };
  const std::vector<Case> cases = {{0, 0},         {8191, 0},      {8192, 8192},
                                   {10000, 8192}, {16000, 16000}, {~uint64_t{0}, 16000}};
  for (const auto& c : cases) {
    ASSERT_TRUE(reader.seek(c.offset));
    EXPECT_EQ(reader.getPosition(), c.landed) << c.offset;
    EXPECT_EQ(stream.tell(), DSFReader::kHeaderBytes + c.landed) << c.offset;
  }
}

// DoP takes the channel bytes two at a time: with an odd block size the byte left at a block's
// end opens the next block's first frame, so every byte reaches the DAC in order (only a lone
// last byte of the file is dropped), whatever the block size.
TEST(DSFReader, OddBlockSizesCarryTheirLastByteIntoTheNextFrame) {
  for (const uint32_t blockSize : {4095u, 1u, 3u, 4097u}) {
    for (const uint32_t channelCount : {1u, 2u}) {
      SCOPED_TRACE(std::to_string(blockSize) + " bytes, " + std::to_string(channelCount) + " channels");
      const size_t perChannel = 3 * 4096 + 7;
      std::vector<Bytes> channels;
      for (uint32_t c = 0; c < channelCount; ++c) channels.push_back(pattern(perChannel, uint8_t(5 + c)));
      dsdtest::DsfOptions options;
      options.blockSize = blockSize;
      options.bitsPerSample = 8;
      const Bytes file = dsdtest::makeDSF(channels, options);
      MemoryDSDStream stream(file.data(), file.size());
      DSFReader reader(&stream);
      ASSERT_TRUE(reader.open());
      auto block = reader.createDoPBlock();
      ASSERT_TRUE(block);
      Bytes got;
      while (const uint32_t frames = reader.readDoP(*block))
        for (uint32_t f = 0; f < frames; ++f)
          for (uint32_t c = 0; c < channelCount; ++c) {
            const uint8_t* word = block->data() + (size_t(f) * channelCount + c) * 3;
            got.push_back(word[1]);  // the earlier byte
            got.push_back(word[0]);
          }
      Bytes expected;
      for (size_t i = 0; i + 1 < perChannel; i += 2)
        for (uint32_t c = 0; c < channelCount; ++c) {
          expected.push_back(channels[c][i]);
          expected.push_back(channels[c][i + 1]);
        }
      EXPECT_EQ(got, expected);
      EXPECT_TRUE(reader.isEOF());
      EXPECT_FALSE(reader.hasFailed());
    }
  }
}

// A metadata pointer or file size that does not fit the file costs the tag, not the sound: the
// file opens, reads as the undamaged one does, and has no tag.
TEST(DSFReader, DamagedMetadataPointerLosesOnlyTheTag) {
  const Bytes good = validFile();
  const uint64_t metadataOffset = good.size() - 100;
  struct Case {
    std::string name;
    std::function<void(Bytes&)> damage;
  };
  const std::vector<Case> cases = {
      {"metadata at the end", [&](Bytes& b) { dsdtest::putLE64(b, dsf::kMetadataOffset, b.size()); }},
      {"metadata past the end", [&](Bytes& b) { dsdtest::putLE64(b, dsf::kMetadataOffset, b.size() + 10); }},
      {"all-ones metadata offset", [](Bytes& b) { dsdtest::putLE64(b, dsf::kMetadataOffset, ~uint64_t{0}); }},
      {"metadata inside the header", [](Bytes& b) { dsdtest::putLE64(b, dsf::kMetadataOffset, 40); }},
      {"file size past the end", [&](Bytes& b) { dsdtest::putLE64(b, dsf::kTotalFileSize, b.size() + 1); }},
      {"file size before the metadata",
       [&](Bytes& b) { dsdtest::putLE64(b, dsf::kTotalFileSize, metadataOffset); }},
  };
  auto readAll = [](DSFReader& reader) {
    Bytes out;
    auto block = reader.createDoPBlock();
    while (const uint32_t frames = reader.readDoP(*block))
      out.insert(out.end(), block->data(), block->data() + size_t(frames) * 6);
    return out;
  };
  MemoryDSDStream goodStream(good.data(), good.size());
  DSFReader goodReader(&goodStream);
  ASSERT_TRUE(goodReader.open());
  const Bytes sound = readAll(goodReader);
  for (const auto& c : cases) {
    Bytes file = good;
    c.damage(file);
    MemoryDSDStream stream(file.data(), file.size());
    DSFReader reader(&stream);
    ASSERT_TRUE(reader.open()) << c.name;
    Bytes id3;
    EXPECT_FALSE(reader.readID3Data(id3)) << c.name;
    EXPECT_TRUE(id3.empty()) << c.name;
    EXPECT_EQ(readAll(reader), sound) << c.name;
  }
}

TEST(DSFReader, MetadataChunk) {
  const Bytes file = validFile();
  MemoryDSDStream stream(file.data(), file.size());
  DSFReader reader(&stream);
  ASSERT_TRUE(reader.open());
  auto block = reader.createDoPBlock();
  ASSERT_EQ(reader.readDoP(*block), 2048u);
  const Bytes firstAfter(block->data(), block->data() + 12);
  ASSERT_TRUE(reader.seek(0));
  ASSERT_EQ(reader.readDoP(*block), 2048u);

  Bytes id3;
  ASSERT_TRUE(reader.readID3Data(id3));
  EXPECT_EQ(id3, pattern(100, 0x49));
  // Reading goes on where it was.
  ASSERT_EQ(reader.readDoP(*block), 1952u);
  EXPECT_EQ(reader.readDoP(*block), 0u);

  const Bytes plain = dsdtest::makeDSF({pattern(100, 1)});
  MemoryDSDStream plainStream(plain.data(), plain.size());
  DSFReader plainReader(&plainStream);
  ASSERT_TRUE(plainReader.open());
  EXPECT_FALSE(plainReader.readID3Data(id3));
  EXPECT_TRUE(id3.empty());
}

// Sample counts that are not whole bytes or blocks: reading stops at the last whole byte of
// the samples, not at the padded end of the data.
TEST(DSFReader, SampleCountBoundsTheSoundData) {
  dsdtest::DsfOptions options;
  options.sampleCount = 5000 * 8 + 3;
  const Bytes file = dsdtest::makeDSF({pattern(5001, 1), pattern(5001, 2)}, options);
  MemoryDSDStream stream(file.data(), file.size());
  DSFReader reader(&stream);
  ASSERT_TRUE(reader.open());
  EXPECT_EQ(reader.getSampleCount(), 5000u * 8 + 3);
  auto pcm = reader.createPCMBlock();
  EXPECT_EQ(reader.readPCM(*pcm), 4096u);
  EXPECT_EQ(reader.readPCM(*pcm), 904u);
  EXPECT_EQ(reader.readPCM(*pcm), 0u);
}

// Odd but sound layouts open and read (small blocks, the largest block size, no samples);
// well-formed files just past the limits do not open.
TEST(DSFReader, BoundaryHeaders) {
  struct Case {
    std::string name;
    uint32_t channels;
    uint32_t blockSize;
    size_t perChannel;
    std::vector<uint32_t> pcmCounts;
    bool opens = true;
  };
  const std::vector<Case> cases = {
      {"block 16, 6 channels", 6, 16, 40, {16, 16, 8}},
      {"block 1 MiB, mono", 1, 1u << 20, 1000, {1000}},
      {"no samples", 2, 4096, 0, {}},
      {"block 1 MiB + 1, mono", 1, (1u << 20) + 1, 1000, {}, false},
      {"7 channels", 7, 4096, 1000, {}, false},
  };
  for (const auto& c : cases) {
    dsdtest::DsfOptions options;
    options.blockSize = c.blockSize;
    const Bytes file = dsdtest::makeDSF(std::vector<Bytes>(c.channels, pattern(c.perChannel, 3)), options);
    MemoryDSDStream stream(file.data(), file.size());
    DSFReader reader(&stream);
    ASSERT_EQ(reader.open(), c.opens) << c.name;
    auto pcm = reader.createPCMBlock();
    std::vector<uint32_t> counts;
    while (uint32_t n = reader.readPCM(*pcm)) counts.push_back(n);
    EXPECT_EQ(counts, c.pcmCounts) << c.name;
    EXPECT_TRUE(reader.isEOF()) << c.name;
  }
}

// A header that promises more sound than the file or its data chunk holds: the file opens and
// reads what is there (every channel's bytes up to the cut, or up to the data chunk's end, past
// which lies the metadata), then its reads end. Only a cut inside the sound is a failure.
TEST(DSFReader, AHeaderPromisingMoreReadsWhatTheFileHolds) {
  const Bytes good = validFile();  // 8000 bytes per channel in two groups of 2 × 4096
  struct Case {
    std::string name;
    std::function<void(Bytes&)> damage;
    uint64_t readPerChannel;
    uint64_t sampleCount;
    bool cut;
  };
  const std::vector<Case> cases = {
      {"cut in the second channel's first block", [](Bytes& b) { b.resize(92 + 5000); }, 904, 64000, true},
      {"cut in the first channel's second block", [](Bytes& b) { b.resize(92 + 8192 + 2000); }, 4096, 64000, true},
      {"cut in the second channel's second block", [](Bytes& b) { b.resize(92 + 8192 + 4096 + 10); }, 4106, 64000,
       true},
      {"cut after the header", [](Bytes& b) { b.resize(92); }, 0, 64000, true},
      // The data chunk's padding after the last sample counts as sound when the header says so.
      {"more samples than data", [](Bytes& b) { dsdtest::putLE64(b, dsf::kSampleCount, 8192 * 8 + 7); }, 8192,
       8192 * 8 + 7, false},
      {"all-ones samples", [](Bytes& b) { dsdtest::putLE64(b, dsf::kSampleCount, ~uint64_t{0}); }, 8192, 8192 * 8,
       false},
      {"data chunk past the end", [](Bytes& b) { dsdtest::putLE64(b, dsf::kDataChunkSize, 12 + 16384 + 8192); }, 8000,
       64000, false},
      {"all-ones data size", [](Bytes& b) { dsdtest::putLE64(b, dsf::kDataChunkSize, ~uint64_t{0}); }, 8000, 64000,
       false},
      {"data chunk ending inside the last group", [](Bytes& b) { dsdtest::putLE64(b, dsf::kDataChunkSize, 12 + 8192 + 4096 + 300); },
       4096 + 300, (4096 + 300) * 8, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Bytes file = good;
    c.damage(file);
    MemoryDSDStream stream(file.data(), file.size());
    DSFReader reader(&stream);
    ASSERT_TRUE(reader.open());
    EXPECT_EQ(reader.getSampleCount(), c.sampleCount);
    auto pcm = reader.createPCMBlock();
    uint64_t read = 0;
    while (uint32_t n = reader.readPCM(*pcm)) read += n;
    EXPECT_EQ(read, c.readPerChannel);
    EXPECT_EQ(reader.hasFailed(), c.cut);
    EXPECT_EQ(reader.isEOF(), !c.cut);
    // DoP reads the same bytes (two a frame).
    ASSERT_TRUE(reader.seek(0));
    auto dop = reader.createDoPBlock();
    uint64_t frames = 0;
    while (uint32_t n = reader.readDoP(*dop)) frames += n;
    EXPECT_EQ(frames, c.readPerChannel / 2);
  }
}

// Each header value that the reader sizes, divides or seeks by is checked: a file with any
// of them broken does not open, and the unopened reader stays harmless.
TEST(DSFReader, MalformedHeadersDoNotOpen) {
  const Bytes good = validFile();
  struct Case {
    std::string name;
    std::function<void(Bytes&)> damage;
  };
  const std::vector<Case> cases = {
      {"DSD id", [](Bytes& b) { b[0] = 'X'; }},
      {"fmt id", [](Bytes& b) { b[dsf::kFmtId] = 'X'; }},
      {"data id", [](Bytes& b) { b[dsf::kDataId] = 'X'; }},
      {"no channels", [](Bytes& b) { dsdtest::putLE32(b, dsf::kChannelCount, 0); }},
      {"seven channels", [](Bytes& b) { dsdtest::putLE32(b, dsf::kChannelCount, 7); }},
      {"all-ones channels", [](Bytes& b) { dsdtest::putLE32(b, dsf::kChannelCount, ~0u); }},
      {"block size 0", [](Bytes& b) { dsdtest::putLE32(b, dsf::kBlockSize, 0); }},
      {"block size over 1 MiB", [](Bytes& b) { dsdtest::putLE32(b, dsf::kBlockSize, (1u << 20) + 1); }},
      {"all-ones block size", [](Bytes& b) { dsdtest::putLE32(b, dsf::kBlockSize, ~0u); }},
      {"rate 0", [](Bytes& b) { dsdtest::putLE32(b, dsf::kSamplingFrequency, 0); }},
      {"rate not a multiple of 8", [](Bytes& b) { dsdtest::putLE32(b, dsf::kSamplingFrequency, 2822401); }},
      {"data chunk below its header", [](Bytes& b) { dsdtest::putLE64(b, dsf::kDataChunkSize, 11); }},
      {"cut in the header", [](Bytes& b) { b.resize(50); }},
      {"empty", [](Bytes& b) { b.clear(); }},
  };
  for (const auto& c : cases) {
    Bytes file = good;
    c.damage(file);
    MemoryDSDStream stream(file.data(), file.size());
    DSFReader reader(&stream);
    EXPECT_FALSE(reader.open()) << c.name;
    DSDDoPBlock dop(4096, 2);
    DSDPCMBlock pcm;
    Bytes id3;
    EXPECT_EQ(reader.getChannelCount(), 0u) << c.name;
    EXPECT_FALSE(reader.isDoPCapable()) << c.name;
    EXPECT_EQ(reader.createDoPBlock(), nullptr) << c.name;
    EXPECT_EQ(reader.readDoP(dop), 0u) << c.name;
    EXPECT_EQ(reader.readPCM(pcm), 0u) << c.name;
    EXPECT_FALSE(reader.seek(0)) << c.name;
    EXPECT_FALSE(reader.readID3Data(id3)) << c.name;
    EXPECT_TRUE(reader.isEOF()) << c.name;
  }
  // The undamaged file opens, so each case above fails for its own fault.
  MemoryDSDStream stream(good.data(), good.size());
  DSFReader reader(&stream);
  EXPECT_TRUE(reader.open());
}

}  // namespace
