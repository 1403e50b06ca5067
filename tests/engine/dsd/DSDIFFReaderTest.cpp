/*
 * Builds DSDIFF files in memory, reads them with DSDIFFReader through a MemoryDSDStream, and
 * compares the result with the source bytes or a separate decimator run. Cut and malformed inputs
 * start as a good file whose bytes are patched or dropped. Patching relies on the chunk layout: a
 * 4-byte id, an 8-byte big-endian size, then the data. Each test declares bytes, stream and reader
 * in that order, so what a reader points to outlives it.
 */
#include "engine/dsd/DSDIFFReader.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "engine/DsdTestSupport.h"
#include "engine/dsd/MemoryDSDStream.h"

namespace {

using dsdtest::Bytes;

// Seeds 1 and 2 give values that differ at each index, so swapped channels would show. Values wrap
// at 256: with seed 1 they run 1, 38, 75, and index 7 gives 260, stored as 4.
Bytes pattern(size_t size, uint8_t seed) {
  Bytes v(size);
  for (size_t i = 0; i < size; ++i) v[i] = uint8_t(i * 37 + seed);
  return v;
}

// 5000 bytes per channel are more than one 4096-byte block and less than two, so reads meet both a
// full block and a short last one of 904.
const std::vector<Bytes>& stereo() {
  static const std::vector<Bytes> channels = {pattern(5000, 1), pattern(5000, 2)};
  return channels;
}

// The first channel's samples as its own decimator makes them.
std::vector<float> decimated(const Bytes& channel) {
  DSDDecimator decimator;
  std::vector<float> out(channel.size());
  decimator.translate(out.size(), channel.data(), 1, false, out.data(), 1);
  OvClipToUnit(out.data(), out.data(), out.size());
  return out;
}

// Chunk layouts a reader must walk: whatever the order, padding and unknown chunks, the sound
// data, the texts and the ID3 data are found.
TEST(DSDIFFReader, FindsSoundAndTextsInEveryLayout) {
  struct Case {
    std::string name;
    dsdtest::DsdiffOptions options;
  };
  // Applies a change to default options, so a case spells out only what sets it apart.
  auto with = [](auto change) {
    dsdtest::DsdiffOptions o;
    change(o);
    return o;
  };
  const Bytes id3 = pattern(33, 0x49);
  const std::vector<Case> cases = {
      {"plain", {}},
      {"unknown chunks in the form, the properties and the master information",
       with([](auto& o) { o.unknownChunks = true; o.withArtist = true; o.artist = "Artist"; })},
      {"odd artist length, then the title",
       with([](auto& o) { o.withArtist = true; o.artist = "Odd"; o.withTitle = true; o.title = "Title"; })},
      {"odd title length", with([](auto& o) { o.withTitle = true; o.title = "Tit"; })},
      {"metadata before the sound, with a comment of odd length",
       with([&](auto& o) {
         o.metadataFirst = true; o.withComment = true; o.id3 = id3;
         o.withArtist = true; o.artist = "Odd"; o.withTitle = true; o.title = "T";
       })},
      {"ID3 after the sound", with([&](auto& o) { o.id3 = id3; o.unknownChunks = true; })},
  };
  for (const auto& c : cases) {
    const Bytes file = dsdtest::makeDSDIFF(stereo(), c.options);
    MemoryDSDStream stream(file.data(), file.size());
    DSDIFFReader reader(&stream);
    ASSERT_TRUE(reader.open()) << c.name;
    EXPECT_EQ(reader.getChannelCount(), 2u) << c.name;
    EXPECT_EQ(reader.getSampleCount(), 5000u * 8) << c.name;
    EXPECT_EQ(reader.artist(), c.options.withArtist ? c.options.artist : "") << c.name;
    EXPECT_EQ(reader.title(), c.options.withTitle ? c.options.title : "") << c.name;
    Bytes data;
    // Read between open and the first PCM block, which also shows that fetching the tag does not
    // disturb where the sound is read from. Without ID3 data the call returns false.
    EXPECT_EQ(reader.readID3Data(data), !c.options.id3.empty()) << c.name;
    EXPECT_EQ(data, c.options.id3) << c.name;
    auto pcm = reader.createPCMBlock();
    // Each byte of a channel gives one float. ASSERT keeps the comparison below from running on a
    // short block.
    ASSERT_EQ(reader.readPCM(*pcm), 4096u) << c.name;
    const auto expected = decimated(stereo()[0]);
    EXPECT_EQ(pcm->channel(0), std::vector<float>(expected.begin(), expected.begin() + 4096)) << c.name;
    EXPECT_EQ(reader.readPCM(*pcm), 904u) << c.name;
  }
}

// A DoP block of other than 2048 frames (here the last, shorter one) is noted on standard output.
TEST(DSDIFFReader, AShortDoPBlockIsNotedOnStandardOutput) {
  const Bytes file = dsdtest::makeDSDIFF(stereo());
  MemoryDSDStream stream(file.data(), file.size());
  DSDIFFReader reader(&stream);
  ASSERT_TRUE(reader.open());
  auto block = reader.createDoPBlock();
  ASSERT_TRUE(block);
  // One frame takes two bytes from each channel, so 4096 bytes give 2048 frames and 904 give 452.
  std::vector<uint32_t> frames;
  ::testing::internal::CaptureStdout();
  while (const uint32_t n = reader.readDoP(*block)) frames.push_back(n);
  // Ends the capture begun just before the loop, so the text holds only what the readDoP calls
  // printed.
  const std::string printed = ::testing::internal::GetCapturedStdout();
  // 5000 bytes per channel: a block of 4096, then one of 904.
  EXPECT_EQ(frames, (std::vector<uint32_t>{2048, 452}));
  // A single line: the full block and the last call, which returns 0, print nothing; only the
  // 452-frame block does.
  EXPECT_EQ(printed, "!blockCount\n");
}

TEST(DSDIFFReader, SevenChannelsDoNotOpen) {
  const Bytes file = dsdtest::makeDSDIFF(std::vector<Bytes>(7, pattern(100, 1)));
  MemoryDSDStream stream(file.data(), file.size());
  DSDIFFReader reader(&stream);
  EXPECT_FALSE(reader.open());
}

TEST(DSDIFFReader, CompressedSoundDoesNotOpen) {
  dsdtest::DsdiffOptions dst;
  dst.dst = true;
  const Bytes file = dsdtest::makeDSDIFF(stereo(), dst);
  MemoryDSDStream stream(file.data(), file.size());
  DSDIFFReader reader(&stream);
  EXPECT_FALSE(reader.open());
  // The compression type stays readable after the refused open, so a caller can learn why the file
  // was turned down.
  EXPECT_EQ(reader.getCompression(), DSDIFFReader::kCompressionDST);
}

// Searches the whole file, sound data included, for the first match. The id needs four characters,
// padded with spaces as in "FS  ". A miss records a test failure and returns end(), which must not
// be dereferenced.
Bytes::iterator findId(Bytes& file, const char* id) {
  auto it = std::search(file.begin(), file.end(), id, id + 4);
  EXPECT_NE(it, file.end()) << id;
  return it;
}

// Sets the big-endian size of the first chunk with this id.
void setChunkSize(Bytes& file, const char* id, uint64_t size) {
  dsdtest::putBE64(file, size_t(findId(file, id) - file.begin()) + 4, size);
}

// A form or sound chunk longer than the file (a file cut short): the file opens and reads the
// whole frames before the cut, then its reads end in a failure.
TEST(DSDIFFReader, AFileCutShortReadsUpToTheCut) {
  const Bytes good = dsdtest::makeDSDIFF(stereo());  // 5000 bytes per channel, interleaved
  const size_t sound = size_t(dsdtest::dsdiffSoundDataOffset(good));
  struct Case {
    std::string name;
    size_t length;
    uint64_t readPerChannel;
    bool cut;
  };
  // The channels alternate byte by byte, so n whole frames take 2 * n bytes. The cut at sound +
  // 6001 leaves 3000 frames and one byte of the next; that lone byte is not returned.
  const std::vector<Case> cases = {
      {"whole", good.size(), 5000, false},
      {"cut inside a frame", sound + 2 * 3000 + 1, 3000, true},
      {"cut in the first block", sound + 2 * 100, 100, true},
      {"cut after the sound chunk's header", sound, 0, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const Bytes file(good.begin(), good.begin() + ptrdiff_t(c.length));
    MemoryDSDStream stream(file.data(), file.size());
    DSDIFFReader reader(&stream);
    ASSERT_TRUE(reader.open());
    // Comes from the header, so it stays 40000 even when no sound byte is left.
    EXPECT_EQ(reader.getSampleCount(), 5000u * 8);
    auto pcm = reader.createPCMBlock();
    uint64_t read = 0;
    while (uint32_t n = reader.readPCM(*pcm)) read += n;
    EXPECT_EQ(read, c.readPerChannel);
    // readPCM returns 0 both at the true end and at a cut; hasFailed tells the two apart.
    EXPECT_EQ(reader.hasFailed(), c.cut);
  }
  // A form size past the end with the whole sound there reads it all.
  Bytes longer = good;
  // The form's size does not count its own 12-byte header, so the whole file's length claims 12
  // bytes more than there are.
  dsdtest::putBE64(longer, 4, longer.size());
  MemoryDSDStream stream(longer.data(), longer.size());
  DSDIFFReader reader(&stream);
  ASSERT_TRUE(reader.open());
  auto pcm = reader.createPCMBlock();
  uint64_t read = 0;
  while (uint32_t n = reader.readPCM(*pcm)) read += n;
  EXPECT_EQ(read, 5000u);
  EXPECT_FALSE(reader.hasFailed());
}

// Every size and value the reader relies on is checked: a file with any of them broken does
// not open, and the unopened reader stays harmless.
TEST(DSDIFFReader, MalformedFilesDoNotOpen) {
  dsdtest::DsdiffOptions options;
  options.withArtist = true;
  options.artist = "Artist";
  options.withComment = true;
  options.id3 = pattern(20, 7);
  const Bytes good = dsdtest::makeDSDIFF(stereo(), options);
  // Offset of a chunk's first data byte: 4 bytes of id and 8 of size come before it.
  auto data = [](Bytes& b, const char* id) { return size_t(findId(b, id) - b.begin()) + 12; };
  struct Case {
    std::string name;
    std::function<void(Bytes&)> damage;
  };
  // Overwriting an id's first letter leaves the chunk in place but unknown, so a required chunk
  // goes missing while the layout stays intact. All-ones sizes also test for wrap-around: 2^64 - 1
  // plus a 12-byte header would come to 11. The channel count is two big-endian bytes, so 0xFF in
  // the first turns 2 into 0xFF02, or 65282. The sound's size field is the 8 bytes just before its
  // data.
  const std::vector<Case> cases = {
      {"form id", [](Bytes& b) { b[3] = '9'; }},
      {"form id zero", [](Bytes& b) { std::memset(b.data(), 0, 4); }},
      {"all-ones form size", [](Bytes& b) { dsdtest::putBE64(b, 4, ~uint64_t{0}); }},
      {"form type", [](Bytes& b) { b[15] = 'X'; }},
      {"no properties", [](Bytes& b) { *findId(b, "PROP") = 'X'; }},
      {"properties type", [&](Bytes& b) { b[data(b, "PROP") + 3] = 'X'; }},
      {"no rate", [](Bytes& b) { *findId(b, "FS  ") = 'X'; }},
      {"rate 0", [&](Bytes& b) { dsdtest::putBE32(b, data(b, "FS  "), 0); }},
      {"rate not a multiple of 8", [&](Bytes& b) { dsdtest::putBE32(b, data(b, "FS  "), 2822401); }},
      {"no channels chunk", [](Bytes& b) { *findId(b, "CHNL") = 'X'; }},
      {"no channels", [&](Bytes& b) { b[data(b, "CHNL")] = 0, b[data(b, "CHNL") + 1] = 0; }},
      {"seven channels", [&](Bytes& b) { b[data(b, "CHNL")] = 0, b[data(b, "CHNL") + 1] = 7; }},
      {"more channel ids than the chunk holds", [&](Bytes& b) { b[data(b, "CHNL")] = 0xFF; }},
      {"other compression", [&](Bytes& b) { b[data(b, "CMPR") + 3] = 'X'; }},
      {"sub-chunk past its container", [](Bytes& b) { setChunkSize(b, "FS  ", 1000); }},
      {"all-ones sub-chunk size", [](Bytes& b) { setChunkSize(b, "LSCO", ~uint64_t{0}); }},
      {"rate chunk too small", [](Bytes& b) { setChunkSize(b, "FS  ", 2); }},
      {"empty sound data", [](Bytes& b) { dsdtest::putBE64(b, dsdtest::dsdiffSoundDataOffset(b) - 8, 0); }},
      {"sound data past the end",
       [](Bytes& b) { dsdtest::putBE64(b, dsdtest::dsdiffSoundDataOffset(b) - 8, b.size()); }},
      {"cut in the first header", [](Bytes& b) { b.resize(10); }},
      {"empty", [](Bytes& b) { b.clear(); }},
  };
  for (const auto& c : cases) {
    Bytes file = good;
    c.damage(file);
    MemoryDSDStream stream(file.data(), file.size());
    DSDIFFReader reader(&stream);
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
    EXPECT_EQ(reader.getSampleCount(), 0u) << c.name;
  }
  // The undamaged file does open, so the refusals above come from the damage.
  MemoryDSDStream stream(good.data(), good.size());
  DSDIFFReader reader(&stream);
  EXPECT_TRUE(reader.open());
}

// A damaged tag chunk (a text or comment count overrunning its chunk) costs that tag, not the
// sound: the file opens and reads as the undamaged one does, and the other tags are kept.
TEST(DSDIFFReader, DamagedTagChunksLoseOnlyTheTag) {
  dsdtest::DsdiffOptions options;
  options.withArtist = true;
  options.artist = "Artist";
  options.withTitle = true;
  options.title = "Title";
  options.withComment = true;
  options.id3 = pattern(20, 7);
  const Bytes good = dsdtest::makeDSDIFF(stereo(), options);
  auto data = [](Bytes& b, const char* id) { return size_t(findId(b, id) - b.begin()) + 12; };
  // Reads on to the end as DoP. A frame is six bytes, three for each of two channels, so this fits
  // stereo files only.
  auto readAll = [](DSDIFFReader& reader) {
    Bytes out;
    auto block = reader.createDoPBlock();
    while (const uint32_t frames = reader.readDoP(*block))
      out.insert(out.end(), block->data(), block->data() + size_t(frames) * 6);
    return out;
  };
  MemoryDSDStream goodStream(good.data(), good.size());
  DSDIFFReader goodReader(&goodStream);
  ASSERT_TRUE(goodReader.open());
  const Bytes sound = readAll(goodReader);
  // Two empty results would compare equal, so the reference must hold something.
  ASSERT_FALSE(sound.empty());
  struct Case {
    std::string name;
    std::function<void(Bytes&)> damage;
    std::string artist, title;
  };
  // DIAR and DITI data begin with a 4-byte text length: 1000 is claimed where "Artist" has 6, and
  // 0xFFFFFFFF would wrap a 32-bit sum. COMT data begin with a two-byte comment count, which a
  // high byte of 0x7F makes at least 32512; the first comment's text length lies 12 bytes in.
  const std::vector<Case> cases = {
      {"artist text past its chunk", [&](Bytes& b) { dsdtest::putBE32(b, data(b, "DIAR"), 1000); }, "", "Title"},
      {"title text past its chunk", [&](Bytes& b) { dsdtest::putBE32(b, data(b, "DITI"), 0xFFFFFFFF); }, "Artist", ""},
      {"more comments than the chunk holds", [&](Bytes& b) { b[data(b, "COMT")] = 0x7F; }, "Artist", "Title"},
      {"comment text past its chunk", [&](Bytes& b) { dsdtest::putBE32(b, data(b, "COMT") + 12, 0x10000); }, "Artist",
       "Title"},
  };
  for (const auto& c : cases) {
    Bytes file = good;
    c.damage(file);
    MemoryDSDStream stream(file.data(), file.size());
    DSDIFFReader reader(&stream);
    ASSERT_TRUE(reader.open()) << c.name;
    EXPECT_EQ(reader.artist(), c.artist) << c.name;
    EXPECT_EQ(reader.title(), c.title) << c.name;
    Bytes id3;
    EXPECT_TRUE(reader.readID3Data(id3)) << c.name;
    EXPECT_EQ(id3, pattern(20, 7)) << c.name;
    EXPECT_EQ(readAll(reader), sound) << c.name;
  }
}

}  // namespace
