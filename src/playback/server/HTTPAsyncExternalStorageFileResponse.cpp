/*
 * Serves a file in chunks through a two-call handshake: a read that finds no chunk ready schedules
 * a step on the queue and returns nothing, the step stores a chunk and notifies the connection,
 * and a later read collects it. Two positions are kept, fileOffset_ for bytes handed over and
 * readOffset_ for bytes read from the file. The mutex guards what both threads touch.
 */
#include "playback/server/HTTPAsyncExternalStorageFileResponse.h"

#include <algorithm>
#include <new>

#include "engine/io/OvFileHandle.h"

std::unique_ptr<HTTPAsyncExternalStorageFileResponse> HTTPAsyncExternalStorageFileResponse::initWithFileURL(
    const platform::Url& fileURL, HTTPConnection* connection) {
  // This handle only proves that the file opens and measures it; the one used for reading is
  // opened later.
  OvFileRef handle = OvFileOpen(fileURL, 0);
  if (!handle) return nullptr;
  uint64_t length = OvFileSize(handle);
  OvFileClose(handle);
  if (length == kOvFileFailed) return nullptr;
  return std::unique_ptr<HTTPAsyncExternalStorageFileResponse>(
      new HTTPAsyncExternalStorageFileResponse(fileURL, connection, length));
}

HTTPAsyncExternalStorageFileResponse::HTTPAsyncExternalStorageFileResponse(platform::Url fileURL,
                                                                           HTTPConnection* connection,
                                                                           uint64_t fileLength)
    : fileURL_(std::move(fileURL)), fileLength_(fileLength), connection_(connection) {}

HTTPAsyncExternalStorageFileResponse::~HTTPAsyncExternalStorageFileResponse() {
  // Without a queue the file was never opened for reading, so there is nothing to cancel or close.
  if (queue_) {
    queue_->sync([this] {
      {
        std::lock_guard lock(mutex_);
        connection_ = nullptr;
      }
      cancelReadSource();
    });
  }
}

uint64_t HTTPAsyncExternalStorageFileResponse::offset() {
  std::lock_guard lock(mutex_);
  return fileOffset_;
}

bool HTTPAsyncExternalStorageFileResponse::isDone() {
  std::lock_guard lock(mutex_);
  // Counts bytes handed over, not bytes read, so a last chunk still waiting in data_ keeps this
  // false.
  return fileOffset_ == fileLength_;
}

bool HTTPAsyncExternalStorageFileResponse::isAborted() {
  std::lock_guard lock(mutex_);
  return aborted_;
}

bool HTTPAsyncExternalStorageFileResponse::openFileIfNeeded() {
  if (isAborted()) return false;
  // The queue is created only after a successful open, so its presence doubles as the "file is
  // open" flag.
  if (queue_) return true;
  return openFileAndSetupReadSource();
}

bool HTTPAsyncExternalStorageFileResponse::openFileAndSetupReadSource() {
  handle_ = OvFileOpen(fileURL_, 0);
  if (!handle_) {
    // The file was there when the response was made: tell the connection rather than leave
    // it waiting for a body.
    abort();
    return false;
  }
  readSourceSuspended_ = true;
  readSourceCancelled_ = false;
  queue_ = std::make_unique<platform::DispatchQueue>(kQueueLabel);
  return true;
}

void HTTPAsyncExternalStorageFileResponse::setOffset(uint64_t offset) {
  if (!openFileIfNeeded()) return;
  {
    std::lock_guard lock(mutex_);
    fileOffset_ = offset;
    // A chunk read from the old position must not be handed out after the move.
    data_.reset();
  }
  queue_->sync([this, offset] {
    readOffset_ = offset;
    readBufferOffset_ = 0;
    if (OvFileSeek(handle_, static_cast<int64_t>(offset), 0) != 0) abort();
  });
}

std::span<const uint8_t> HTTPAsyncExternalStorageFileResponse::readDataOfLength(uint64_t length) {
  {
    // The lock ends before the sync below: a running step needs this mutex to store its chunk, so
    // waiting for the queue while holding it would deadlock.
    std::lock_guard lock(mutex_);
    if (data_) {
      handed_ = std::move(*data_);
      data_.reset();
      fileOffset_ += handed_.size();
      // The whole stored chunk is returned whatever `length` says now; its size was settled by the
      // request that started the step.
      return {handed_.data(), handed_.size()};
    }
  }
  if (!openFileIfNeeded()) return {};
  queue_->sync([this, length] {
    readRequestLength_ = length;
    resumeReadSource();
  });
  return {};
}

void HTTPAsyncExternalStorageFileResponse::connectionDidClose() {
  if (!queue_) return;
  queue_->sync([this] {
    {
      std::lock_guard lock(mutex_);
      connection_ = nullptr;
    }
    cancelReadSource();
  });
}

void HTTPAsyncExternalStorageFileResponse::pauseReadSource() { readSourceSuspended_ = true; }

void HTTPAsyncExternalStorageFileResponse::resumeReadSource() {
  // Only a suspended source is resumed, so a second request before the step has run changes the
  // wanted length without queueing another step.
  if (!readSourceSuspended_ || readSourceCancelled_) return;
  readSourceSuspended_ = false;
  queue_->async([this] {
    if (!readSourceCancelled_) readStep();
  });
}

void HTTPAsyncExternalStorageFileResponse::cancelReadSource() {
  // Both connectionDidClose and the destructor come here; the flag makes sure the handle is closed
  // once.
  if (readSourceCancelled_) return;
  readSourceCancelled_ = true;
  readSourceSuspended_ = true;
  OvFileClose(handle_);
}

void HTTPAsyncExternalStorageFileResponse::readStep() {
  // The comparisons keep the unsigned subtractions from wrapping. For a 100-byte file at
  // readOffset_ 64 with 64 bytes requested, wanted is 64, left is 36 and count is 36.
  uint64_t wanted = readRequestLength_ > readBufferOffset_ ? readRequestLength_ - readBufferOffset_ : 0;
  uint64_t left = fileLength_ > readOffset_ ? fileLength_ - readOffset_ : 0;
  uint64_t count = std::min({wanted, left, fileLength_});
  // The buffer grows but does not shrink: after a 64-byte step, a 36-byte one reuses it, and
  // readBufferOffset_ marks how much is valid.
  if (readBuffer_.empty() || count > readBuffer_.size() - readBufferOffset_) {
    try {
      readBuffer_.resize(readBufferOffset_ + count);
    } catch (const std::bad_alloc&) {
      pauseReadSource();
      abort();
      return;
    }
  }
  uint64_t got = count == 0 ? 0 : OvFileRead(handle_, count, readBuffer_.data() + readBufferOffset_);
  if (got == 0 || got == kOvFileFailed) {
    pauseReadSource();
    abort();
    return;
  }
  readOffset_ += got;
  readBufferOffset_ += got;
  // Each step suspends the source again; otherwise the next resumeReadSource would return early
  // and queue nothing.
  pauseReadSource();
  processReadBuffer();
}

void HTTPAsyncExternalStorageFileResponse::processReadBuffer() {
  // The mutex stays held during the callback and is not recursive, so the connection must not call
  // the locking methods from inside it.
  std::lock_guard lock(mutex_);
  data_.emplace(readBuffer_.begin(), readBuffer_.begin() + static_cast<ptrdiff_t>(readBufferOffset_));
  readBufferOffset_ = 0;
  if (connection_) connection_->responseHasAvailableData(*this);
}

void HTTPAsyncExternalStorageFileResponse::abort() {
  std::lock_guard lock(mutex_);
  aborted_ = true;
  if (connection_) connection_->responseDidAbort(*this);
}
