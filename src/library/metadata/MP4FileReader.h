// The generic reader's MP4 files (M4A and the like): the tags of the iTunes item list
// (moov/udta/meta/ilst: ©nam, ©ART, aART, ©alb, ©day, trkn, gnre and ©gen, ©wrt, cpil, ©lyr,
// covr) and the stream properties of the first sound track from its sample table: AAC (rate
// and channels from the decoder configuration, explicit SBR and PS included), ALAC (bit depth,
// channels and rate from its cookie) and MP3; the length from the edit list, else the media
// header, cut to iTunes' gapless length when that is shorter.
#pragma once

#include "library/metadata/ContainerTags.h"

class TagSource;

namespace MP4FileReader {

// A movie atom larger than this is not read.
inline constexpr uint64_t kMaxMovieBytes = uint64_t(256) << 20;

// False when the file has no movie atom. Tags are read in any case; `tags.stream` is set for
// the sound tracks named above.
bool read(TagSource& source, bool readPicture, ContainerTags& tags);

}  // namespace MP4FileReader
