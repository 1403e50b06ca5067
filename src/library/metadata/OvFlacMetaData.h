// Stream properties and Vorbis comments of a FLAC file (xiph.org's FLAC format: STREAMINFO,
// VORBIS_COMMENT and PICTURE metadata blocks), read with libFLAC's stream decoder over the
// byte-stream API, so local files and storage URLs are read alike. Only the metadata is
// processed; no audio is decoded. Texts are valid UTF-8; a "LYRICS" comment in timed-lyrics
// form becomes plain text.
#pragma once

#include <FLAC/stream_decoder.h>

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "engine/io/OvByteStream.h"
#include "platform/Url.h"

class OvFlacMetaData {
 public:
  // Reads the file's metadata; null when it cannot be opened or is not FLAC. The picture is
  // read only when `readPicture` is set. Never throws.
  static std::unique_ptr<OvFlacMetaData> create(const platform::Url& url, bool readPicture);

  OvFlacMetaData(const OvFlacMetaData&) = delete;
  OvFlacMetaData& operator=(const OvFlacMetaData&) = delete;
  ~OvFlacMetaData();

  uint32_t sampleRate() const { return _sampleRate; }
  uint32_t bitsPerSample() const { return _bitsPerSample; }
  uint32_t channels() const { return _channels; }
  // Milliseconds: total samples × 1000 / sample rate; 0 when the rate is 0.
  uint64_t duration() const { return _durationMs; }

  // The comments by upper-cased name; a later comment of a name replaces an earlier one.
  const std::map<std::string, std::string>& comments() const { return _comments; }
  // The value of a comment (its name in upper case), empty when absent.
  const std::string& comment(const std::string& name) const;
  const std::string& album() const { return comment("ALBUM"); }
  const std::string& albumArtist() const { return comment("ALBUMARTIST"); }
  const std::string& artist() const { return comment("ARTIST"); }
  const std::string& date() const { return comment("DATE"); }
  const std::string& trackNumber() const { return comment("TRACKNUMBER"); }
  const std::string& genre() const { return comment("GENRE"); }
  const std::string& title() const { return comment("TITLE"); }
  const std::string& composer() const { return comment("COMPOSER"); }
  const std::string& lyrics() const { return comment("LYRICS"); }

  // The data of the last PICTURE block, or null when there is none (or it was not asked for).
  const std::vector<uint8_t>* picture() const { return _hasPicture ? &_picture : nullptr; }

  // libFLAC's callbacks; the client data is the object, which holds the open byte stream and
  // the picture flag.
  static FLAC__StreamDecoderReadStatus read_callback(const FLAC__StreamDecoder* decoder, FLAC__byte buffer[],
                                                     size_t* bytes, void* clientData) noexcept;
  static FLAC__StreamDecoderSeekStatus seek_callback(const FLAC__StreamDecoder* decoder,
                                                     FLAC__uint64 absoluteByteOffset, void* clientData) noexcept;
  static FLAC__StreamDecoderTellStatus tell_callback(const FLAC__StreamDecoder* decoder,
                                                     FLAC__uint64* absoluteByteOffset, void* clientData) noexcept;
  static FLAC__StreamDecoderLengthStatus length_callback(const FLAC__StreamDecoder* decoder,
                                                         FLAC__uint64* streamLength, void* clientData) noexcept;
  static FLAC__bool eof_callback(const FLAC__StreamDecoder* decoder, void* clientData) noexcept;
  static FLAC__StreamDecoderWriteStatus write_callback(const FLAC__StreamDecoder* decoder, const FLAC__Frame* frame,
                                                       const FLAC__int32* const buffer[], void* clientData) noexcept;
  static void metadata_callback(const FLAC__StreamDecoder* decoder, const FLAC__StreamMetadata* metadata,
                                void* clientData) noexcept;
  static void error_callback(const FLAC__StreamDecoder* decoder, FLAC__StreamDecoderErrorStatus status,
                             void* clientData) noexcept;

 private:
  explicit OvFlacMetaData(bool readPicture) : _readPicture(readPicture) {}
  bool read(const platform::Url& url);
  void takeMetadata(const FLAC__StreamMetadata& metadata);

  OvFileRef _file;
  bool _readPicture;
  bool _failed = false;  // memory ran out inside a callback: the read fails
  uint32_t _sampleRate = 0;
  uint32_t _bitsPerSample = 0;
  uint32_t _channels = 0;
  uint64_t _durationMs = 0;
  std::map<std::string, std::string> _comments;
  bool _hasPicture = false;
  std::vector<uint8_t> _picture;
};
