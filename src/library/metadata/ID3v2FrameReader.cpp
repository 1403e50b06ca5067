/*
 * Reads an ID3v2 tag of version 2.2, 2.3 or 2.4 from a byte source into ContainerTags. tagBytes
 * checks the header, and read then settles where the frames lie, undoing whole-tag
 * unsynchronisation and stepping over an extended header. walkFrames goes from frame to frame and
 * hands the known kinds to takeFrame, which gets the plain content from frameContent and decodes
 * it by kind. The results gather in a fresh record that replaces the caller's only once a frame
 * was found.
 */
#include "library/metadata/ID3v2FrameReader.h"

#include <zlib.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "library/metadata/OvMetaData.h"
#include "library/metadata/TagSource.h"
#include "library/metadata/TagText.h"
#include "library/metadata/TagBytes.h"

namespace {

using tagbytes::be32;
using tagbytes::synchsafe;

using Bytes = std::vector<uint8_t>;

// Version 2.4 sizes are synchsafe; some taggers wrote them plain, which shows as a high bit.
uint32_t frameSize24(const uint8_t* b) {
  // 00 00 02 01 is synchsafe, 2 * 128 + 1 = 257; 00 00 01 80 has a high bit and is read plain, as
  // 384.
  return (b[0] | b[1] | b[2] | b[3]) & 0x80 ? be32(b) : synchsafe(b);
}

// Works in place: the write position never passes the read position. Only the one zero after an FF
// goes, so FF 00 00 becomes FF 00.
void undoUnsynchronisation(Bytes& data) {
  size_t out = 0;
  for (size_t in = 0; in < data.size(); ++in) {
    data[out++] = data[in];
    if (data[in] == 0xff && in + 1 < data.size() && data[in + 1] == 0x00) ++in;
  }
  data.resize(out);
}

// The values index Parse::seen, so a new kind needs that array to grow with it.
enum class Kind { None, Title, Artist, AlbumArtist, Album, Year, Date, Track, Genre, Composer, Compilation, Lyrics, Picture };

Kind kindOf(std::string_view id) {
  struct Entry {
    const char* id;
    Kind kind;
  };
  // Four-letter ids belong to versions 2.3 and 2.4, three-letter ones to 2.2.
  static constexpr Entry kFrames[] = {
      {"TIT2", Kind::Title},   {"TPE1", Kind::Artist},   {"TPE2", Kind::AlbumArtist}, {"TALB", Kind::Album},
      {"TYER", Kind::Year},    {"TDRC", Kind::Date},     {"TRCK", Kind::Track},
      {"TCON", Kind::Genre},   {"TCOM", Kind::Composer}, {"TCMP", Kind::Compilation}, {"USLT", Kind::Lyrics},
      {"APIC", Kind::Picture}, {"TT2", Kind::Title},     {"TP1", Kind::Artist},       {"TP2", Kind::AlbumArtist},
      {"TAL", Kind::Album},    {"TYE", Kind::Year},      {"TRK", Kind::Track},        {"TCO", Kind::Genre},
      {"TCM", Kind::Composer}, {"TCP", Kind::Compilation}, {"ULT", Kind::Lyrics},     {"PIC", Kind::Picture},
  };
  for (const Entry& e : kFrames)
    if (id == e.id) return e.kind;
  return Kind::None;
}

// Text of one encoded piece (no terminator inside).
std::string decodeText(uint8_t encoding, const uint8_t* p, size_t n) {
  switch (encoding) {
    case 1: {
      // Byte-order mark first; without one, big-endian.
      if (n >= 2 && p[0] == 0xff && p[1] == 0xfe) return TagText::utf16ToUTF8(p + 2, n - 2, false);
      if (n >= 2 && p[0] == 0xfe && p[1] == 0xff) return TagText::utf16ToUTF8(p + 2, n - 2, true);
      return TagText::utf16ToUTF8(p, n, true);
    }
    case 2: return TagText::utf16ToUTF8(p, n, true);
    case 3: return TagText::repairedUTF8(std::string_view(reinterpret_cast<const char*>(p), n));
    // Encoding 0 and any unknown value are read as Latin-1, so a wrong encoding byte still gives
    // text.
    default: return TagText::latin1ToUTF8(std::string_view(reinterpret_cast<const char*>(p), n));
  }
}

bool wide(uint8_t encoding) { return encoding == 1 || encoding == 2; }

// The end of the piece starting at `from` (the terminator's position, or `n`).
size_t pieceEnd(uint8_t encoding, const uint8_t* p, size_t n, size_t from) {
  // Steps by whole units from the start of the piece: in 01 00 00 41 the two zeros belong to
  // different characters and end nothing.
  if (wide(encoding)) {
    for (size_t i = from; i + 1 < n; i += 2)
      if (p[i] == 0 && p[i + 1] == 0) return i;
    return n;
  }
  // `from` must not exceed `n`, or the length would wrap; the callers check this first.
  const void* zero = std::memchr(p + from, 0, n - from);
  return zero ? size_t(static_cast<const uint8_t*>(zero) - p) : n;
}
size_t terminatorBytes(uint8_t encoding) { return wide(encoding) ? 2 : 1; }

// A text frame's first non-empty value; empty when it has none.
std::string firstText(const uint8_t* p, size_t n) {
  if (n < 1) return {};
  const uint8_t encoding = p[0];
  // Empty values are stepped over: 00 00 41 is Latin-1, an empty value, then "A".
  for (size_t at = 1; at < n;) {
    const size_t end = pieceEnd(encoding, p, n, at);
    if (end > at) return decodeText(encoding, p + at, end - at);
    at = end + terminatorBytes(encoding);
  }
  return {};
}

// USLT/ULT: encoding, language, a description, then the text.
std::string lyricsText(const uint8_t* p, size_t n) {
  if (n < 4) return {};
  const uint8_t encoding = p[0];
  const size_t descriptionEnd = pieceEnd(encoding, p, n, 4);
  // Without a terminator after the description there is no telling where the lyrics start.
  if (descriptionEnd >= n) return {};
  const size_t at = descriptionEnd + terminatorBytes(encoding);
  if (at > n) return {};
  // Trailing terminators are not text.
  const size_t end = pieceEnd(encoding, p, n, at);
  return decodeText(encoding, p + at, end - at);
}

// APIC (MIME type) or version 2.2's PIC (three-letter format): the picture's bytes.
bool pictureBytes(const uint8_t* p, size_t n, bool v22, Bytes& picture) {
  if (n < 5) return false;
  const uint8_t encoding = p[0];
  size_t at;
  if (v22) {
    // The encoding byte and three format letters come first, so the picture type is at 4.
    at = 4;
  } else {
    // The MIME type is Latin-1 whatever the frame's encoding byte says, hence the fixed 0; only
    // the description follows that byte.
    const size_t mimeEnd = pieceEnd(0, p, n, 1);
    if (mimeEnd >= n) return false;
    at = mimeEnd + 1;
  }
  if (at >= n) return false;
  ++at;  // picture type
  const size_t descriptionEnd = pieceEnd(encoding, p, n, at);
  if (descriptionEnd >= n) return false;
  at = descriptionEnd + terminatorBytes(encoding);
  if (at > n) return false;
  picture.assign(p + at, p + n);
  return true;
}

// Inflates at most `limit` bytes; false for a damaged stream or one that would give more.
bool inflateBounded(const uint8_t* p, size_t n, size_t limit, Bytes& out) {
  z_stream z{};
  if (inflateInit(&z) != Z_OK) return false;
  // Starts at four times the input, at least 4096 bytes, and doubles when full, never past the
  // limit.
  out.resize(std::min<size_t>(limit, std::max<size_t>(n * 4, 4096)));
  z.next_in = const_cast<uint8_t*>(p);
  z.avail_in = uInt(n);
  size_t produced = 0;
  int status = Z_OK;
  while (status == Z_OK) {
    if (produced == out.size()) {
      // Leaves with the status still Z_OK, so the result is false and a cut-off output is not
      // taken for a whole one.
      if (out.size() >= limit) break;
      out.resize(std::min(limit, out.size() * 2));
    }
    z.next_out = out.data() + produced;
    z.avail_out = uInt(out.size() - produced);
    status = inflate(&z, Z_NO_FLUSH);
    produced = out.size() - z.avail_out;
    if (status == Z_BUF_ERROR && z.avail_in == 0) break;  // input ran out before the end
  }
  inflateEnd(&z);
  out.resize(produced);
  return status == Z_STREAM_END;
}

// The state of one walk, shared by walkFrames and takeFrame. It holds references, so the source
// and the tags must outlive it.
struct Parse {
  Parse(TagSource& s, uint8_t v, bool picture, ContainerTags& t) : source(s), version(v), readPicture(picture), tags(t) {}
  TagSource& source;
  uint8_t version;
  bool readPicture;
  ContainerTags& tags;
  bool anyFrame = false;
  // First frames of each kind.
  std::array<bool, 13> seen{};
  // Kept apart until the walk ends, so that the choice between them does not depend on frame
  // order.
  std::optional<std::string> year;
  std::optional<std::string> tdrc;
};

// Reads the frame content at [at, at + size) with the format flags; false when it holds
// nothing readable (encrypted, damaged, or compressed past the bound).
bool frameContent(Parse& parse, uint64_t at, uint32_t size, uint8_t formatFlags, Bytes& data) {
  bool compressed = false, encrypted = false, unsynchronised = false;
  uint32_t skip = 0;
  if (parse.version == 3) {
    compressed = formatFlags & 0x80;
    encrypted = formatFlags & 0x40;
    // Each flag puts its own bytes before the data: flags 0xA0, compressed and grouped, skip 4 + 1
    // = 5.
    skip = (compressed ? 4 : 0) + (encrypted ? 1 : 0) + (formatFlags & 0x20 ? 1 : 0);
  } else if (parse.version == 4) {
    compressed = formatFlags & 0x08;
    encrypted = formatFlags & 0x04;
    unsynchronised = formatFlags & 0x02;
    skip = (formatFlags & 0x40 ? 1 : 0) + (encrypted ? 1 : 0) + (formatFlags & 0x01 ? 4 : 0);
  }
  // The size test also keeps the subtraction below from wrapping.
  if (encrypted || skip > size) return false;
  data = parse.source.bytesAt(at + skip, size - skip);
  if (data.size() != size - skip) return false;
  // Must come before inflating, since stuffed zeros would damage the zlib stream. Versions 2.2 and
  // 2.3 had this done for the whole tag in read.
  if (unsynchronised) undoUnsynchronisation(data);
  if (compressed) {
    Bytes inflated;
    if (!inflateBounded(data.data(), data.size(), ID3v2FrameReader::kMaxInflatedBytes, inflated)) return false;
    data = std::move(inflated);
  }
  return true;
}

void takeFrame(Parse& parse, Kind kind, uint64_t at, uint32_t size, uint8_t formatFlags) {
  ContainerTags& tags = parse.tags;
  const size_t slot = size_t(kind);
  const bool first = !parse.seen[slot];
  // Marked before the content is read: the first frame of a kind counts even when it is
  // unreadable, and later ones are ignored.
  parse.seen[slot] = true;
  if (!first) return;
  if (kind == Kind::Picture) {
    // Set before the bytes are read, so it stays true when the picture turns out to be unreadable.
    tags.hasCoverArt = true;
    if (!parse.readPicture) return;  // never read, let alone inflated
    Bytes data;
    if (frameContent(parse, at, size, formatFlags, data))
      pictureBytes(data.data(), data.size(), parse.version == 2, tags.coverArt);
    return;
  }
  Bytes data;
  const bool readable = frameContent(parse, at, size, formatFlags, data);
  if (kind == Kind::Lyrics) {
    if (readable) tags.lyrics = lyricsText(data.data(), data.size());
    return;
  }
  // An unreadable text frame counts as empty text, whereas unreadable lyrics stay absent.
  const std::string text = readable ? firstText(data.data(), data.size()) : std::string();
  switch (kind) {
    case Kind::Title: tags.title = text; break;
    case Kind::Artist: tags.artist = text; break;
    case Kind::AlbumArtist: tags.albumArtist = text; break;
    case Kind::Album: tags.album = text; break;
    case Kind::Track: tags.trackNumber = OvMetaData::convertTrackNumber(text); break;
    case Kind::Genre: tags.genre = ContainerTagText::id3Genre(text); break;
    case Kind::Composer: tags.composer = text; break;
    case Kind::Compilation: tags.compilation = text; break;
    case Kind::Year: parse.year = text; break;
    case Kind::Date: parse.tdrc = text; break;
    default: break;
  }
}

bool validId(const uint8_t* id, size_t n) {
  for (size_t i = 0; i < n; ++i)
    if (!((id[i] >= 'A' && id[i] <= 'Z') || (id[i] >= '0' && id[i] <= '9'))) return false;
  return true;
}

// Walks the frames in [start, end) of the source.
void walkFrames(Parse& parse, uint64_t start, uint64_t end) {
  const bool v22 = parse.version == 2;
  const uint32_t headerBytes = v22 ? 6 : 10;
  uint64_t at = start;
  while (at + headerBytes <= end) {
    uint8_t h[10];
    if (!parse.source.readExactly(at, h, headerBytes)) return;
    if (h[0] == 0) return;  // padding
    const size_t idBytes = v22 ? 3 : 4;
    // An id with other characters means the walk is no longer at a frame; it ends and keeps what
    // it has.
    if (!validId(h, idBytes)) return;
    uint32_t size;
    if (v22) size = uint32_t(h[3]) << 16 | uint32_t(h[4]) << 8 | h[5];
    else size = parse.version == 4 ? frameSize24(h + 4) : be32(h + 4);
    // Compared by subtraction, which the loop condition keeps from going below zero; adding the
    // size to the position is then within `end`.
    if (size == 0 || size > end - at - headerBytes) return;
    // Frames of unknown kinds count too, so a tag holding only those is still accepted.
    parse.anyFrame = true;
    const std::string_view id(reinterpret_cast<const char*>(h), idBytes);
    if (const Kind kind = kindOf(id); kind != Kind::None) {
      // A 2.2 header has no flags and fills just six bytes of `h`, so h[9] must not be read for
      // it.
      takeFrame(parse, kind, at + headerBytes, size, v22 ? 0 : h[9]);
    }
    at += headerBytes + size;
  }
}

}  // namespace

