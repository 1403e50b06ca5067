// What the library shows and stores about one music file: the stream properties (format,
// sampling rate, bit depth, channels, duration) and the tags (title, album, artists, genre,
// composer, year, track, compilation, lyrics, artwork).
//
// The reader is chosen by the file's extension and the URL's kind: FLAC files (".flac",
// ".fla") through OvFlacMetaData, DSF/DSDIFF files through DSDTagReader, every other local
// file through the generic reader (readers of our own for MP3, MP4, WAV and AIFF files, taking
// the tags of the first of three key spaces that holds anything: MP4 atoms, else ID3v2 frames,
// else the format's plain tags; the stream properties from the container where it states
// them, else from the system decoders, the engine's view of the stream), and files of the
// supported types on the storage accessories through the storage reader (tags by the same
// readers, stream properties by the system decoders, with the file opened once and read in
// 256 KiB blocks; tags only for M4A and MP3). Local files are read straight from their
// descriptor, other URL kinds through the byte-stream API.
//
// A file on a storage accessory is read on a thread of its own while the caller waits a bounded
// time, so a stalled device fails the read instead of hanging the caller. No exception leaves
// a reader; every text is valid UTF-8.
#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "engine/pcm/OvAudioFormat.h"
#include "platform/Image.h"
#include "platform/Url.h"
#include "platform/Value.h"

class IOvFileReader;
class OvWaitClock;
class TagSource;
struct ContainerTags;

// `audioFormat` codes are the engine's source format codes; a tag reader's 1 is a WAV file.
constexpr OvAudioFormatType OvAudioFormatTypeWAV = OvAudioFormatTypePCM;

class OvMetaData {
 public:
  // How long the read of a file on a storage accessory may take before it counts as failed.
  static constexpr std::chrono::milliseconds kStorageReadLimit{10000};

  // Reads the file; null when the URL is invalid, names a streaming-service track, or no
  // reader accepts the file. Artwork is decoded only when `readPicture` is set.
  static std::unique_ptr<OvMetaData> initWithContentsOfURL(const platform::Url& url, bool readPicture);

  virtual ~OvMetaData() = default;

  const platform::Url& pathURL() const { return _pathURL; }
  uint32_t samplingRate() const { return _samplingRate; }
  int32_t bitCount() const { return _bitCount; }
  int32_t channels() const { return _channels; }
  uint64_t durationMilliSeconds() const { return _durationMilliSeconds; }
  int32_t audioFormat() const { return _audioFormat; }

  // Tag texts as read; none when the file has no such tag (the FLAC and DSD readers give
  // empty texts instead).
  const std::optional<std::string>& album() const { return _album; }
  const std::optional<std::string>& albumArtist() const { return _albumArtist; }
  const std::optional<std::string>& artist() const { return _artist; }
  const std::optional<std::string>& year() const { return _year; }
  const std::optional<std::string>& trackNumber() const { return _trackNumber; }
  const std::optional<std::string>& genre() const { return _genre; }
  const std::optional<std::string>& title() const { return _title; }
  const std::optional<std::string>& composer() const { return _composer; }
  const std::optional<std::string>& compilation() const { return _compilation; }
  const std::optional<std::string>& lyrics() const { return _lyrics; }

  // The artwork, decoded only when it was asked for; null when there is none or it does not
  // decode. The encoded bytes stay with it.
  const std::shared_ptr<const platform::Image>& coverArt() const { return _coverArt; }
  const std::shared_ptr<const std::vector<uint8_t>>& coverArtData() const { return _coverArtData; }
  // The file holds artwork (the generic and storage readers tell even when it was not asked
  // for; the FLAC and DSD readers only when it was).
  bool hasCoverArt() const { return _hasCoverArt; }
  int32_t favorite() const { return 0; }

