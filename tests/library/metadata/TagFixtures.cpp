/*
 * Builds tags and small audio files in memory by joining byte vectors. Integer encoders make the
 * size fields, frames and blocks wrap data behind such a field, and the file builders join these
 * into a whole. Sizes are taken from finished data, so the work runs from the inside out: frames
 * go into id3Tag, and its result goes into dsfFile or dsdiffFile. The builders share no state and
 * return new vectors; writeFile alone touches the disk.
 */
#include "TagFixtures.h"

#include <fstream>
#include <stdexcept>

namespace tagfixtures {

Bytes bytes(std::string_view text) { return Bytes(text.begin(), text.end()); }

// The left side is taken by value, so a chain of + keeps extending a temporary. Bytes is a
// std::vector, so argument lookup does not find this operator from outside; callers need a using
// directive for the namespace.
Bytes operator+(Bytes a, const Bytes& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

// Seven bits per byte keep the top bit clear: 200 becomes 00 00 01 48 (1 * 128 + 72). Bits above
// the 28th are lost.
Bytes synchsafe(uint32_t v) {
  return {uint8_t(v >> 21 & 0x7F), uint8_t(v >> 14 & 0x7F), uint8_t(v >> 7 & 0x7F), uint8_t(v & 0x7F)};
}

Bytes bigEndian32(uint32_t v) { return {uint8_t(v >> 24), uint8_t(v >> 16), uint8_t(v >> 8), uint8_t(v)}; }

namespace {
Bytes littleEndian32(uint32_t v) { return {uint8_t(v), uint8_t(v >> 8), uint8_t(v >> 16), uint8_t(v >> 24)}; }
Bytes bigEndian24(uint32_t v) { return {uint8_t(v >> 16), uint8_t(v >> 8), uint8_t(v)}; }
}  // namespace

// The size counts the data only, not the ten header bytes. For 200 bytes of data, version 4 writes
// 00 00 01 48 and other versions 00 00 00 C8.
Bytes id3Frame(uint8_t version, std::string_view id, const Bytes& data, uint8_t statusFlags, uint8_t formatFlags) {
  const auto size = static_cast<uint32_t>(data.size());
  return bytes(id) + (version == 4 ? synchsafe(size) : bigEndian32(size)) + Bytes{statusFlags, formatFlags} + data;
}

Bytes textData(uint8_t encoding, const Bytes& text) { return Bytes{encoding} + text; }

// A body of 100 bytes with 28 of padding gives a size of 128, written 00 00 01 00; the ten header
// bytes are not counted.
Bytes id3Tag(uint8_t version, const Bytes& body, uint8_t flags, size_t paddingBytes) {
  return bytes("ID3") + Bytes{version, 0, flags} + synchsafe(uint32_t(body.size() + paddingBytes)) + body +
         Bytes(paddingBytes, 0);
}

Bytes unsynchronise(const Bytes& data) {
  Bytes out;
  for (size_t i = 0; i < data.size(); ++i) {
    out.push_back(data[i]);
    // A zero goes in only where the 0xFF is last or is followed by 0x00 or by 0xE0 and up: FF E0
    // becomes FF 00 E0 and FF 00 becomes FF 00 00, while FF 41 stays as it is.
    if (data[i] == 0xFF && (i + 1 == data.size() || data[i + 1] == 0x00 || data[i + 1] >= 0xE0)) out.push_back(0);
  }
  return out;
}

// Gives the 34 bytes of the block: 10 fixed, 8 packed and 16 of MD5. Channels and bits are stored
// less one, so both must be at least 1, and at most 8 and 32, or they spill into the neighbouring
// field.
Bytes flacStreamInfo(uint32_t sampleRate, uint32_t channels, uint32_t bitsPerSample, uint64_t totalSamples) {
  Bytes b{0x10, 0x00, 0x10, 0x00, 0, 0, 0, 0, 0, 0};  // block sizes 4096, frame sizes unknown
  // 20 bits rate, 3 bits channels-1, 5 bits bits-1, 36 bits total samples.
  const uint64_t packed = uint64_t(sampleRate) << 44 | uint64_t(channels - 1) << 41 |
                          uint64_t(bitsPerSample - 1) << 36 | (totalSamples & 0xFFFFFFFFFull);
  for (int shift = 56; shift >= 0; shift -= 8) b.push_back(uint8_t(packed >> shift));
  b.resize(b.size() + 16, 0);  // MD5 unknown
  return b;
}

// Lengths here are little-endian, unlike the other size fields in a FLAC file.
Bytes flacVorbisComment(const std::vector<std::string>& comments, std::string_view vendor) {
  Bytes b = littleEndian32(uint32_t(vendor.size())) + bytes(vendor) + littleEndian32(uint32_t(comments.size()));
  for (const std::string& c : comments) b = b + littleEndian32(uint32_t(c.size())) + bytes(c);
  return b;
}

// Picture type 3 is the front cover. The description is empty, and 1 x 1 pixels at 24 bits are
// written whatever the picture data holds.
Bytes flacPicture(const Bytes& pictureData, std::string_view mime) {
  return bigEndian32(3) + bigEndian32(uint32_t(mime.size())) + bytes(mime) + bigEndian32(0) + bigEndian32(1) +
         bigEndian32(1) + bigEndian32(24) + bigEndian32(0) + bigEndian32(uint32_t(pictureData.size())) + pictureData;
}

Bytes flacFile(const std::vector<FlacBlock>& blocks) {
  Bytes b = bytes("fLaC");
  for (size_t i = 0; i < blocks.size(); ++i) {
    const bool last = i + 1 == blocks.size();
    // The top bit marks the last block, so a single block of type 4 starts with 0x84.
    b.push_back(uint8_t((last ? 0x80 : 0) | blocks[i].type));
    b = b + bigEndian24(uint32_t(blocks[i].data.size())) + blocks[i].data;
  }
  return b;
}

namespace {
Bytes littleEndian64(uint64_t v) { return littleEndian32(uint32_t(v)) + littleEndian32(uint32_t(v >> 32)); }
Bytes bigEndian64(uint64_t v) { return bigEndian32(uint32_t(v >> 32)) + bigEndian32(uint32_t(v)); }
Bytes bigEndian16(uint16_t v) { return {uint8_t(v >> 8), uint8_t(v)}; }
// The pad byte is not counted in the size: three bytes of data give a size of 3 but take up four.
Bytes chunk(std::string_view id, const Bytes& data) {
  Bytes b = bytes(id) + bigEndian64(data.size()) + data;
  if (data.size() & 1) b.push_back(0);
  return b;
}
}  // namespace

// Sound is stored in whole blocks per channel: 40000 samples are 5000 bytes, hence 2 blocks or
// 8192 bytes. The sound starts at 92, after 28 + 52 + 12 header bytes, and the ID3 data follows
// it. Its offset is 0 when there is none.
Bytes dsfFile(uint32_t sampleRate, uint32_t channels, uint64_t samplesPerChannel, const Bytes& id3) {
  constexpr uint32_t kBlock = 4096;
  const uint64_t bytesPerChannel = (samplesPerChannel + 7) / 8;
  const uint64_t blocks = (bytesPerChannel + kBlock - 1) / kBlock;
  const Bytes sound(size_t(blocks * kBlock * channels), 0x69);
  const uint64_t soundEnd = 92 + sound.size();
  const uint64_t total = soundEnd + id3.size();
  return bytes("DSD ") + littleEndian64(28) + littleEndian64(total) + littleEndian64(id3.empty() ? 0 : soundEnd) +
         bytes("fmt ") + littleEndian64(52) + littleEndian32(1) + littleEndian32(0) + littleEndian32(channels == 1 ? 1 : 2) +
         littleEndian32(channels) + littleEndian32(sampleRate) + littleEndian32(1) + littleEndian64(samplesPerChannel) +
         littleEndian32(kBlock) + littleEndian32(0) + bytes("data") + littleEndian64(12 + sound.size()) + sound + id3;
}

// Samples are rounded down to whole bytes here, so 20 samples give 2 bytes per channel.
Bytes dsdiffFile(uint32_t sampleRate, uint32_t channels, uint64_t samplesPerChannel, const DsdiffTexts& texts,
                 const Bytes& id3) {
  Bytes channelIds;
  for (uint32_t c = 0; c < channels; ++c) channelIds = channelIds + bytes(c == 0 ? "SLFT" : c == 1 ? "SRGT" : "C00" + std::to_string(c));
  const Bytes prop = bytes("SND ") + chunk("FS  ", bigEndian32(sampleRate)) +
                     chunk("CHNL", bigEndian16(uint16_t(channels)) + channelIds) +
                     chunk("CMPR", bytes("DSD ") + Bytes{14} + bytes("not compressed") + Bytes{0});
  Bytes body = bytes("DSD ") + chunk("FVER", bigEndian32(0x01050000)) + chunk("PROP", prop) +
               chunk("DSD ", Bytes(size_t(samplesPerChannel / 8 * channels), 0x69));
  Bytes info;
  // The flag decides, not the text, so an empty artist can still be written as a chunk.
  if (texts.hasArtist) info = info + chunk("DIAR", bigEndian32(uint32_t(texts.artist.size())) + bytes(texts.artist));
  if (texts.hasTitle) info = info + chunk("DITI", bigEndian32(uint32_t(texts.title.size())) + bytes(texts.title));
  if (!info.empty()) body = body + chunk("DIIN", info);
  if (!id3.empty()) body = body + chunk("ID3 ", id3);
  return chunk("FRM8", body);
}

void writeFile(const std::filesystem::path& path, const Bytes& data) {
  std::ofstream out(path, std::ios::binary);
  out.write(reinterpret_cast<const char*>(data.data()), std::streamsize(data.size()));
  // A path that could not be opened also ends here, as writing to a failed stream leaves it
  // failed.
  if (!out) throw std::runtime_error("cannot write " + path.string());
}

}  // namespace tagfixtures
