/*
 * Recognises a WAVE or AIFF form by its first twelve bytes, then walks the chunks to gather format
 * fields and the offsets of tags. Tags are parsed only after the walk, so the choice between ID3v2
 * and LIST INFO does not depend on their order in the file. Both formats pass their numbers to
 * pcmStream, which describes a stream only when none of them is zero.
 */
#include "library/metadata/PCMFileReader.h"

#include <cmath>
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

uint16_t le16(const uint8_t* b) { return uint16_t(b[0] | b[1] << 8); }
uint16_t be16(const uint8_t* b) { return uint16_t(b[0] << 8 | b[1]); }

// Chunk ids are four printable ASCII characters; anything else means the walk has lost the chunk
// structure.
bool validChunkId(const uint8_t* id) {
  for (int i = 0; i < 4; ++i)
    if (id[i] < 0x20 || id[i] > 0x7e) return false;
  return true;
}

// Walks the chunks from offset 12; `visit(id, body offset, declared size)` returns false to
// stop. A chunk that runs past the file is still visited (a cut data chunk keeps its declared
// size) and ends the walk.
template <class Visit>
void walkChunks(TagSource& source, bool bigEndian, Visit visit) {
  const uint64_t size = source.size();
  // Skips the form's id, size and type. The declared form size is not consulted: the source's own
  // size bounds the walk.
  uint64_t at = 12;
  // The count bounds the work on a file made of thousands of empty chunks.
  for (int count = 0; count < 4096 && at + 8 <= size; ++count) {
    uint8_t h[8];
    if (!source.readExactly(at, h, 8) || !validChunkId(h)) return;
    const uint32_t bytes = bigEndian ? be32(h + 4) : le32(h + 4);
    if (!visit(h, at + 8, bytes)) return;
    // Bodies are padded to an even length: a 5-byte chunk at 12 puts the next header at 12 + 8 + 5
    // + 1 = 26. The 64-bit sum keeps a size near 4 GiB from wrapping.
    at += 8 + uint64_t(bytes) + (bytes & 1);
  }
}

// The fields of a plain tag (RIFF INFO) that the generic key space gives.
void readInfo(TagSource& source, uint64_t at, uint32_t bytes, ContainerTags& tags) {
  constexpr uint32_t kMaxInfoBytes = 1 << 20;
  if (bytes < 4 || bytes > kMaxInfoBytes) return;
  const std::vector<uint8_t> data = source.bytesAt(at, bytes);
  if (data.size() != bytes || std::memcmp(data.data(), "INFO", 4) != 0) return;
  std::string title, artist, album, comment, genre, date, track;
  for (size_t p = 4; p + 8 <= data.size();) {
    const uint8_t* id = &data[p];
    const uint32_t size = le32(&data[p + 4]);
    // The loop condition guarantees p + 8 <= data.size(), so the subtraction cannot wrap. An item
    // that claims more than is left ends the loop, and the items before it still count.
    if (!validChunkId(id) || size > data.size() - p - 8) break;
    // The text ends at its first NUL or at the declared size, whichever comes first.
    size_t n = 0;
    while (n < size && data[p + 8 + n] != 0) ++n;
    std::string text = TagText::repairedUTF8(std::string_view(reinterpret_cast<const char*>(&data[p + 8]), n));
    const std::string_view key(reinterpret_cast<const char*>(id), 4);
    if (key == "INAM") title = std::move(text);
    else if (key == "IART") artist = std::move(text);
    else if (key == "IPRD") album = std::move(text);
    else if (key == "ICMT") comment = std::move(text);
    else if (key == "IGNR") genre = std::move(text);
    else if (key == "ICRD") date = std::move(text);
    else if (key == "IPRT") track = std::move(text);
    p += 8 + ((size_t(size) + 1) & ~size_t(1));
  }
  const int64_t year = ContainerTagText::leadingInteger(date).value_or(0);
  // Only values that were found are stored, so a field missing from the list leaves what tags
  // already held.
  if (!title.empty()) tags.title = title;
  if (!artist.empty()) tags.artist = artist;
  if (!album.empty()) tags.album = album;
  if (year != 0) tags.year = std::to_string(year);
  if (!genre.empty()) tags.genre = ContainerTagText::plainGenre(genre);
}

// An 80-bit IEEE extended number (AIFF's sampling rate), truncated to an integer.
uint32_t extendedToUInt(const uint8_t* b) {
  // The exponent is biased by 16383 and the mantissa carries its integer bit at bit 63. For 44100
  // the first bytes are 40 0E AC 44: the exponent is 0x400E - 16383 = 15, and shifting the
  // mantissa right by 63 - 15 = 48 leaves 0xAC44 = 44100.
  const int exponent = (int(b[0] & 0x7f) << 8 | b[1]) - 16383;
  uint64_t mantissa = 0;
  for (int i = 0; i < 8; ++i) mantissa = mantissa << 8 | b[2 + i];
  // Negative numbers, those below 1 and those too large for 32 bits give 0, which pcmStream takes
  // as no stream.
  if ((b[0] & 0x80) || exponent < 0 || exponent > 31) return 0;
  return uint32_t(mantissa >> (63 - exponent));
}

