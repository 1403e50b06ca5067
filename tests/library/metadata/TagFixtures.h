// Tag bytes written by the tests themselves: ID3v2 tags and frames, FLAC metadata blocks and
// files made of them (no audio frames: the metadata is all a tag reader processes).
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace tagfixtures {

using Bytes = std::vector<uint8_t>;

Bytes bytes(std::string_view text);
Bytes operator+(Bytes a, const Bytes& b);

// Size fields: 28-bit synchsafe (four 7-bit groups) and plain big-endian.
Bytes synchsafe(uint32_t value);
Bytes bigEndian32(uint32_t value);

// An ID3v2 frame of the version (3: plain size, 4: synchsafe size) with the given data.
Bytes id3Frame(uint8_t version, std::string_view id, const Bytes& data, uint8_t statusFlags = 0,
               uint8_t formatFlags = 0);
// A text frame's data: the encoding byte followed by the text bytes as given.
Bytes textData(uint8_t encoding, const Bytes& text);
// A whole tag: "ID3", version, revision, flags, synchsafe size of body + padding, body, padding.
Bytes id3Tag(uint8_t version, const Bytes& body, uint8_t flags = 0, size_t paddingBytes = 0);
// Unsynchronisation: a 0x00 after every 0xFF (and after a final 0xFF).
Bytes unsynchronise(const Bytes& data);

// FLAC metadata: a STREAMINFO block's data, a Vorbis comment block's data, a PICTURE block's
// data; a block with its header, and a file of "fLaC" and blocks (the last one flagged).
Bytes flacStreamInfo(uint32_t sampleRate, uint32_t channels, uint32_t bitsPerSample, uint64_t totalSamples);
Bytes flacVorbisComment(const std::vector<std::string>& comments, std::string_view vendor = "test");
Bytes flacPicture(const Bytes& pictureData, std::string_view mime = "image/png");
struct FlacBlock {
  uint8_t type;
  Bytes data;
};
Bytes flacFile(const std::vector<FlacBlock>& blocks);

// DSD files of silence (0x69 bytes): a DSF file with an optional ID3 metadata chunk, and a
// DSDIFF file with optional DIAR/DITI texts and an "ID3 " chunk (odd sizes padded).
Bytes dsfFile(uint32_t sampleRate, uint32_t channels, uint64_t samplesPerChannel, const Bytes& id3 = {});
struct DsdiffTexts {
  bool hasArtist = false, hasTitle = false;
  std::string artist, title;
};
Bytes dsdiffFile(uint32_t sampleRate, uint32_t channels, uint64_t samplesPerChannel, const DsdiffTexts& texts = {},
                 const Bytes& id3 = {});

void writeFile(const std::filesystem::path& path, const Bytes& bytes);

}  // namespace tagfixtures
