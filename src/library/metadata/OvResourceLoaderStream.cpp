/*
 * Turns TagLib's sequential reads into separate offset-and-length requests. readBlock trims the
 * range to the file and a fixed ceiling, request sends it, and the position advances by the bytes
 * that came back. The size is cached once learned, and a failure sticks: later reads return empty
 * without asking the delegate again.
 */
#include "library/metadata/OvResourceLoaderStream.h"

#include <algorithm>
#include <limits>

namespace {

constexpr unsigned long kMaxBlockBytes = 256ul << 20;

}  // namespace

OvResourceLoadingRequest OvResourceLoaderStream::request(uint64_t length) {
  OvResourceLoadingRequest request;
  request.url = url_;
  request.requestedOffset = position_;
  request.requestedLength = int64_t(length);
  request.wantsContentInformation = !length_.has_value();
  // A fresh request is neither cancelled nor finished: it goes straight to the handler, which
  // answers false when the file's type is not served or the file cannot be opened.
  if (!delegate_.handleCustomKeyRequest(request)) failed_ = true;
  if (request.wantsContentInformation && !failed_) length_ = request.contentLength;
  return request;
}

TagLib::ByteVector OvResourceLoaderStream::readBlock(unsigned long length) {
  if (failed_ || length == 0) return TagLib::ByteVector();
  // length() may itself send the first request, hence the second look at failed_ below.
  const long size = this->length();
  if (failed_ || position_ >= size) return TagLib::ByteVector();
  const uint64_t wanted = std::min<uint64_t>({length, uint64_t(size - position_), kMaxBlockBytes});
  OvResourceLoadingRequest answer = request(wanted);
  if (failed_ || answer.data.empty()) return TagLib::ByteVector();
  position_ += long(answer.data.size());
  return TagLib::ByteVector(reinterpret_cast<const char*>(answer.data.data()), unsigned(answer.data.size()));
}

void OvResourceLoaderStream::seek(long offset, Position p) {
  long base = 0;
  if (p == Current) base = position_;
  else if (p == End) base = length();
  // A target before the start leaves the position; one past the end is accepted, and readBlock
  // then returns nothing.
  if (base + offset >= 0) position_ = base + offset;
}

long OvResourceLoaderStream::length() {
  if (!length_ && !failed_) request(0);
  return long(std::min<uint64_t>(length_.value_or(0), uint64_t(std::numeric_limits<long>::max())));
}
