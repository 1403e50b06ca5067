#include "library/metadata/OvFlacMetaData.h"

#include <cstdio>
#include <string_view>

#include "engine/io/OvFileHandle.h"
#include "library/metadata/LRCParser.h"
#include "library/metadata/TagText.h"

namespace {

// Owns a libFLAC stream decoder.
struct DecoderDeleter {
  void operator()(FLAC__StreamDecoder* decoder) const { FLAC__stream_decoder_delete(decoder); }
};
using DecoderPtr = std::unique_ptr<FLAC__StreamDecoder, DecoderDeleter>;

// Closes the byte stream on every path out of a read.
struct FileCloser {
  OvFileRef& file;
  ~FileCloser() { OvFileClose(file); }
};

char asciiUpper(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; }

OvFlacMetaData& self(void* clientData) { return *static_cast<OvFlacMetaData*>(clientData); }

}  // namespace

std::unique_ptr<OvFlacMetaData> OvFlacMetaData::create(const platform::Url& url, bool readPicture) {
  try {
    std::unique_ptr<OvFlacMetaData> metadata(new OvFlacMetaData(readPicture));
    if (!metadata->read(url)) return nullptr;
    return metadata;
  } catch (...) {
    return nullptr;
  }
}

OvFlacMetaData::~OvFlacMetaData() { OvFileClose(_file); }

const std::string& OvFlacMetaData::comment(const std::string& name) const {
  static const std::string empty;
  const auto it = _comments.find(name);
  return it == _comments.end() ? empty : it->second;
}

bool OvFlacMetaData::read(const platform::Url& url) {
  DecoderPtr decoder(FLAC__stream_decoder_new());
  if (!decoder) {
    std::fputs("ERROR: allocating decoder\n", stderr);
    return false;
  }
  _file = OvFileOpen(url, kOvFileModeRead);
  if (!_file) return false;
  FileCloser closer{_file};

  FLAC__stream_decoder_set_metadata_respond(decoder.get(), FLAC__METADATA_TYPE_VORBIS_COMMENT);
  // Unrequested PICTURE blocks are skipped without being copied.
  if (_readPicture) FLAC__stream_decoder_set_metadata_respond(decoder.get(), FLAC__METADATA_TYPE_PICTURE);
  if (FLAC__stream_decoder_init_stream(decoder.get(), read_callback, seek_callback, tell_callback, length_callback,
                                       eof_callback, write_callback, metadata_callback, error_callback,
                                       this) != FLAC__STREAM_DECODER_INIT_STATUS_OK) {
    return false;
  }
  const bool processed = FLAC__stream_decoder_process_until_end_of_metadata(decoder.get());
  // The stream information block comes first in every FLAC stream: without it this is no
  // FLAC file (libFLAC reports a stream that holds no "fLaC" as the end of the stream).
  const bool sawStreamInfo = _channels != 0;
  FLAC__stream_decoder_finish(decoder.get());
  return processed && !_failed && sawStreamInfo;
}

FLAC__StreamDecoderReadStatus OvFlacMetaData::read_callback(const FLAC__StreamDecoder*, FLAC__byte buffer[],
                                                            size_t* bytes, void* clientData) noexcept {
  OvFlacMetaData& me = self(clientData);
  if (me._failed) return FLAC__STREAM_DECODER_READ_STATUS_ABORT;
  *bytes = static_cast<size_t>(OvFileRead(me._file, *bytes, buffer));
  return *bytes == 0 ? FLAC__STREAM_DECODER_READ_STATUS_END_OF_STREAM : FLAC__STREAM_DECODER_READ_STATUS_CONTINUE;
}

FLAC__StreamDecoderSeekStatus OvFlacMetaData::seek_callback(const FLAC__StreamDecoder*,
                                                            FLAC__uint64 absoluteByteOffset,
                                                            void* clientData) noexcept {
  // A failed seek is reported: reading on from the wrong place would mix up blocks.
  if (absoluteByteOffset > uint64_t(INT64_MAX)) return FLAC__STREAM_DECODER_SEEK_STATUS_ERROR;
  return OvFileSeek(self(clientData)._file, static_cast<int64_t>(absoluteByteOffset), kOvFileSeekSet) == 0
             ? FLAC__STREAM_DECODER_SEEK_STATUS_OK
             : FLAC__STREAM_DECODER_SEEK_STATUS_ERROR;
}

