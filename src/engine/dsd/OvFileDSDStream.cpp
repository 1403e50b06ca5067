/*
 * Adapts a file reader to the stream interface of the DSD readers, choosing the kind of reader by
 * where the URL lies. Without an open reader the calls still answer: reads and positions give 0,
 * seeks fail and the stream counts as ended.
 */
#include "engine/dsd/OvFileDSDStream.h"

#include "engine/io/OvBufferedReader.h"
#include "engine/io/OvFileHandle.h"
#include "engine/io/OvFileReader.h"

OvFileDSDStream::~OvFileDSDStream() { close(); }

bool OvFileDSDStream::open(const platform::Url& url) {
  close();
  OvFileRef handle = OvFileOpen(url, kOvFileModeRead);
  if (!handle) return false;
  try {
    if (OvIsWirelessStorageURL(url))
      reader_ = std::make_unique<OvBufferedReader>(handle, OvBufferedReader::kDefaultBlockBytes,
                                                   OvBufferedReader::kDefaultBlockCount);
    else
      reader_ = std::make_unique<OvFileReader>(handle);
  } catch (...) {
    // When building the reader throws, there is no reader to close the handle later, so it is
    // closed here.
    OvFileClose(handle);
    return false;
  }
  lastReadSize_ = 0;
  return true;
}

void OvFileDSDStream::close() {
  if (!reader_) return;
  reader_->close();
  reader_.reset();
}

uint64_t OvFileDSDStream::read(void* destination, uint64_t count) {
  lastReadSize_ = reader_ ? reader_->read(count, destination) : 0;
  return lastReadSize_;
}

uint64_t OvFileDSDStream::tell() { return reader_ ? reader_->tell() : 0; }

bool OvFileDSDStream::seek(uint64_t position) {
  // A position above INT64_MAX would turn negative in the signed call, so it is refused.
  return position <= uint64_t(INT64_MAX) && seek(int64_t(position), 0);
}

bool OvFileDSDStream::seek(int64_t offset, int32_t origin) {
  if (!reader_ || origin < 0 || origin > 2) return false;
  return reader_->seek(offset, origin);
}

bool OvFileDSDStream::isEOF() { return !reader_ || reader_->tell() == reader_->getFileSize(); }

uint64_t OvFileDSDStream::getSize() {
  if (!reader_) return 0;
  const uint64_t size = reader_->getFileSize();
  return size == kOvFileFailed ? kDSDStreamSizeUnknown : size;
}
