/*
 * Covers two streams a DSD reader can draw on, one in memory and one over a file, and the header
 * probes. The streams are checked for short reads, the end of data and where seeks land; then a
 * DSFReader on each must give the same DoP blocks. The probes get ever longer prefixes of a file
 * and must say whether it can be their format and, once enough bytes are there, where the sound
 * starts.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/DsdTestSupport.h"
#include "engine/dsd/DSFReader.h"
#include "engine/dsd/MemoryDSDStream.h"
#include "engine/dsd/OvDSDHeaderProbe.h"
#include "engine/dsd/OvFileDSDStream.h"
#include "platform/Url.h"
#include "support/TestSupport.h"

namespace {

using dsdtest::Bytes;

// Runs 3, 10, 17 and repeats only after 256 bytes, so in 100 bytes no value occurs twice and a
// read from a wrong offset shows.
Bytes pattern(size_t size) {
  Bytes v(size);
  for (size_t i = 0; i < size; ++i) v[i] = uint8_t(i * 7 + 3);
  return v;
}

TEST(MemoryDSDStream, ReadsAndSeeksWithinItsRange) {
  const Bytes bytes = pattern(100);
  MemoryDSDStream stream(bytes.data(), bytes.size());
  uint8_t buffer[64];
  EXPECT_EQ(stream.read(buffer, 60), 60u);
  EXPECT_EQ(stream.getLastReadSize(), 60u);
  EXPECT_EQ(stream.read(buffer, 60), 40u);
  // The second read was short, 40 of the 60 asked for, and filled the buffer from its start, so
  // index 39 holds the stream's last byte.
  EXPECT_EQ(buffer[39], bytes[99]);
  EXPECT_TRUE(stream.isEOF());
  EXPECT_EQ(stream.read(buffer, 60), 0u);
  EXPECT_EQ(stream.getLastReadSize(), 0u);

  struct Case {
    uint64_t from;
    int64_t offset;
    int32_t origin;
    uint64_t to;
  };
  // Origin 2 counts back from the end; results stay within [0, length].
  const std::vector<Case> cases = {{50, 5, 0, 5},     {50, 3, 1, 53},  {50, -60, 1, 0},  {50, 2, 2, 98},
                                   {50, -5, 2, 100},  {50, 1000, 0, 100}, {50, -3, 0, 0}, {50, 7, 9, 50},
                                   {50, INT64_MAX, 1, 100}, {50, INT64_MIN, 1, 0}};
  for (const auto& c : cases) {
    // Sets the starting point, then makes the move under test. From 50, -60 with origin 1 would
    // give -10 and stops at 0; -5 with origin 2 would give 105 and stops at 100; the unknown
    // origin 9 leaves 50. Adding INT64_MAX to 50 would overflow, yet must end at 100.
    stream.seek(c.from);
    stream.seek(c.offset, c.origin);
    EXPECT_EQ(stream.tell(), c.to) << c.from << " " << c.offset << " " << c.origin;
  }
  EXPECT_EQ(stream.getSize(), 100u);
}

// The file stream reads through the byte-stream API, and a reader on it sees what it sees in
// memory.
TEST(OvFileDSDStream, ReadsAFileThroughTheByteStreamAPI) {
  const auto folder = testsupport::makeTempDir("dsd-stream");
  const Bytes file = dsdtest::makeDSF({pattern(5000), pattern(5000)});
  dsdtest::writeFile(folder / "a.dsf", file);

  OvFileDSDStream stream;
  EXPECT_FALSE(stream.open(platform::Url::fileUrl(folder / "missing.dsf")));
  ASSERT_TRUE(stream.open(platform::Url::fileUrl(folder / "a.dsf")));
  EXPECT_EQ(stream.getSize(), file.size());
  uint8_t header[4];
  EXPECT_EQ(stream.read(header, 4), 4u);
  EXPECT_EQ(std::string(header, header + 4), "DSD ");
  EXPECT_TRUE(stream.seek(uint64_t(file.size() - 2)));
  EXPECT_FALSE(stream.isEOF());
  EXPECT_TRUE(stream.seek(-10, 1));
  EXPECT_EQ(stream.tell(), file.size() - 12);
  // An unknown origin is refused and the position stays, so the read below still gets the last 12
  // bytes.
  EXPECT_FALSE(stream.seek(0, 7));
  Bytes tail(20);
  EXPECT_EQ(stream.read(tail.data(), 20), 12u);
  EXPECT_EQ(stream.getLastReadSize(), 12u);
  EXPECT_TRUE(stream.isEOF());

  ASSERT_TRUE(stream.seek(uint64_t{0}));
  DSFReader fromFile(&stream);
  ASSERT_TRUE(fromFile.open());
  MemoryDSDStream memory(file.data(), file.size());
  DSFReader fromMemory(&memory);
  ASSERT_TRUE(fromMemory.open());
  auto a = fromFile.createDoPBlock();
  auto b = fromMemory.createDoPBlock();
  // Both readers advance in step. The counts are compared before the break, so a normal end needs
  // both to return 0 on the same call.
  for (;;) {
    const uint32_t n = fromFile.readDoP(*a);
    ASSERT_EQ(n, fromMemory.readDoP(*b));
    if (n == 0) break;
    ASSERT_TRUE(std::equal(a->data(), a->data() + n * 6, b->data()));
  }
  stream.close();
  // Closing a stream that is already closed is allowed.
  stream.close();
  EXPECT_FALSE(stream.isOpen());
}

TEST(OvDSDHeaderProbe, DSF) {
  const Bytes file = dsdtest::makeDSF({pattern(100)});
  struct Case {
    size_t length;
    bool result;
    uint64_t headerSize;
  };
  // Two matching bytes already count as a possible DSF file. The size stays unknown with exactly
  // 92 bytes and is given from 93, when the first byte after the header is there.
  const std::vector<Case> cases = {
      {0, false, kOvDSDHeaderSizeUnknown}, {2, true, kOvDSDHeaderSizeUnknown}, {50, true, kOvDSDHeaderSizeUnknown},
      {92, true, kOvDSDHeaderSizeUnknown}, {93, true, 92},                     {file.size(), true, 92}};
  for (const auto& c : cases) {
    uint64_t headerSize = 0;
    EXPECT_EQ(OvProbeDSFHeader(file.data(), c.length, &headerSize), c.result) << c.length;
    EXPECT_EQ(headerSize, c.headerSize) << c.length;
  }
  const Bytes other = {'R', 'I', 'F', 'F', 0, 0, 0, 0};
  uint64_t headerSize = 0;
  EXPECT_FALSE(OvProbeDSFHeader(other.data(), other.size(), &headerSize));
  EXPECT_TRUE(OvIsDSFHeader(file.data(), 4));
  EXPECT_FALSE(OvIsDSFHeader(file.data(), 3));
  EXPECT_FALSE(OvIsDSFHeader(other.data(), other.size()));
}

TEST(OvDSDHeaderProbe, DSDIFF) {
  dsdtest::DsdiffOptions options;
  options.metadataFirst = true;
  options.withArtist = true;
  options.artist = "Odd";
  options.unknownChunks = true;
  const Bytes file = dsdtest::makeDSDIFF({pattern(100), pattern(100)}, options);
  const uint64_t soundData = dsdtest::dsdiffSoundDataOffset(file);
  struct Case {
    size_t length;
    bool result;
    uint64_t headerSize;
  };
  // Unlike the DSF probe, this one gives the size as soon as the prefix reaches the sound data,
  // before any byte of it is there.
  const std::vector<Case> cases = {{0, false, kOvDSDHeaderSizeUnknown},
                                   {3, true, kOvDSDHeaderSizeUnknown},
                                   {8, true, kOvDSDHeaderSizeUnknown},
                                   {40, true, kOvDSDHeaderSizeUnknown},
                                   {size_t(soundData) - 1, true, kOvDSDHeaderSizeUnknown},
                                   {size_t(soundData), true, soundData},
                                   {file.size(), true, soundData}};
  for (const auto& c : cases) {
    uint64_t headerSize = 0;
    EXPECT_EQ(OvProbeDSDIFFHeader(file.data(), c.length, &headerSize), c.result) << c.length;
    EXPECT_EQ(headerSize, c.headerSize) << c.length;
  }
  Bytes wrongForm = file;
  // Byte 12 starts the form type, after the id and the size; the id itself still matches.
  wrongForm[12] = 'X';
  const Bytes other = {'F', 'O', 'R', 'M', 0, 0, 0, 0, 0, 0, 0, 4, 'A', 'I', 'F', 'F'};
  uint64_t headerSize = 0;
  EXPECT_FALSE(OvProbeDSDIFFHeader(wrongForm.data(), wrongForm.size(), &headerSize));
  EXPECT_FALSE(OvProbeDSDIFFHeader(other.data(), other.size(), &headerSize));
  EXPECT_TRUE(OvIsDSDIFFHeader(file.data(), 4));
  EXPECT_FALSE(OvIsDSDIFFHeader(file.data(), 3));
  EXPECT_FALSE(OvIsDSDIFFHeader(other.data(), other.size()));
}

}  // namespace
