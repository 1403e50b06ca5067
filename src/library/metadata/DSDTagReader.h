// Stream properties and tags of a DSD file: DSF (its header and the ID3v2 tag of its
// metadata chunk) or DSDIFF (its header, the DITI title and DIAR artist chunks and its ID3v2
// chunk), read through the engine's DSD file readers over the byte-stream API. Texts are
// valid UTF-8; genre and track are given as the tag holds them.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/Url.h"


class DSDTagReader {
 public:
  // Reads the file, chosen by its extension ("dsf" or "dff", any case); null for any other
  // extension or when the file cannot be read. The picture is read only when asked for.
  // Never throws.
  static std::unique_ptr<DSDTagReader> create(const platform::Url& url, bool readPicture);

  DSDTagReader(const DSDTagReader&) = delete;
  DSDTagReader& operator=(const DSDTagReader&) = delete;
  ~DSDTagReader() = default;

  uint32_t sampleRate() const { return _sampleRate; }  // the DSD rate in Hz
  uint32_t bitCount() const { return _bitCount; }      // always 1
  uint32_t channels() const { return _channels; }
  uint64_t duration() const { return _durationMs; }    // milliseconds; 0 when the rate is 0

  const std::string& album() const { return _album; }
  const std::string& albumArtist() const { return _albumArtist; }
  const std::string& artist() const { return _artist; }
  const std::string& year() const { return _year; }
  const std::string& track() const { return _track; }
  const std::string& genre() const { return _genre; }
  const std::string& title() const { return _title; }
  const std::string& composer() const { return _composer; }
  const std::string& lyrics() const { return _lyrics; }
  // Null when there is no picture (or it was not asked for).
  const std::vector<uint8_t>* picture() const { return _picture.empty() ? nullptr : &_picture; }

 private:
  explicit DSDTagReader(bool readPicture) : _readPicture(readPicture) {}
  bool readDSF(const platform::Url& url);
  bool readDSDIFF(const platform::Url& url);
  void setStreamProperties(uint32_t sampleRate, uint32_t channels, uint64_t sampleCount);
  void applyID3(const std::vector<uint8_t>& bytes);

  bool _readPicture;
  uint32_t _sampleRate = 0;
  uint32_t _bitCount = 1;
  uint32_t _channels = 0;
  uint64_t _durationMs = 0;
  std::string _album, _albumArtist, _artist, _year, _track, _genre, _title, _composer, _lyrics;
  std::vector<uint8_t> _picture;
};
