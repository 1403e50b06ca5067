// The generic reader's WAV and AIFF files, from their chunks: the stream properties of plain
// samples (WAV "fmt " of integer or floating-point PCM, an extensible header by its
// sub-format; AIFF "COMM", AIFF-C without compression or byte-swapped) with the length the
// "data" chunk or "COMM" declares; the tags of an ID3v2 chunk ("id3 " or "ID3 "), else, in a
// WAV file, of its LIST INFO chunk.
#pragma once

#include "library/metadata/ContainerTags.h"

class TagSource;

namespace PCMFileReader {

// False when the file is neither RIFF/WAVE nor FORM/AIFF or AIFC. Tags are read in any case;
// `tags.stream` is set for plain samples only (compressed ones are left to the system
// decoders).
bool read(TagSource& source, bool readPicture, ContainerTags& tags);

}  // namespace PCMFileReader
