// The generic reader's MP3 files: the tags of an ID3v2 tag at the start (any version), else of
// an APEv2 or ID3v1 tag at the end; the stream properties from the first Layer III frame, the
// length from its Xing/Info record (exact with a LAME extension's delay and padding) or VBRI
// record, else from the bit rate and the size of the audio.
#pragma once

#include "library/metadata/ContainerTags.h"

class TagSource;

namespace MPEGFileReader {

// False when no MPEG audio frame follows the ID3v2 tag (if any) within kSyncSearchBytes.
// Tags are read in any case; `tags.stream` is set only for Layer III (other layers and free
// format are left to the system decoders).
bool read(TagSource& source, bool readPicture, ContainerTags& tags);

inline constexpr size_t kSyncSearchBytes = 64 << 10;

}  // namespace MPEGFileReader
