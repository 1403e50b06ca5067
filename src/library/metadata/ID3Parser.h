// One parsed ID3v2 tag (ID3TagReader) and its texts as UTF-8: title, artists, album, genre,
// track, year, composer, lyrics and the attached picture. Genre and track are given as the
// tag holds them ("(17)", "5/12").
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

struct ID3Tag;

class ID3Parser {
 public:
  ID3Parser() = default;
  ID3Parser(const ID3Parser&) = delete;
  ID3Parser& operator=(const ID3Parser&) = delete;
  virtual ~ID3Parser();

  // True when the bytes hold an acceptable tag; it replaces the one parsed before. A refused
  // tag leaves none.
  bool parse(const uint8_t* bytes, size_t length);

  // The frame's text; empty when the frame is absent or its text cannot be decoded.
  std::string title() const;        // TIT2
  std::string artist() const;       // TPE1
  std::string album() const;        // TALB
  std::string albumArtist() const;  // TPE2
  std::string genre() const;        // TCON
  std::string track() const;        // TRCK
  std::string year() const;         // TYER, else (ID3v2.4) TDRC
  std::string composer() const;     // TCOM
  std::string lyrics() const;       // USLT

  // Fills `picture` with the APIC frame's picture bytes; whether that frame has a picture.
  bool picture(std::vector<uint8_t>& picture) const;

 private:
  std::string frameText(const char* id) const;

  ID3Tag* _tag = nullptr;
};
