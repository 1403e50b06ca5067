// The ID3v2FrameReader over hostile bytes: the first byte's bit 0 asks for the picture, the rest is
// an ID3v2 tag of any version (2.2 to 2.4) at the start of the input. Every text it gives must be valid UTF-8.
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <string>

#include "library/metadata/ID3v2FrameReader.h"
#include "library/metadata/TagSource.h"
#include "library/metadata/TagText.h"

namespace {

void checkText(const std::optional<std::string>& text) {
  if (text && !TagText::isValidUTF8(*text)) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  const bool readPicture = data[0] & 1;
  MemoryTagSource source(data + 1, size - 1);
  ContainerTags tags;
  ID3v2FrameReader::read(source, 0, readPicture, tags);
  for (const auto* text : {&tags.album, &tags.albumArtist, &tags.artist, &tags.year, &tags.trackNumber, &tags.genre,
                           &tags.title, &tags.composer, &tags.compilation, &tags.lyrics})
    checkText(*text);
  if (!readPicture && !tags.coverArt.empty()) std::abort();
  return 0;
}
