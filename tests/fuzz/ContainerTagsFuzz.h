// What every container tag reader's fuzz target checks: the first byte's bit 0 asks for the
// picture, the rest is the file; every text the reader gives must be valid UTF-8, and no picture
// comes back unasked.
#pragma once

#include <cstdint>
#include <cstdlib>
#include <optional>
#include <string>

#include "library/metadata/ContainerTags.h"
#include "library/metadata/TagSource.h"
#include "library/metadata/TagText.h"

namespace containertagsfuzz {

template <typename Read>
int run(const uint8_t* data, size_t size, Read read) {
  if (size < 1) return 0;
  const bool readPicture = data[0] & 1;
  MemoryTagSource source(data + 1, size - 1);
  ContainerTags tags;
  read(source, readPicture, tags);
  for (const auto* text : {&tags.album, &tags.albumArtist, &tags.artist, &tags.year, &tags.trackNumber, &tags.genre,
                           &tags.title, &tags.composer, &tags.compilation, &tags.lyrics})
    if (*text && !TagText::isValidUTF8(**text)) std::abort();
  if (!readPicture && !tags.coverArt.empty()) std::abort();
  return 0;
}

}  // namespace containertagsfuzz
