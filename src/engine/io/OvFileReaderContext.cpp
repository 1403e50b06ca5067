/*
 * Opens a URL, puts a reader over the handle and gives libFLAC callbacks that find that reader
 * through their client data. The size taken at creation decides where the stream ends; when it is
 * unknown, a flag shared by the read, seek and end-of-file callbacks marks the end instead. The
 * record's deleter closes the reader before it frees the record, so the decoder must be done with
 * the record by then.
 */
#include "engine/io/OvFileReaderContext.h"

#include "engine/io/OvBufferedReader.h"
#include "engine/io/OvFileHandle.h"
#include "engine/io/OvFileReader.h"

namespace {

OvFileReaderContext* contextOf(void* clientData) { return static_cast<OvFileReaderContext*>(clientData); }

// OvFileReader's destructor leaves its handle open, so close() has to come before the delete.
// Clearing the pointer makes a second call return at once.
void closeContext(OvFileReaderContext* context) {
  if (!context || !context->reader) return;
  context->reader->close();
  delete context->reader;
  context->reader = nullptr;
}

FLAC__StreamDecoderReadStatus readBytes(const FLAC__StreamDecoder*, FLAC__byte buffer[], size_t* bytes,
                                        void* clientData) noexcept {
  OvFileReaderContext* context = contextOf(clientData);
  if (!context || !context->reader || !bytes) return FLAC__STREAM_DECODER_READ_STATUS_ABORT;
  const uint64_t got = *bytes == 0 ? 0 : context->reader->read(*bytes, buffer);
  *bytes = size_t(got);
  // With an unknown size, this flag is the one thing atEnd() can go by.
  if (got == 0) context->readEnded = true;
  if (got == 0 || (context->fileSize != kOvFileFailed && context->reader->tell() >= context->fileSize))
    return FLAC__STREAM_DECODER_READ_STATUS_END_OF_STREAM;
  return FLAC__STREAM_DECODER_READ_STATUS_CONTINUE;
}

FLAC__StreamDecoderSeekStatus seekTo(const FLAC__StreamDecoder*, FLAC__uint64 offset, void* clientData) noexcept {
  OvFileReaderContext* context = contextOf(clientData);
  if (!context || !context->reader) return FLAC__STREAM_DECODER_SEEK_STATUS_ERROR;
  // A failed seek must reach libFLAC, or it decodes from the wrong place.
  if (offset > uint64_t(INT64_MAX) || !context->reader->seek(int64_t(offset), 0))
    return FLAC__STREAM_DECODER_SEEK_STATUS_ERROR;
  // Bytes may follow the new position; a flag left set would keep atEnd() reporting the end of a
  // stream of unknown size.
  context->readEnded = false;
  return FLAC__STREAM_DECODER_SEEK_STATUS_OK;
}

FLAC__StreamDecoderTellStatus tellPosition(const FLAC__StreamDecoder*, FLAC__uint64* offset,
                                           void* clientData) noexcept {
  OvFileReaderContext* context = contextOf(clientData);
  if (!context || !context->reader || !offset) return FLAC__STREAM_DECODER_TELL_STATUS_ERROR;
  *offset = context->reader->tell();
  return FLAC__STREAM_DECODER_TELL_STATUS_OK;
}

FLAC__StreamDecoderLengthStatus streamLength(const FLAC__StreamDecoder*, FLAC__uint64* length,
                                             void* clientData) noexcept {
  OvFileReaderContext* context = contextOf(clientData);
  if (!context || !length) return FLAC__STREAM_DECODER_LENGTH_STATUS_ERROR;
  // Unsupported rather than an error: the stream can still be decoded, just without a length.
  if (context->fileSize == kOvFileFailed) return FLAC__STREAM_DECODER_LENGTH_STATUS_UNSUPPORTED;
  *length = context->fileSize;
  return FLAC__STREAM_DECODER_LENGTH_STATUS_OK;
}

FLAC__bool atEnd(const FLAC__StreamDecoder*, void* clientData) noexcept {
  OvFileReaderContext* context = contextOf(clientData);
  if (!context || !context->reader) return false;
  if (context->fileSize == kOvFileFailed) return context->readEnded;
  return context->reader->tell() >= context->fileSize;
}

}  // namespace

void OvFileReaderContextRelease::operator()(OvFileReaderContext* context) const noexcept {
  if (!context) return;
  if (context->close) context->close(context);
  delete context;
}

OvFileReaderContextPtr OvFileReaderContextCreate(const platform::Url& url) {
  OvFileReaderContextPtr context(new (std::nothrow) OvFileReaderContext{});
  if (!context) return nullptr;
  // Set before the early returns below: the deleter calls it there too, and with no reader yet it
  // does nothing.
  context->close = closeContext;
  OvFileRef handle = OvFileOpen(url, kOvFileModeRead);
  if (!handle) return nullptr;
  const uint64_t size = OvFileSize(handle);
  // An unknown size is kOvFileFailed, not 0, so a pipe passes this test. No reader owns the handle
  // yet, so it is closed here.
  if (size == 0) {
    OvFileClose(handle);
    return nullptr;
  }
  if (OvIsWirelessStorageURL(url))
    context->reader = new OvBufferedReader(std::move(handle));
  else
    context->reader = new OvFileReader(std::move(handle));
  context->fileSize = context->reader->getFileSize();
  context->isExternalStorage = OvIsExternalStorageURL(url) ? 1 : 0;
  context->read = readBytes;
  context->seek = seekTo;
  context->tell = tellPosition;
  context->length = streamLength;
  context->eof = atEnd;
  return context;
}
