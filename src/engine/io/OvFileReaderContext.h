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
  uint64_t fileSize = 0;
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
// the file cannot be opened or its size is 0 or unknown (nothing to decode).
OvFileReaderContextPtr OvFileReaderContextCreate(const platform::Url& url);
