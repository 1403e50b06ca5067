#include "library/metadata/MPEGFileReader.h"

#include <cstring>
#include <string>
#include <vector>

#include "engine/pcm/OvAudioFormat.h"
#include "library/metadata/ID3v2FrameReader.h"
#include "library/metadata/OvMetaData.h"
#include "library/metadata/TagSource.h"
#include "library/metadata/TagText.h"
#include "library/metadata/TagBytes.h"

namespace {

using tagbytes::be32;
using tagbytes::le32;


struct FrameHeader {
  int version;  // 1, 2 or 25 (2.5)
  int layer;    // 1..3
  uint32_t bitrate;  // bits per second; 0 for free format
  uint32_t sampleRate;
  bool padding;
  bool mono;
  uint32_t bytes;  // frame length; 0 for free format
  uint32_t samples;
};

std::optional<FrameHeader> parseHeader(const uint8_t* b) {
  if (b[0] != 0xff || (b[1] & 0xe0) != 0xe0) return std::nullopt;
  const int versionBits = (b[1] >> 3) & 3, layerBits = (b[1] >> 1) & 3;
  const int bitrateIndex = b[2] >> 4, rateIndex = (b[2] >> 2) & 3;
  if (versionBits == 1 || layerBits == 0 || bitrateIndex == 15 || rateIndex == 3) return std::nullopt;
  FrameHeader h{};
  h.version = versionBits == 3 ? 1 : versionBits == 2 ? 2 : 25;
  h.layer = 4 - layerBits;
  static constexpr uint16_t kRates[3][3] = {{44100, 48000, 32000}, {22050, 24000, 16000}, {11025, 12000, 8000}};
  h.sampleRate = kRates[h.version == 1 ? 0 : h.version == 2 ? 1 : 2][rateIndex];
  static constexpr uint16_t kBitrates[2][3][15] = {
      {{0, 32, 64, 96, 128, 160, 192, 224, 256, 288, 320, 352, 384, 416, 448},
       {0, 32, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320, 384},
       {0, 32, 40, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320}},
      {{0, 32, 48, 56, 64, 80, 96, 112, 128, 144, 160, 176, 192, 224, 256},
       {0, 8, 16, 24, 32, 40, 48, 56, 64, 80, 96, 112, 128, 144, 160},
       {0, 8, 16, 24, 32, 40, 48, 56, 64, 80, 96, 112, 128, 144, 160}}};
  h.bitrate = uint32_t(kBitrates[h.version == 1 ? 0 : 1][h.layer - 1][bitrateIndex]) * 1000;
  h.padding = b[2] & 2;
  h.mono = (b[3] >> 6) == 3;
  h.samples = h.layer == 1 ? 384 : (h.layer == 3 && h.version != 1) ? 576 : 1152;
  if (h.bitrate) {
    if (h.layer == 1) h.bytes = (12 * h.bitrate / h.sampleRate + (h.padding ? 1 : 0)) * 4;
    else h.bytes = h.samples / 8 * h.bitrate / h.sampleRate + (h.padding ? 1 : 0);
  }
  return h;
}

bool sameStream(const FrameHeader& a, const FrameHeader& b) {
  return a.version == b.version && a.layer == b.layer && a.sampleRate == b.sampleRate;
}

// The first frame at or after `from` whose successor (when the file has one) agrees with it.
std::optional<std::pair<uint64_t, FrameHeader>> firstFrame(TagSource& source, uint64_t from) {
  std::vector<uint8_t> window(size_t(std::min<uint64_t>(MPEGFileReader::kSyncSearchBytes + 4,
                                                        source.size() > from ? source.size() - from : 0)));
  window.resize(source.readAt(from, window.data(), window.size()));
  for (size_t i = 0; i + 4 <= window.size(); ++i) {
    if (window[i] != 0xff) continue;
    const std::optional<FrameHeader> h = parseHeader(&window[i]);
    if (!h) continue;
    if (h->bytes == 0) return std::pair{from + i, *h};  // free format: the decoders tell
    const uint64_t next = from + i + h->bytes;
    uint8_t n[4];
    if (next + 4 > source.size()) {
      if (next <= source.size()) return std::pair{from + i, *h};
      continue;
    }
    if (!source.readExactly(next, n, 4)) continue;
    const std::optional<FrameHeader> following = parseHeader(n);
    if (following && sameStream(*h, *following)) return std::pair{from + i, *h};
  }
  return std::nullopt;
}

// Latin-1 text of a fixed ID3v1 field: up to its first NUL, white space stripped.
std::string v1Field(const uint8_t* p, size_t n) {
  size_t end = 0;
  while (end < n && p[end] != 0) ++end;
  size_t start = 0;
  auto space = [](uint8_t c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; };
  while (start < end && space(p[start])) ++start;
  while (end > start && space(p[end - 1])) --end;
  return TagText::latin1ToUTF8(std::string_view(reinterpret_cast<const char*>(p + start), end - start));
}

// A plain tag's fields, as the key space of the format's generic properties gives them.
struct PlainTag {
  std::string title, artist, album, comment, genre, composer;
  int64_t year = 0, track = 0;
  bool empty() const {
    return title.empty() && artist.empty() && album.empty() && comment.empty() && genre.empty() && year == 0 &&
           track == 0;
  }
  void into(ContainerTags& tags) const {
    if (!title.empty()) tags.title = title;
    if (!artist.empty()) tags.artist = artist;
    if (!album.empty()) tags.album = album;
    if (year != 0) tags.year = std::to_string(year);
    if (!genre.empty()) tags.genre = ContainerTagText::plainGenre(genre);
    if (!composer.empty()) tags.composer = composer;
  }
};

std::optional<PlainTag> readID3v1(const uint8_t* b) {
  if (std::memcmp(b, "TAG", 3) != 0) return std::nullopt;
  PlainTag tag;
  tag.title = v1Field(b + 3, 30);
  tag.artist = v1Field(b + 33, 30);
  tag.album = v1Field(b + 63, 30);
  tag.year = ContainerTagText::leadingInteger(v1Field(b + 93, 4)).value_or(0);
  tag.comment = v1Field(b + 97, b[125] == 0 ? 28 : 30);
  if (b[125] == 0) tag.track = b[126];
  if (b[127] != 255) tag.genre = std::to_string(b[127]);
  return tag;
}

// An APEv2 (or v1) tag whose footer ends at `end`; its size in `bytes`.
std::optional<PlainTag> readAPE(TagSource& source, uint64_t end, uint64_t& bytes) {
  constexpr size_t kMaxAPEBytes = 16 << 20;
  uint8_t f[32];
  if (end < 32 || !source.readExactly(end - 32, f, 32) || std::memcmp(f, "APETAGEX", 8) != 0) return std::nullopt;
  const uint32_t size = le32(f + 12), count = le32(f + 16);
  if (size < 32 || size > end || size > kMaxAPEBytes) return std::nullopt;
  bytes = size + ((le32(f + 20) & 0x80000000u) ? 32 : 0);
  const std::vector<uint8_t> items = source.bytesAt(end - size, size - 32);
  if (items.size() != size - 32) return std::nullopt;
  PlainTag tag;
  size_t at = 0;
  for (uint32_t i = 0; i < count && at + 9 <= items.size(); ++i) {
    const uint32_t valueBytes = le32(&items[at]), itemFlags = le32(&items[at + 4]);
    at += 8;
    size_t keyEnd = at;
    while (keyEnd < items.size() && items[keyEnd] != 0) ++keyEnd;
    if (keyEnd >= items.size() || valueBytes > items.size() - keyEnd - 1) break;
    std::string key(reinterpret_cast<const char*>(&items[at]), keyEnd - at);
    for (char& c : key)
      if (c >= 'a' && c <= 'z') c = char(c - 'a' + 'A');
    const uint8_t* value = &items[keyEnd + 1];
    at = keyEnd + 1 + valueBytes;
    if (((itemFlags >> 1) & 3) != 0) continue;  // binary or locator
    size_t first = 0;
    while (first < valueBytes && value[first] != 0) ++first;  // the first of its values
    const std::string text = TagText::repairedUTF8(std::string_view(reinterpret_cast<const char*>(value), first));
    if (key == "TITLE") tag.title = text;
    else if (key == "ARTIST") tag.artist = text;
    else if (key == "ALBUM") tag.album = text;
    else if (key == "COMMENT") tag.comment = text;
    else if (key == "GENRE") tag.genre = text;
    else if (key == "COMPOSER") tag.composer = text;
    else if (key == "YEAR") tag.year = ContainerTagText::leadingInteger(text).value_or(0);
    else if (key == "TRACK") tag.track = ContainerTagText::leadingInteger(text).value_or(0);
  }
  return tag;
}

// Xing/Info or VBRI record of the first frame: the stream's length in frames at the rate.
uint64_t recordedFrames(TagSource& source, uint64_t offset, const FrameHeader& h, bool& known) {
  uint8_t f[192];
  const size_t got = source.readAt(offset, f, sizeof f);
  known = false;
  const size_t xing = 4 + (h.version == 1 ? (h.mono ? 17 : 32) : (h.mono ? 9 : 17));
  if (xing + 8 <= got && (std::memcmp(f + xing, "Xing", 4) == 0 || std::memcmp(f + xing, "Info", 4) == 0)) {
    const uint32_t flags = be32(f + xing + 4);
    if (!(flags & 1) || xing + 12 > got) return 0;
    const uint32_t count = be32(f + xing + 8);
    if (count == 0) return 0;
    known = true;
    const uint64_t all = uint64_t(count) * h.samples;
    const size_t lame = xing + 8 + 4 + (flags & 2 ? 4 : 0) + (flags & 4 ? 100 : 0) + (flags & 8 ? 4 : 0);
    // The LAME extension (LAME's and FFmpeg's encoders): encoder delay and padding, 12 bits
    // each, 21 bytes in.
    if (lame + 24 <= got && (std::memcmp(f + lame, "LAME", 4) == 0 || std::memcmp(f + lame, "Lavf", 4) == 0 ||
                             std::memcmp(f + lame, "Lavc", 4) == 0)) {
      const uint32_t delay = uint32_t(f[lame + 21]) << 4 | f[lame + 22] >> 4;
      const uint32_t padding = uint32_t(f[lame + 22] & 0x0f) << 8 | f[lame + 23];
      if (all > uint64_t(delay) + padding) return all - delay - padding;
    }
    return all;
  }
  if (36 + 18 <= got && std::memcmp(f + 36, "VBRI", 4) == 0) {
    const uint32_t count = be32(f + 36 + 14);
    if (count == 0) return 0;
    known = true;
    return uint64_t(count) * h.samples;
  }
  return 0;
}

}  // namespace

