/*
 * Walks the atom tree of an MP4 file and fills a ContainerTags with the texts and picture of the
 * movie's item list and the format and length of its first sound track. read() finds the moov atom
 * and goes over its children in one pass: mvhd gives the movie's time scale, a trak goes through
 * readTrack to readSampleEntry and readEsds, and udta is remembered for readItems. The length is
 * worked out last, because it draws on the movie scale, the track's edits and the gapless length
 * found among the tags. Helpers signal missing or damaged data by leaving their results unset.
 */
#include "library/metadata/MP4FileReader.h"

#include <cstdio>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "engine/pcm/OvAudioFormat.h"
#include "library/metadata/OvMetaData.h"
#include "library/metadata/TagSource.h"
#include "library/metadata/TagText.h"
#include "library/metadata/TagBytes.h"

namespace {

using tagbytes::be32;

using Bytes = std::vector<uint8_t>;

uint16_t be16(const uint8_t* b) { return uint16_t(b[0] << 8 | b[1]); }
// The upper half is widened before the shift, since shifting a 32-bit value by 32 is undefined.
uint64_t be64(const uint8_t* b) { return uint64_t(be32(b)) << 32 | be32(b + 4); }

// Offsets are absolute positions in the source and size includes the header. bodyBytes() would
// wrap if size were below header, a case atomAt refuses. A default atom has size 0, which read()
// takes to mean that none was found.
struct Atom {
  uint64_t offset = 0, size = 0;
  uint32_t header = 8;
  char type[4]{};
  uint64_t body() const { return offset + header; }
  uint64_t end() const { return offset + size; }
  uint64_t bodyBytes() const { return size - header; }
  bool is(const char* t) const { return std::memcmp(type, t, 4) == 0; }
};

// The atom at `at`, which must end by `limit`.
bool atomAt(TagSource& source, uint64_t at, uint64_t limit, Atom& atom) {
  uint8_t h[16];
  if (at + 8 > limit || !source.readExactly(at, h, 8)) return false;
  atom.offset = at;
  std::memcpy(atom.type, h + 4, 4);
  uint64_t size = be32(h);
  atom.header = 8;
  // A size of 1 means the real size follows the type as 64 bits, so the body starts at byte 16
  // instead of 8.
  if (size == 1) {
    if (at + 16 > limit || !source.readExactly(at + 8, h + 8, 8)) return false;
    size = be64(h + 8);
    atom.header = 16;
  } else if (size == 0) {
    size = limit - at;  // to the end
  }
  // A size below the header would let children() stand still or step back. Comparing with limit -
  // at avoids the overflow that at + size could have with a huge 64-bit size.
  if (size < atom.header || size > limit - at) return false;
  atom.size = size;
  return true;
}

// Calls `visit` for each child in [start, end) until it returns false; malformed sizes end it.
void children(TagSource& source, uint64_t start, uint64_t end, const std::function<bool(const Atom&)>& visit) {
  Atom atom;
  // The same Atom is refilled for every child, so a visitor must copy what it wants to keep.
  for (uint64_t at = start; at < end && atomAt(source, at, end, atom); at = atom.end())
    if (!visit(atom)) return;
}

// Finds the first direct child of this type and leaves `found` untouched when there is none.
// `skip` steps over fields between the parent's header and its first child.
bool child(TagSource& source, const Atom& parent, const char* type, Atom& found, uint64_t skip = 0) {
  bool got = false;
  children(source, parent.body() + skip, parent.end(), [&](const Atom& a) {
    if (!a.is(type)) return true;
    found = a;
    got = true;
    return false;
  });
  return got;
}

// The result can be shorter than a caller needs, so its size has to be checked before fixed
// offsets are indexed.
Bytes bodyOf(TagSource& source, const Atom& atom, size_t limit) {
  return source.bytesAt(atom.body(), size_t(std::min<uint64_t>(atom.bodyBytes(), limit)));
}

// `known` is set once the format is recognised with a usable rate; without it read() reports no
// stream. The media and edit durations count in different time scales and must not be mixed.
struct Track {
  bool sound = false;
  uint32_t mediaScale = 0;
  uint64_t mediaDuration = 0;
  bool edited = false;
  uint64_t editDuration = 0;  // in the movie's time scale
  ContainerStream stream;
  bool known = false;
};

// MPEG-4 descriptor length: up to four 7-bit groups.
bool descriptor(const Bytes& b, size_t& at, uint8_t& tag, size_t& length) {
  if (at >= b.size()) return false;
  tag = b[at++];
  length = 0;
  for (int i = 0; i < 4; ++i) {
    if (at >= b.size()) return false;
    const uint8_t c = b[at++];
    // The high bit says another group follows: the bytes 0x81 0x02 give 1 << 7 | 2 = 130.
    length = length << 7 | (c & 0x7f);
    if (!(c & 0x80)) break;
  }
  // `at` now stands on the first content byte, so a further call goes into this descriptor rather
  // than past it.
  return length <= b.size() - at;
}

struct BitReader {
  const uint8_t* p;
  size_t bits, at = 0;
  uint32_t take(int n) {
    uint32_t v = 0;
    // Bits come highest first, and those past the end read as zero instead of touching memory.
    for (int i = 0; i < n; ++i, ++at) v = v << 1 | (at < bits ? (p[at / 8] >> (7 - at % 8)) & 1 : 0);
    return v;
  }
};

constexpr uint32_t kAACRates[13] = {96000, 88200, 64000, 48000, 44100, 32000, 24000,
                                    22050, 16000, 12000, 11025, 8000,  7350};

// The esds atom's decoder configuration: the format, and for AAC its rate and channels.
void readEsds(const Bytes& esds, uint32_t entryChannels, ContainerStream& stream, bool& known) {
  size_t at = 4;  // version and flags
  uint8_t tag;
  size_t length;
  if (!descriptor(esds, at, tag, length) || tag != 3 || length < 3) return;
  // The flags, after a two-byte id, announce optional fields that lie in the order tested here.
  // Skipping past the end is harmless to the next step, as descriptor() refuses such a position.
  const uint8_t flags = esds[at + 2];
  at += 3;
  if (flags & 0x80) at += 2;
  if (flags & 0x40) {
    if (at >= esds.size()) return;
    at += 1 + esds[at];
  }
  if (flags & 0x20) at += 2;
  if (!descriptor(esds, at, tag, length) || tag != 4 || length < 13) return;
  const uint8_t object = esds[at];
  // Taken before the 13 fixed bytes are skipped, so that a configuration without a nested
  // descriptor is noticed instead of reading its neighbour as one.
  const size_t configEnd = at + length;
  at += 13;
  // MP3 needs no further configuration: the rate and channels set from the sample entry stay in
  // force.
  if (object == 0x69 || object == 0x6b) {
    stream.audioFormat = OvAudioFormatTypeMP3;
    known = stream.samplingRate > 0;
    return;
  }
  if (object != 0x40 && object != 0x66 && object != 0x67 && object != 0x68) return;
  if (at >= configEnd || !descriptor(esds, at, tag, length) || tag != 5 || length < 2) return;
  BitReader bits{&esds[at], length * 8};
  auto objectType = [&] {
    // Type 31 is an escape: six more bits holding 2 give type 34.
    uint32_t type = bits.take(5);
    return type == 31 ? 32 + bits.take(6) : type;
  };
  auto rate = [&] {
    // Index 15 is followed by the rate itself in 24 bits; 13 and 14 name no rate and give 0.
    const uint32_t index = bits.take(4);
    return index == 15 ? bits.take(24) : index < 13 ? kAACRates[index] : 0;
  };
  const uint32_t type = objectType();
  uint32_t sampleRate = rate();
  const uint32_t configuration = bits.take(4);
  // Configurations 1 to 6 equal the channel count and 7 means eight; for the others the sample
  // entry's count is used.
  int32_t channels = configuration >= 1 && configuration <= 6 ? int32_t(configuration)
                     : configuration == 7                     ? 8
                                                              : int32_t(entryChannels);
  if (type == 5 || type == 29) {
    // Explicit SBR (and PS): the decoder gives the extension's rate, PS in stereo.
    const uint32_t extended = rate();
    // A base rate of 24000 (index 6) with extension index 3 gives 48000. An extension without a
    // valid rate keeps the base rate.
    if (extended) sampleRate = extended;
    if (type == 29) channels = 2;
  }
  if (sampleRate == 0 || channels <= 0) return;
  stream.audioFormat = OvAudioFormatTypeAAC;
  stream.samplingRate = sampleRate;
  stream.bitCount = 0;
  stream.channels = channels;
  known = true;
}

// A depth other than these four is reported as 0.
uint32_t alacFlagsBits(uint32_t bits) { return bits == 16 || bits == 20 || bits == 24 || bits == 32 ? bits : 0; }

void readSampleEntry(TagSource& source, const Atom& stsd, Track& track) {
  const Bytes head = source.bytesAt(stsd.body(), 8);
  // Only the first sample entry is read, so an empty table ends here.
  if (head.size() < 8 || be32(&head[4]) == 0) return;
  Atom entry;
  if (!atomAt(source, stsd.body() + 8, stsd.end(), entry) || entry.bodyBytes() < 28) return;
  const Bytes e = source.bytesAt(entry.body(), 28);
  if (e.size() < 28) return;
  const uint16_t version = be16(&e[8]);
  const uint32_t channels = be16(&e[16]);
  // The rate is 16.16 fixed point: 0xAC440000 gives 44100. It cannot express rates above 65535,
  // one reason to prefer the codec's own configuration.
  const uint32_t rate = be32(&e[24]) >> 16;
  // QuickTime's version 1 and 2 sound entries have more fixed fields before the child atoms.
  const uint64_t extra = version == 1 ? 16 : version == 2 ? 36 : 0;
  if (28 + extra > entry.bodyBytes()) return;
  // This atom is not in the file: it starts 8 bytes before the first child, so body() lands on
  // that child and child() can search the entry.
  Atom box{};
  box.offset = entry.body() + 28 + extra - 8;  // children follow the fixed fields
  box.size = entry.end() - box.offset;
  ContainerStream& stream = track.stream;
  if (entry.is("mp4a")) {
    Atom esds, wave;
    bool found = child(source, box, "esds", esds);
    // The esds atom may sit directly in the entry or inside a wave atom.
    if (!found && child(source, box, "wave", wave)) found = child(source, wave, "esds", esds);
    // Set before readEsds, whose MP3 branch keeps these values and tests the rate.
    stream.samplingRate = rate;
    stream.channels = int32_t(channels);
    if (found && esds.bodyBytes() <= 4096) readEsds(bodyOf(source, esds, 4096), channels, stream, track.known);
  } else if (entry.is("alac")) {
    Atom cookie, wave;
    // The cookie has the same type as the entry that holds it.
    bool found = child(source, box, "alac", cookie);
    if (!found && child(source, box, "wave", wave)) found = child(source, wave, "alac", cookie);
    if (!found) return;
    const Bytes c = bodyOf(source, cookie, 64);
    if (c.size() < 28) return;
    // The cookie's fields after its version: frame length, compatible version, bit depth,
    // three tuning bytes, channels, run, largest frame, mean rate, sampling rate.
    const uint32_t bits = c[9];
    const uint32_t cookieChannels = c[13];
    const uint32_t cookieRate = be32(&c[24]);
    stream.audioFormat = OvAudioFormatTypeALAC;
    // A zero rate or channel count in the cookie falls back to the sample entry's value.
    stream.samplingRate = cookieRate ? cookieRate : rate;
    stream.channels = int32_t(cookieChannels ? cookieChannels : channels);
    stream.bitCount = int32_t(alacFlagsBits(bits));
    track.known = stream.samplingRate > 0 && stream.channels > 0;
  }
}

void readTrack(TagSource& source, const Atom& trak, Track& track) {
  Atom mdia, hdlr, mdhd, minf, stbl, stsd, edts, elst;
  if (!child(source, trak, "mdia", mdia)) return;
  if (child(source, mdia, "hdlr", hdlr)) {
    const Bytes h = bodyOf(source, hdlr, 12);
    track.sound = h.size() >= 12 && std::memcmp(&h[8], "soun", 4) == 0;
  }
  // Other tracks stop here, before their lengths and sample tables are looked up.
  if (!track.sound) return;
  if (child(source, mdia, "mdhd", mdhd)) {
    const Bytes m = bodyOf(source, mdhd, 32);
    // Version 1 widens the two dates and the duration to 64 bits, which moves the scale from byte
    // 12 to 20 and the duration from 16 to 24.
    if (m.size() >= 20 && m[0] == 0) {
      track.mediaScale = be32(&m[12]);
      track.mediaDuration = be32(&m[16]);
    } else if (m.size() >= 32 && m[0] == 1) {
      track.mediaScale = be32(&m[20]);
      track.mediaDuration = be64(&m[24]);
    }
  }
  // An edit list over 1 MiB is ignored, and the length then comes from the media duration.
  if (child(source, trak, "edts", edts) && child(source, edts, "elst", elst) && elst.bodyBytes() <= (1 << 20)) {
    const Bytes l = bodyOf(source, elst, size_t(elst.bodyBytes()));
    if (l.size() >= 8) {
      const bool wide = l[0] == 1;
      const uint32_t count = be32(&l[4]);
      const size_t entryBytes = wide ? 20 : 12;
      // The stored count is not relied on alone: the loop also ends with the bytes actually read.
      for (uint32_t i = 0; i < count && 8 + (i + 1) * entryBytes <= l.size(); ++i) {
        const uint8_t* e = &l[8 + i * entryBytes];
        // The 32-bit time goes through int32_t so that 0xffffffff becomes -1, as in the wide form.
        const int64_t mediaTime = wide ? int64_t(be64(e + 8)) : int64_t(int32_t(be32(e + 4)));
        if (mediaTime == -1) continue;  // an empty edit
        track.edited = true;
        track.editDuration += wide ? be64(e) : be32(e);
      }
    }
  }
  if (child(source, mdia, "minf", minf) && child(source, minf, "stbl", stbl) && child(source, stbl, "stsd", stsd))
    readSampleEntry(source, stsd, track);
}

std::string itemText(uint32_t type, const uint8_t* p, size_t n) {
  if (type == 2) return TagText::utf16ToUTF8(p, n, true);
  return TagText::repairedUTF8(std::string_view(reinterpret_cast<const char*>(p), n));
}

// Holds what cannot go straight into the tags: the genre is chosen after all items are seen, and
// the gapless length belongs to the stream. `any` decides whether the list replaces the caller's
// tags.
struct ItemList {
  bool any = false;
  std::optional<std::string> userGenre;
  std::optional<int> predefinedGenre;
  uint64_t gaplessLength = 0;
};

void readItems(TagSource& source, const Atom& ilst, bool readPicture, ContainerTags& tags, ItemList& list) {
  children(source, ilst.body(), ilst.end(), [&](const Atom& item) {
    // The item's data atoms: type, locale, then the value.
    std::string freeformName;
    // Only an item's first value counts, except that covr sets this again to pass over an entry
    // that is not a picture.
    bool first = true;
    children(source, item.body(), item.end(), [&](const Atom& data) {
      // The name has to precede the data atom, since it is compared when the data is reached.
      if (item.is("----") && data.is("name") && data.bodyBytes() <= 256) {
        const Bytes n = bodyOf(source, data, 256);
        if (n.size() >= 4) freeformName.assign(n.begin() + 4, n.end());
        return true;
      }
      if (!data.is("data") || data.bodyBytes() < 8) return true;
      list.any = true;
      const bool wanted = first;
      first = false;
      if (!wanted) return true;
      const uint64_t valueBytes = data.bodyBytes() - 8;
      uint8_t typeBytes[4];
      // Returning false ends this item; the outer loop goes on with the next.
      if (!source.readExactly(data.body(), typeBytes, 4)) return false;
      const uint32_t type = be32(typeBytes) & 0xffffff;
      if (item.is("covr")) {
        if (type != 0 && type != 12 && type != 13 && type != 14 && type != 27) {
          first = true;  // not a picture: the next one may be
          return true;
        }
        // Set even when the picture is not asked for or is too large to load, so its presence is
        // still known.
        tags.hasCoverArt = true;
        if (readPicture && valueBytes <= MP4FileReader::kMaxMovieBytes)
          tags.coverArt = source.bytesAt(data.body() + 8, size_t(valueBytes));
        return false;
      }
      // Everything else is small; a text of megabytes is cut.
      const Bytes v = source.bytesAt(data.body() + 8, size_t(std::min<uint64_t>(valueBytes, 4 << 20)));
      const std::string_view type4(item.type, 4);
      auto text = [&] { return itemText(type, v.data(), v.size()); };
      // The octal escape is the byte 0xA9. It stops after three digits, whereas a hexadecimal
      // escape would swallow the "da" of "day".
      if (type4 == "\251nam") tags.title = text();
      else if (type4 == "\251ART") tags.artist = text();
      else if (type4 == "aART") tags.albumArtist = text();
      else if (type4 == "\251alb") tags.album = text();
      else if (type4 == "\251day") tags.year = text();
      else if (type4 == "\251wrt") tags.composer = text();
      else if (type4 == "\251lyr") tags.lyrics = text();
      else if (type4 == "\251gen") list.userGenre = text();
      else if (type4 == "gnre" && v.size() >= 2) list.predefinedGenre = int16_t(be16(v.data()));
      else if (type4 == "trkn" && v.size() >= 4) {
        // A zero number stands for none.
        if (const int track = int16_t(be16(&v[2])); track != 0) tags.trackNumber = std::to_string(track);
      } else if (type4 == "cpil") {
        // GCC 12 sees an overlapping copy in the inlined string building that cannot happen (its
        // bug 105651).
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wrestrict"
        tags.compilation = !v.empty() && v[0] != 0 ? "1" : "0";
#pragma GCC diagnostic pop
      } else if (item.is("----") && freeformName == "iTunSMPB") {
        // " 00000000 priming padding length ...", hexadecimal.
        const std::string record(v.begin(), v.end());
        unsigned zero = 0, priming = 0, padding = 0;
        unsigned long long length = 0;
        // All four fields must parse, though only the last is used: 3F31F6 gives 4141558 frames.
        if (std::sscanf(record.c_str(), " %x %x %x %llx", &zero, &priming, &padding, &length) == 4)
          list.gaplessLength = length;
      }
      return true;
    });
    return true;
  });
}

// The movie's meta atom is a full atom; some writers left its version and flags out.
bool metaChildren(TagSource& source, const Atom& meta, Atom& ilst) {
  // If the version field is absent, skipping 4 bytes reads the first child's type as a size:
  // "hdlr" would be about 1.75 billion, which normally overruns the atom, so the search is
  // repeated from 0.
  return child(source, meta, "ilst", ilst, 4) || child(source, meta, "ilst", ilst, 0);
}

}  // namespace

