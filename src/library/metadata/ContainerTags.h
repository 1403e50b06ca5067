// What a container reader of our own gives for one file: the tags of the first key space that
// holds any (MP4 atoms; else ID3v2 frames; else the format's plain tags: APE or ID3v1 in an
// MP3, RIFF INFO in a WAV), and the stream properties when the container states them. Texts
// are valid UTF-8; a tag the file lacks stays absent.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

struct ContainerStream {
  int32_t audioFormat = 0;  // OvAudioFormatType
  uint32_t samplingRate = 0;
  int32_t bitCount = 0;
  int32_t channels = 0;
  uint64_t durationMilliSeconds = 0;
};

struct ContainerTags {
  std::optional<std::string> album, albumArtist, artist, year, trackNumber, genre, title, composer, compilation,
      lyrics;
  // The file holds artwork; its bytes only when they were asked for (empty when the picture
  // record holds none).
  bool hasCoverArt = false;
  std::vector<uint8_t> coverArt;
  // None when the stream is of a kind these readers leave to the system decoders.
  std::optional<ContainerStream> stream;
};

namespace ContainerTagText {

// The decimal integer at the start of a text after white space and an optional sign; none
// when no digit follows (ASCII digits only).
std::optional<int64_t> leadingInteger(std::string_view text);
// An ID3v2 genre text: "(17)..." or a bare number of up to three digits names genre 17 of the
// ID3v1 list (its localised name); any other text stays as it is.
std::string id3Genre(std::string text);
// A plain tag's genre (APE, RIFF INFO): a number of up to three digits names an ID3v1 genre.
std::string plainGenre(std::string text);

}  // namespace ContainerTagText