// The last field is the duration in milliseconds: 441000 frames at 44100 Hz give 10000.
std::optional<ContainerStream> pcmStream(uint32_t rate, uint32_t channels, uint32_t bits, uint64_t frames) {
  if (rate == 0 || channels == 0 || bits == 0 || frames == 0) return std::nullopt;
  return ContainerStream{OvAudioFormatTypeWAV, rate, int32_t(bits), int32_t(channels), frames * 1000 / rate};
}

bool readWave(TagSource& source, bool readPicture, ContainerTags& tags) {
  uint16_t format = 0, channels = 0, bits = 0;
  uint32_t rate = 0;
  bool haveFormat = false;
  std::optional<uint64_t> dataBytes;
  uint64_t id3At = 0, infoAt = 0;
  uint32_t infoBytes = 0;
  walkChunks(source, false, [&](const uint8_t* id, uint64_t at, uint32_t bytes) {
    if (std::memcmp(id, "fmt ", 4) == 0 && bytes >= 16) {
      uint8_t f[26];
      // The common fields fill 16 bytes; an extensible header adds its extension size at 16 and
      // its sub-format at 24.
      const size_t got = source.readAt(at, f, std::min<size_t>(bytes, sizeof f));
      if (got < 16) return false;
      haveFormat = true;
      format = le16(f);
      channels = le16(f + 2);
      rate = le32(f + 4);
      bits = le16(f + 14);
      // 0xfffe marks an extensible header, whose real format code is the first two bytes of the
      // sub-format, such as 1 for integer PCM.
      if (format == 0xfffe && got >= 26 && le16(f + 16) >= 10) format = le16(f + 24);
    } else if (std::memcmp(id, "data", 4) == 0) {
      if (!dataBytes) dataBytes = bytes;
    } else if ((std::memcmp(id, "id3 ", 4) == 0 || std::memcmp(id, "ID3 ", 4) == 0) && !id3At) {
      id3At = at;
    } else if (std::memcmp(id, "LIST", 4) == 0 && !infoAt) {
      uint8_t type[4];
      if (bytes >= 4 && source.readExactly(at, type, 4) && std::memcmp(type, "INFO", 4) == 0) {
        infoAt = at;
        infoBytes = bytes;
      }
    }
    return at + bytes <= source.size();
  });
  // INFO is read only when there is no ID3v2 chunk or reading it returned false.
  if (!(id3At && ID3v2FrameReader::read(source, id3At, readPicture, tags)) && infoAt)
    readInfo(source, infoAt, infoBytes, tags);
  // 0 and all ones stand for a length not known when the header was written.
  if (haveFormat && (format == 1 || format == 3) && dataBytes && *dataBytes != 0 && *dataBytes != 0xffffffffu &&
      channels > 0 && bits > 0) {
    // A sample takes whole bytes: two channels of 20 bits make 2 * 3 = 6 bytes a frame. The
    // division below drops an incomplete last frame.
    const uint64_t frameBytes = uint64_t(channels) * ((bits + 7u) / 8u);
    tags.stream = pcmStream(rate, channels, bits, *dataBytes / frameBytes);
  }
  return true;
}

bool readAiff(TagSource& source, bool aifc, bool readPicture, ContainerTags& tags) {
  uint8_t comm[22];
  bool haveComm = false;
  size_t commBytes = 0;
  uint64_t id3At = 0;
  walkChunks(source, true, [&](const uint8_t* id, uint64_t at, uint32_t bytes) {
    if (std::memcmp(id, "COMM", 4) == 0 && bytes >= 18 && !haveComm) {
      commBytes = source.readAt(at, comm, std::min<size_t>(bytes, sizeof comm));
      haveComm = commBytes >= 18;
    } else if ((std::memcmp(id, "ID3 ", 4) == 0 || std::memcmp(id, "id3 ", 4) == 0) && !id3At) {
      id3At = at;
    }
    return at + bytes <= source.size();
  });
  if (id3At) ID3v2FrameReader::read(source, id3At, readPicture, tags);
  if (!haveComm) return true;
  if (aifc) {
    // AIFF-C names its compression at offset 18. Without that field, or with a type other than
    // these two, the stream stays unset but the result is still true, since the tags stand.
    if (commBytes < 22) return true;
    if (std::memcmp(comm + 18, "NONE", 4) != 0 && std::memcmp(comm + 18, "sowt", 4) != 0) return true;
  }
  // COMM holds the channels at 0, the frame count at 2, the bits per sample at 6 and the extended
  // rate at 8.
  tags.stream = pcmStream(extendedToUInt(comm + 8), be16(comm), be16(comm + 6), be32(comm + 2));
  return true;
}

}  // namespace

namespace PCMFileReader {

bool read(TagSource& source, bool readPicture, ContainerTags& tags) {
  uint8_t h[12];
  // A file shorter than twelve bytes is refused like an unknown form; tags is untouched in both
  // cases.
  if (!source.readExactly(0, h, sizeof h)) return false;
  if (std::memcmp(h, "RIFF", 4) == 0 && std::memcmp(h + 8, "WAVE", 4) == 0) return readWave(source, readPicture, tags);
  if (std::memcmp(h, "FORM", 4) == 0 && std::memcmp(h + 8, "AIFF", 4) == 0) return readAiff(source, false, readPicture, tags);
  if (std::memcmp(h, "FORM", 4) == 0 && std::memcmp(h + 8, "AIFC", 4) == 0) return readAiff(source, true, readPicture, tags);
  return false;
}

}  // namespace PCMFileReader