FLAC__StreamDecoderTellStatus OvFlacMetaData::tell_callback(const FLAC__StreamDecoder*,
                                                            FLAC__uint64* absoluteByteOffset,
                                                            void* clientData) noexcept {
  *absoluteByteOffset = OvFileTell(self(clientData)._file);
  return *absoluteByteOffset == kOvFileFailed ? FLAC__STREAM_DECODER_TELL_STATUS_ERROR
                                              : FLAC__STREAM_DECODER_TELL_STATUS_OK;
}

FLAC__StreamDecoderLengthStatus OvFlacMetaData::length_callback(const FLAC__StreamDecoder*,
                                                                FLAC__uint64* streamLength,
                                                                void* clientData) noexcept {
  // A stream of unknown length (a pipe, some network streams) says so.
  *streamLength = OvFileSize(self(clientData)._file);
  return *streamLength == kOvFileFailed ? FLAC__STREAM_DECODER_LENGTH_STATUS_UNSUPPORTED
                                        : FLAC__STREAM_DECODER_LENGTH_STATUS_OK;
}

FLAC__bool OvFlacMetaData::eof_callback(const FLAC__StreamDecoder*, void* clientData) noexcept {
  OvFlacMetaData& me = self(clientData);
  return OvFileSize(me._file) == OvFileTell(me._file);
}

FLAC__StreamDecoderWriteStatus OvFlacMetaData::write_callback(const FLAC__StreamDecoder*, const FLAC__Frame*,
                                                              const FLAC__int32* const[], void*) noexcept {
  return FLAC__STREAM_DECODER_WRITE_STATUS_ABORT;  // no audio is decoded here
}

void OvFlacMetaData::metadata_callback(const FLAC__StreamDecoder*, const FLAC__StreamMetadata* metadata,
                                       void* clientData) noexcept {
  OvFlacMetaData& me = self(clientData);
  try {
    me.takeMetadata(*metadata);
  } catch (...) {  // memory ran out: the read fails rather than giving part of the tags
    me._failed = true;
  }
}

void OvFlacMetaData::error_callback(const FLAC__StreamDecoder*, FLAC__StreamDecoderErrorStatus, void*) noexcept {}

void OvFlacMetaData::takeMetadata(const FLAC__StreamMetadata& metadata) {
  switch (metadata.type) {
    case FLAC__METADATA_TYPE_STREAMINFO: {
      const FLAC__StreamMetadata_StreamInfo& info = metadata.data.stream_info;
      _sampleRate = info.sample_rate;
      _bitsPerSample = info.bits_per_sample;
      _channels = info.channels;
      if (_sampleRate != 0) _durationMs = info.total_samples * 1000 / _sampleRate;
      break;
    }
    case FLAC__METADATA_TYPE_VORBIS_COMMENT: {
      const FLAC__StreamMetadata_VorbisComment& comments = metadata.data.vorbis_comment;
      for (FLAC__uint32 i = 0; i < comments.num_comments; ++i) {
        const FLAC__StreamMetadata_VorbisComment_Entry& entry = comments.comments[i];
        if (entry.length == 0 || !entry.entry) continue;
        const std::string_view text(reinterpret_cast<const char*>(entry.entry), entry.length);
        const size_t equals = text.find('=');
        if (equals == std::string_view::npos || equals == 0) continue;
        // Field names are ASCII; upper-casing them by the C library would depend on the locale.
        std::string name = TagText::repairedUTF8(text.substr(0, equals));
        for (char& c : name) c = asciiUpper(c);
        std::string value = TagText::repairedUTF8(text.substr(equals + 1));
        if (name == "LYRICS") {
          LRCParser parser(value);
          if (parser.parse()) value = parser.text();
        }
        _comments.insert_or_assign(std::move(name), std::move(value));
      }
      break;
    }
    case FLAC__METADATA_TYPE_PICTURE:
      if (_readPicture) {
        const FLAC__StreamMetadata_Picture& picture = metadata.data.picture;
        _picture.assign(picture.data, picture.data + picture.data_length);
        _hasPicture = true;
      }
      break;
    default:
      break;
  }
}