namespace ID3v2FrameReader {

uint64_t tagBytes(TagSource& source, uint64_t offset) {
  uint8_t h[10];
  if (!source.readExactly(offset, h, sizeof h) || std::memcmp(h, "ID3", 3) != 0) return 0;
  if (h[3] == 0xff || h[4] == 0xff || ((h[6] | h[7] | h[8] | h[9]) & 0x80)) return 0;
  // A 2.4 footer adds ten bytes: a size field of 257 gives 267, or 277 with a footer.
  return 10 + uint64_t(synchsafe(h + 6)) + (h[3] == 4 && (h[5] & 0x10) ? 10 : 0);
}

bool read(TagSource& source, uint64_t offset, bool readPicture, ContainerTags& tags) {
  uint8_t h[10];
  if (!tagBytes(source, offset) || !source.readExactly(offset, h, sizeof h)) return false;
  const uint8_t version = h[3];
  if (version < 2 || version > 4) return false;
  const uint8_t flags = h[5];
  if (version == 2 && (flags & 0x40)) return false;  // 2.2's compression was never defined
  uint64_t bodyStart = offset + 10;
  uint64_t bodyEnd = bodyStart + synchsafe(h + 6);
  // In a file cut short, the frames that are still whole can be read.
  if (bodyEnd > source.size()) bodyEnd = source.size();

  Bytes undone;
  std::optional<MemoryTagSource> memory;
  TagSource* frames = &source;
  // Done before anything in the body is measured, because the sizes count the bytes without the
  // stuffed zeros. Version 2.4 marks this per frame, see frameContent.
  if (version < 4 && (flags & 0x80)) {
    if (bodyEnd - bodyStart > kMaxUnsynchronisedTagBytes) return false;
    undone = source.bytesAt(bodyStart, size_t(bodyEnd - bodyStart));
    undoUnsynchronisation(undone);
    memory.emplace(undone.data(), undone.size());
    frames = &*memory;
    // Offsets now count from the start of the unstuffed copy, not of the file.
    bodyStart = 0;
    bodyEnd = undone.size();
  }
  if (version >= 3 && (flags & 0x40)) {
    uint8_t e[4];
    if (!frames->readExactly(bodyStart, e, 4)) return false;
    // Version 2.3 leaves the size field itself out of the count, 2.4 includes it: a stored 6 and a
    // stored 10 both skip 10 bytes.
    const uint64_t extended = version == 3 ? uint64_t(be32(e)) + 4 : synchsafe(e);
    if (extended > bodyEnd - bodyStart) return false;
    bodyStart += extended;
  }

  // Filled apart from `tags`, so a tag without frames leaves the caller's record as it was.
  ContainerTags found;
  Parse parse(*frames, version, readPicture, found);
  walkFrames(parse, bodyStart, bodyEnd);
  if (!parse.anyFrame) return false;
  // TYER or TYE wins over TDRC, even when its text is empty.
  if (parse.year) {
    found.year = parse.year;
  } else if (parse.tdrc) {
    found.year = parse.tdrc;
  }
  // The assignment below replaces the whole record, so stream properties found earlier are carried
  // over first.
  found.stream = std::move(tags.stream);
  tags = std::move(found);
  return true;
}

}  // namespace ID3v2FrameReader
