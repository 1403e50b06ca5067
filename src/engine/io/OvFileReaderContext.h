// A plain record of functions shaped exactly like libFLAC's stream-decoder read, seek, tell,
// length and end-of-file callbacks, over a reader of a file opened through the byte-stream
// functions. The record itself is the callbacks' client data. A read that delivers the last
// bytes answers end of stream together with them; libFLAC uses the bytes.
#pragma once

#include <FLAC/stream_decoder.h>

#include <cstdint>
#include <memory>

#include "engine/io/IOvFileReader.h"
#include "platform/Url.h"

struct OvFileReaderContext {
  IOvFileReader* reader = nullptr;  // owned: released by close
  uint64_t fileSize = 0;            // kOvFileFailed: unknown (a pipe); the end is where reads stop
  bool readEnded = false;           // a read found no more bytes (for an unknown size)
  int32_t isExternalStorage = 0;  // 1 for a file on the external storage
  void (*close)(OvFileReaderContext* context) = nullptr;
  FLAC__StreamDecoderReadCallback read = nullptr;
  FLAC__StreamDecoderSeekCallback seek = nullptr;
  FLAC__StreamDecoderTellCallback tell = nullptr;
  FLAC__StreamDecoderLengthCallback length = nullptr;
  FLAC__StreamDecoderEofCallback eof = nullptr;
};

// Calls the record's close function, then frees the record.
struct OvFileReaderContextRelease {
  void operator()(OvFileReaderContext* context) const noexcept;
};
using OvFileReaderContextPtr = std::unique_ptr<OvFileReaderContext, OvFileReaderContextRelease>;

// Opens the URL for reading, with a block cache in front of Wi-Fi storage files. Null when
// the file cannot be opened or is empty (nothing to decode); a stream of unknown size (standard
// input from a pipe) is read to where its reads stop, without a length.
OvFileReaderContextPtr OvFileReaderContextCreate(const platform::Url& url);
