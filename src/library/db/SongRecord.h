// The record of one audio file that the library build hands the song and album tables: the
// file's display values as the metadata reader gives them (titles and names with their
// unknown-text fallbacks, compilation 1 or 2, the sampling-rate group) and the file facts.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

struct SongRecordMedia {
  std::string visibleTitle;
  std::string visibleAlbum;
  std::string visibleAlbumArtist;
  std::string visibleArtist;
  std::string visibleComposer;
  std::string visibleGenre;
  int64_t visibleCompilation = 1;      // 2 for a compilation, else 1
  std::optional<int64_t> trackNumber;  // the track-number tag's integer value
  uint64_t durationMilliSeconds = 0;
  std::string year;                    // empty when there is no year tag
  int32_t bitCount = 0;
  uint32_t samplingRate = 0;
  int32_t audioFormat = 0;             // OvAudioFormatType, 1 WAV/PCM to 6 DSD
  std::optional<std::string> lyrics;
  int32_t favorite = 0;
  int64_t samplingrate_group = 0;      // whole: bit depth × 2^56 + rate when hi-res, else 0
  // The group the song's album is known by, when it is not the song's own (0: one album at
  // every rate).
  std::optional<int64_t> albumSamplingrateGroup;

  int64_t albumGroup() const { return albumSamplingrateGroup.value_or(samplingrate_group); }
};

struct SongRecord {
  SongRecordMedia media;
  std::string relativePath;  // relative to Documents, beginning with "/"
  int64_t size = 0;          // bytes
  int64_t modDate = 0;       // seconds since 1970
  int32_t favorite = 0;      // the mark kept by an update
};