namespace MP4FileReader {

// True means a moov atom within the size bound was found; the tags may still be as they came in.
bool read(TagSource& source, bool readPicture, ContainerTags& tags) {
  Atom moov;
  bool found = false;
  children(source, 0, source.size(), [&](const Atom& a) {
    if (!a.is("moov")) return true;
    moov = a;
    found = true;
    return false;
  });
  if (!found || moov.size > kMaxMovieBytes) return false;
  // The movie atom is read whole once (one read for most files) unless a large picture that
  // is not wanted makes up most of it.
  if (moov.size <= (8 << 20) || readPicture) source.keep(moov.offset, size_t(moov.size));

  uint32_t movieScale = 0;
  Track sound;
  bool haveSound = false;
  Atom udta, meta, ilst;
  children(source, moov.body(), moov.end(), [&](const Atom& a) {
    if (a.is("mvhd")) {
      const Bytes m = bodyOf(source, a, 24);
      if (m.size() >= 16 && m[0] == 0) movieScale = be32(&m[12]);
      else if (m.size() >= 24 && m[0] == 1) movieScale = be32(&m[20]);
    } else if (a.is("trak") && !haveSound) {
      // A fresh Track per trak keeps one track's values out of the next. The first sound track is
      // final even if its format is not known.
      Track track;
      readTrack(source, a, track);
      if (track.sound) {
        sound = track;
        haveSound = true;
      }
    } else if (a.is("udta")) {
      udta = a;
    }
    return true;
  });

  // Filled apart from `tags`, so an item list without values leaves the caller's texts as they
  // were.
  ContainerTags found2;
  ItemList list;
  if (udta.size && child(source, udta, "meta", meta) && metaChildren(source, meta, ilst))
    readItems(source, ilst, readPicture, found2, list);
  if (list.any) {
    // A written genre wins over a numbered one. The stored number counts from 1, so 18 becomes id
    // 17.
    if (list.userGenre) found2.genre = list.userGenre;
    else if (list.predefinedGenre && *list.predefinedGenre > 0)
      found2.genre = OvMetaData::convertGenreIdToString(*list.predefinedGenre - 1);
    // Carried over because the next line replaces the whole of `tags`.
    found2.stream = std::move(tags.stream);
    tags = std::move(found2);
  }

  if (haveSound && sound.known && sound.stream.samplingRate > 0) {
    const uint64_t rate = sound.stream.samplingRate;
    auto toFrames = [rate](uint64_t duration, uint64_t scale) {
      if (scale == 0) return uint64_t(0);
      // The product can pass 64 bits, hence the wider type; half the scale is added to round to
      // nearest. At 44100 Hz, 90000 units of scale 600 give 6615000 frames.
      const unsigned __int128 frames = ((unsigned __int128)duration * rate + scale / 2) / scale;
      // Larger counts would overflow when multiplied by 1000 below, so they become 0, which here
      // means an unknown length.
      return frames > UINT64_MAX / 1000 ? uint64_t(0) : uint64_t(frames);
    };
    uint64_t frames = sound.edited ? toFrames(sound.editDuration, movieScale)
                                   : toFrames(sound.mediaDuration, sound.mediaScale);
    // Edits that sum to nothing, or a movie without a time scale, fall back to the media's own
    // length.
    if (sound.edited && frames == 0) frames = toFrames(sound.mediaDuration, sound.mediaScale);
    // The gapless length may fill in a missing length or shorten one, but not extend it.
    if ((sound.stream.audioFormat == OvAudioFormatTypeAAC || sound.stream.audioFormat == OvAudioFormatTypeALAC) &&
        list.gaplessLength > 0 && (frames == 0 || list.gaplessLength < frames))
      frames = list.gaplessLength;
    if (frames > 0) {
      // 6615000 frames at 44100 Hz give 150000 ms. Without a length the caller's stream stays as
      // it was.
      sound.stream.durationMilliSeconds = frames * 1000 / rate;
      tags.stream = sound.stream;
    }
  }
  return true;
}

}  // namespace MP4FileReader
