// The ID3v2 key space of the generic reader: an ID3v2.2, 2.3 or 2.4 tag read from a byte
// source into the library's texts (title TIT2, artist TPE1, album artist TPE2, album TALB,
// year TYER else TDRC (version 2.4 has no TYER: its years are there), track TRCK cut at "/", genre TCON with "(17)" or a bare number naming
// an ID3v1 genre, composer TCOM, compilation TCMP, lyrics USLT, picture APIC; version 2.2's
// three-letter ids alike). A text frame gives its first non-empty value.
//
// Unsynchronisation is undone (of the whole tag before 2.4, per frame in 2.4), extended
// headers and frame flag bytes are skipped. Only the frames asked for are decoded: a
// compressed frame is inflated only when needed (a picture only when asked for) and never to
// more than kMaxInflatedBytes, so a frame that claims gigabytes costs nothing. A compressed
// frame over that bound, a damaged one and an encrypted one are present but hold nothing.
#pragma once

#include <cstddef>
#include <cstdint>

#include "library/metadata/ContainerTags.h"

class TagSource;

namespace ID3v2FrameReader {

inline constexpr size_t kMaxInflatedBytes = size_t(16) << 20;
// A whole-tag unsynchronisation is undone in memory; larger tags are not read.
inline constexpr size_t kMaxUnsynchronisedTagBytes = size_t(64) << 20;

// Bytes of the tag at `offset` (header, frames, padding, footer); 0 when none starts there.
uint64_t tagBytes(TagSource& source, uint64_t offset);

// Reads the tag at `offset` into `tags`; true when it holds at least one frame (then every
// text of this key space is taken from it, absent where it has no such frame).
bool read(TagSource& source, uint64_t offset, bool readPicture, ContainerTags& tags);

}  // namespace ID3v2FrameReader