  // "WAV", "ALAC", "AAC", "MP3", "FLAC", "DSD" for codes 1 to 6, else the localised
  // "IDS_UNKNOWN_FORMAT".
  static std::string getFormatFromTypeID(int32_t formatType);
  // "24bit/96kHz" for a high-resolution pair (16 bits when the count is 0), else the
  // localised "IDS_SAMPLINGRATE_OTHRER".
  static std::string samplingrateTitleFromBit(int32_t bitCount, uint32_t samplingRate);
  // Bit count << 56 plus the rate for a high-resolution pair, else 0.
  static int64_t createSamplingrateGroupWithBit(int32_t bitCount, uint32_t samplingRate);

  // Steps of the reader.
  // 'lpcm' 1, 'alac' 2, 'aac ' and its variants 3, '.mp3' 4, anything else 0.
  static int32_t convertFormatIdToOvAudioFormat(uint32_t formatId);
  // ALAC format flags 1, 2, 3, 4 → 16, 20, 24, 32 bits; anything else 0.
  static int32_t appleLosslessBitCount(uint32_t formatFlags);
  // "a=1&b" → {"a": "1", "b": true}; keys and values percent-decoded; later keys win.
  static platform::Dictionary dictionaryFromQueryString(std::string_view query);
  // The localised name of an ID3v1 genre number (0 to 147, table "AudioLibrary"); any other
  // value as its decimal text (taken as unsigned 32-bit).
  static std::string convertGenreIdToString(int64_t genreId);
  // The text before the first "/" ("5/12" → "5").
  static std::string convertTrackNumber(std::string_view track);
  // A four-character code as text, without its leading zero bytes.
  static std::string stringForOSType(uint32_t code);
  // Decodes artwork bytes; null for no data or bytes that do not decode.
  static std::shared_ptr<const platform::Image> createCoverArtFromData(const std::vector<uint8_t>& data);
  // "dff", "dsf", "m4a", "mov", "alac", "flac", "fla", "wav", "mp3", "aac", "mp4", in any case
  // (not "m4p", which is DRM).
  static bool isSupportedAudioFileExt(std::string_view extension);
  static bool isDRMAudioFileExt(std::string_view extension);

  // The clock and limit of storage reads (the steady clock and kStorageReadLimit unless a test
  // set others); null restores the defaults.
  static void setStorageReadClock(OvWaitClock* clock, std::chrono::milliseconds limit = kStorageReadLimit);

 protected:
  explicit OvMetaData(platform::Url url) : _pathURL(std::move(url)) {}
  OvMetaData(const OvMetaData&) = default;
  OvMetaData& operator=(const OvMetaData&) = default;

  // Creation's reading: false when it failed. Storage files are read on a thread of their own.
  bool readContents(bool readPicture);

  // The decimal integer at the start of a text, after white space and an optional sign (as
  // the system's text-to-integer reading takes it); none when no digit follows. ASCII digits
  // only, whatever the locale.
  static std::optional<int64_t> integerValue(std::string_view text);

 private:
  bool analyzeMetaData(bool readPicture);
  bool analyzeMetadataForFlac(bool readPicture);
  bool analyzeMetadataForDSD(bool readPicture);
  bool analyzeMetadataForGeneric(bool readPicture);
  bool analyzeMetadataForExternalStorage(bool readPicture);
  // The stream properties from the system decoders over the reader (which stays open).
  bool readStreamProperties(IOvFileReader& reader);
  // The tags our container readers find (MP3, MP4, WAV, AIFF by their first bytes; none for
  // other files), and the stream properties where the container states them: true when it
  // did, else the system decoders are asked.
  bool readContainer(TagSource& source, bool readPicture);
  void takeTags(ContainerTags&& tags, bool readPicture);
  void setCoverArt(std::vector<uint8_t> bytes, bool readPicture);

  platform::Url _pathURL;
  uint32_t _samplingRate = 0;
  int32_t _bitCount = 0;
  int32_t _channels = 0;
  uint64_t _durationMilliSeconds = 0;
  int32_t _audioFormat = OvAudioFormatTypeUnknown;
  std::optional<std::string> _album, _albumArtist, _artist, _year, _trackNumber, _genre, _title, _composer,
      _compilation, _lyrics;
  std::shared_ptr<const platform::Image> _coverArt;
  std::shared_ptr<const std::vector<uint8_t>> _coverArtData;
  bool _hasCoverArt = false;
};
