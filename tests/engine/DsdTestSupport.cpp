/*
 * Builds DSF and DSDIFF files in memory, byte by byte, and offers the means to store, search and
 * corrupt them. The DSF writer works out its sizes first and emits the file front to back, while
 * the DSDIFF writer builds from the inside out, because a chunk's size is written ahead of data
 * that must already be complete. Both take the channel count from the outer vector and the length
 * from the first channel, so the other channels must be at least as long. The put functions then
 * overwrite fields of a finished file in place.
 */
#include "engine/DsdTestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <fstream>

namespace dsdtest {

namespace {

void appendLE(Bytes& out, uint64_t value, int bytes) {
  for (int i = 0; i < bytes; ++i) out.push_back(uint8_t(value >> (8 * i)));
}

void appendBE(Bytes& out, uint64_t value, int bytes) {
  for (int i = bytes - 1; i >= 0; --i) out.push_back(uint8_t(value >> (8 * i)));
}

void appendText(Bytes& out, const std::string& text) { out.insert(out.end(), text.begin(), text.end()); }

// Bit i moves to bit 7 - i, so 0x01 becomes 0x80 and 0x06 becomes 0x60.
uint8_t reversed(uint8_t b) {
  uint8_t r = 0;
  for (int i = 0; i < 8; ++i)
    if (b & (1 << i)) r |= uint8_t(0x80 >> i);
  return r;
}

// A DSDIFF chunk: id, big-endian size, data, and a pad byte after odd data.
Bytes chunk(const char* id, const Bytes& data) {
  Bytes out;
  appendText(out, std::string(id, 4));
  appendBE(out, data.size(), 8);
  out.insert(out.end(), data.begin(), data.end());
  // The pad byte is not counted in the size field written above, so whoever walks the chunks has
  // to add it when stepping to the next one.
  if (data.size() & 1) out.push_back(0);
  return out;
}

Bytes concat(std::initializer_list<Bytes> parts) {
  Bytes out;
  for (const auto& p : parts) out.insert(out.end(), p.begin(), p.end());
  return out;
}

Bytes countedText(const std::string& text) {
  Bytes out;
  appendBE(out, text.size(), 4);
  appendText(out, text);
  return out;
}

}  // namespace

Bytes makeDSF(const std::vector<Bytes>& channels, const DsfOptions& options) {
  const uint64_t channelCount = channels.size();
  const uint64_t perChannel = channels.empty() ? 0 : channels.front().size();
  const uint64_t block = options.blockSize;
  // Rounds up to whole blocks: 5000 bytes in 4096-byte blocks take 2 groups, the second mostly
  // padding. The block size must not be zero.
  const uint64_t groups = (perChannel + block - 1) / block;
  const uint64_t soundBytes = groups * channelCount * block;
  // 92 is the sum of the headers before the sound, 28 + 52 + 12; an offset of 0 stands for no
  // metadata.
  const uint64_t metadataOffset = options.id3.empty() ? 0 : 92 + soundBytes;
  const uint64_t totalSize = 92 + soundBytes + options.id3.size();

  Bytes out;
  appendText(out, "DSD ");
  appendLE(out, 28, 8);
  appendLE(out, totalSize, 8);
  appendLE(out, metadataOffset, 8);
  appendText(out, "fmt ");
  appendLE(out, 52, 8);
  appendLE(out, 1, 4);  // format version
  appendLE(out, 0, 4);  // format id: raw DSD
  appendLE(out, options.channelType, 4);
  appendLE(out, channelCount, 4);
  appendLE(out, options.samplingFrequency, 4);
  appendLE(out, options.bitsPerSample, 4);
  appendLE(out, options.sampleCount == ~uint64_t{0} ? perChannel * 8 : options.sampleCount, 8);
  appendLE(out, block, 4);
  appendLE(out, 0, 4);
  appendText(out, "data");
  appendLE(out, 12 + soundBytes, 8);
  for (uint64_t g = 0; g < groups; ++g) {
    for (const auto& bytes : channels) {
      for (uint64_t i = g * block; i < (g + 1) * block; ++i) {
        const uint8_t b = i < perChannel ? bytes[i] : options.padByte;
        // Padding goes through the same reversal as the sound, so a pad byte of 0x01 is stored as
        // 0x80 at 1 bit per sample.
        out.push_back(options.bitsPerSample == 1 ? reversed(b) : b);
      }
    }
  }
  out.insert(out.end(), options.id3.begin(), options.id3.end());
  return out;
}

Bytes makeDSDIFF(const std::vector<Bytes>& channels, const DsdiffOptions& options) {
  const size_t channelCount = channels.size();
  const size_t perChannel = channels.empty() ? 0 : channels.front().size();
  static const char* const kChannelIDs[] = {"SLFT", "SRGT", "MLFT", "MRGT", "C   ", "LFE "};

  Bytes fver;
  appendBE(fver, 0x01050000, 4);
  Bytes fs;
  appendBE(fs, options.samplingFrequency, 4);
  Bytes chnl;
  appendBE(chnl, channelCount, 2);
  for (size_t c = 0; c < channelCount; ++c)
    appendText(chnl, channelCount == 1 ? "C   " : kChannelIDs[std::min<size_t>(c, 5)]);
  Bytes cmpr;
  appendText(cmpr, options.dst ? "DST " : "DSD ");
  const std::string name = options.dst ? "DST Encoded" : "not compressed";
  // The name follows its own one-byte length. "not compressed" makes 4 + 1 + 14 = 19 bytes of
  // data, so chunk() pads this one.
  cmpr.push_back(uint8_t(name.size()));
  appendText(cmpr, name);
  Bytes abss;
  appendBE(abss, 0, 8);
  Bytes lsco;
  appendBE(lsco, 0, 2);

  Bytes prop;
  appendText(prop, "SND ");
  prop = concat({prop, chunk("FS  ", fs), chunk("CHNL", chnl)});
  if (options.unknownChunks) prop = concat({prop, chunk("XPRP", Bytes{1, 2, 3})});
  prop = concat({prop, chunk("CMPR", cmpr), chunk("ABSS", abss), chunk("LSCO", lsco)});

  Bytes metadata;
  // The unknownChunks option alone also yields a DIIN chunk, holding just the unknown one.
  if (options.withArtist || options.withTitle || options.unknownChunks) {
    Bytes diin;
    if (options.unknownChunks) diin = concat({diin, chunk("XDII", Bytes{7})});
    if (options.withArtist) diin = concat({diin, chunk("DIAR", countedText(options.artist))});
    if (options.withTitle) diin = concat({diin, chunk("DITI", countedText(options.title))});
    metadata = concat({metadata, chunk("DIIN", diin)});
  }
  if (options.withComment) {
    Bytes comt;
    appendBE(comt, 1, 2);
    appendBE(comt, 2024, 2);
    appendBE(comt, 0x05110C1E, 4);  // month 5, day 17, hour 12, minute 30
    appendBE(comt, 0, 2);  // type: general
    appendBE(comt, 0, 2);
    const std::string text = "odd";
    appendBE(comt, text.size(), 4);
    appendText(comt, text);
    comt.push_back(0);  // the text's pad byte
    metadata = concat({metadata, chunk("COMT", comt)});
  }
  if (!options.id3.empty()) metadata = concat({metadata, chunk("ID3 ", options.id3)});

  Bytes sound(perChannel * channelCount);
  // Byte k of channel c lands at k * channelCount + c: in stereo, byte 3 of the second channel
  // goes to index 7.
  for (size_t k = 0; k < perChannel; ++k)
    for (size_t c = 0; c < channelCount; ++c) sound[k * channelCount + c] = channels[c][k];

  Bytes form;
  appendText(form, "DSD ");
  form = concat({form, chunk("FVER", fver), chunk("PROP", prop)});
  if (options.metadataFirst) form = concat({form, metadata});
  if (options.unknownChunks) form = concat({form, chunk("XFRM", Bytes{1, 2, 3, 4, 5})});
  form = concat({form, chunk(options.dst ? "DST " : "DSD ", sound)});
  if (!options.metadataFirst) form = concat({form, metadata});
  return chunk("FRM8", form);
}

uint64_t dsdiffSoundDataOffset(const Bytes& file) {
  auto be64 = [&](size_t at) {
    uint64_t v = 0;
    for (int i = 0; i < 8; ++i) v = v << 8 | file[at + i];
    return v;
  };
  // Starts past the 12-byte FRM8 header and the 4-byte form type, which also reads "DSD " and
  // would otherwise match.
  size_t position = 16;
  while (position + 12 <= file.size()) {
    if (std::memcmp(&file[position], "DSD ", 4) == 0) return position + 12;
    const uint64_t size = be64(position + 4);
    // A chunk with 5 bytes of data takes 12 + 5 + 1 = 18 bytes, pad byte included.
    position += 12 + size + (size & 1);
  }
  ADD_FAILURE() << "no sound data chunk";
  return 0;
}

void writeFile(const std::filesystem::path& path, const Bytes& bytes) {
  std::ofstream out(path, std::ios::binary);
  out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
  ASSERT_TRUE(out.good()) << "cannot write " << path;
}

void putLE32(Bytes& bytes, size_t offset, uint32_t value) {
  // at() throws when the field would run past the end, so a wrong offset cannot write outside the
  // file's bytes.
  for (int i = 0; i < 4; ++i) bytes.at(offset + i) = uint8_t(value >> (8 * i));
}
void putLE64(Bytes& bytes, size_t offset, uint64_t value) {
  for (int i = 0; i < 8; ++i) bytes.at(offset + i) = uint8_t(value >> (8 * i));
}
void putBE32(Bytes& bytes, size_t offset, uint32_t value) {
  for (int i = 0; i < 4; ++i) bytes.at(offset + i) = uint8_t(value >> (8 * (3 - i)));
}
void putBE64(Bytes& bytes, size_t offset, uint64_t value) {
  for (int i = 0; i < 8; ++i) bytes.at(offset + i) = uint8_t(value >> (8 * (7 - i)));
}

}  // namespace dsdtest
