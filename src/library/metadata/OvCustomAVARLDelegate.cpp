#include "library/metadata/OvCustomAVARLDelegate.h"

#include <algorithm>

#include "engine/io/OvFileHandle.h"

namespace {

std::string lowercase(std::string text) {
  for (char& c : text)
    if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
  return text;
}

}  // namespace

OvCustomAVARLDelegate::~OvCustomAVARLDelegate() {
  if (_reader) _reader->close();
}

bool OvCustomAVARLDelegate::shouldWaitForLoadingOfRequestedResource(OvResourceLoadingRequest& request) {
  if (!request.cancelled && !request.finished) handleCustomKeyRequest(request);
  return true;
}

bool OvCustomAVARLDelegate::handleCustomKeyRequest(OvResourceLoadingRequest& request) {
  if (_contentType.empty()) {
    const std::string extension = lowercase(request.url.pathExtension());
    if (extension == "m4a") _contentType = kContentTypeM4A;
    else if (extension == "mp3") _contentType = kContentTypeMP3;
    else {
      request.finished = true;
      return false;
    }
  }
  if (!_reader) {
    OvFileRef handle = OvFileOpen(request.url, kOvFileModeRead);
    if (!handle) {
      request.error = platform::Error{kURLErrorDomain, kURLErrorBadURL, "The file cannot be opened.", {}};
      request.finished = true;
      return false;
    }
    _reader = std::make_unique<OvBufferedReader>(std::move(handle), kBlockBytes, kBlockCount);
  }
  const int64_t offset = request.currentOffset != 0 ? request.currentOffset : request.requestedOffset;
  if (offset >= 0 && uint64_t(offset) != _reader->tell()) _reader->seek(offset, 0);
  if (request.wantsContentInformation) {
    request.byteRangeAccessSupported = true;
    request.contentType = _contentType;
    request.contentLength = _reader->getFileSize();
  }
  uint64_t length = uint64_t(std::max<int64_t>(request.requestedLength, 0));
  if (request.requestsAllDataToEndOfResource) length = std::min(length, kMaxBytesToEnd);
  // A range past the end gets what is there.
  const uint64_t size = _reader->getFileSize();
  const uint64_t position = _reader->tell();
  length = std::min(length, position < size ? size - position : 0);
  request.data.resize(length);
  const uint64_t got = length ? _reader->read(length, request.data.data()) : 0;
  request.data.resize(std::min(got, length));
  request.finished = true;
  return true;
}

std::unique_ptr<OvBufferedReader> OvCustomAVARLDelegate::detachAndGetFileReader() { return std::move(_reader); }