namespace MPEGFileReader {

bool read(TagSource& source, bool readPicture, ContainerTags& tags) {
  const uint64_t size = source.size();
  const uint64_t id3Bytes = ID3v2FrameReader::tagBytes(source, 0);
  const bool id3 = id3Bytes > 0 && ID3v2FrameReader::read(source, 0, readPicture, tags);

  uint64_t audioEnd = size;
  std::optional<PlainTag> v1, ape;
  if (size >= 128) {
    uint8_t b[128];
    if (source.readExactly(size - 128, b, sizeof b) && (v1 = readID3v1(b))) audioEnd -= 128;
  }
  uint64_t apeBytes = 0;
  ape = readAPE(source, audioEnd, apeBytes);
  if (ape && apeBytes <= audioEnd) audioEnd -= apeBytes;
  if (!id3) {
    if (ape && !ape->empty()) ape->into(tags);
    else if (v1 && !v1->empty()) v1->into(tags);
  }

  const auto first = firstFrame(source, std::min(id3Bytes, size));
  if (!first) return false;
  const auto& [offset, h] = *first;
  if (h.layer != 3 || h.bitrate == 0 || offset >= audioEnd) return true;
  bool known = false;
  uint64_t frames = recordedFrames(source, offset, h, known);
  if (!known) frames = (audioEnd - offset) * 8 * h.sampleRate / h.bitrate;
  if (frames == 0) return true;
  tags.stream = ContainerStream{OvAudioFormatTypeMP3, h.sampleRate, 0, h.mono ? 1 : 2, frames * 1000 / h.sampleRate};
  return true;
}

}  // namespace MPEGFileReader
