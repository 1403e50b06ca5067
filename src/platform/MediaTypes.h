// The MIME types of the media files the player hands to other devices: one table, so that the
// type a description announces is the type the local server then sends for the same file.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

namespace platform::mediatypes {

struct MediaType {
  std::string_view extension;  // lower case, without the dot
  std::string_view mimeType;
  // The item audio format code the type stands for (0: none of them).
  int32_t audioFormat;
  // The fourth field of a DLNA protocolInfo ("*" when there is no profile).
  std::string_view dlnaFeatures;
};

// The type of a file by its name's extension (any case), or none.
std::optional<MediaType> forFileName(std::string_view name);
// The type of an item audio format code (1 WAV, 2 and 3 AAC, 4 MP3, 5 FLAC, 6 DSD), or none.
std::optional<MediaType> forAudioFormat(int32_t audioFormat);

}  // namespace platform::mediatypes
