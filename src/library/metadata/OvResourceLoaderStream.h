// TagLib's I/O stream for a file on a storage accessory: every read becomes a byte-range
// request to an OvCustomAVARLDelegate, which answers it from its block-cached reader (opened
// by the first request). The stream keeps its own position; the size comes from the first
// request's content information. Read only.
#pragma once

#include <taglib/tiostream.h>

#include <optional>
#include <string>

#include "library/metadata/OvCustomAVARLDelegate.h"
#include "platform/Url.h"

class OvResourceLoaderStream final : public TagLib::IOStream {
 public:
  // The delegate is borrowed.
  OvResourceLoaderStream(OvCustomAVARLDelegate& delegate, platform::Url url)
      : delegate_(delegate), url_(std::move(url)) {}

  TagLib::FileName name() const override { return url_.string().c_str(); }
  TagLib::ByteVector readBlock(unsigned long length) override;
  void writeBlock(const TagLib::ByteVector& data) override {}
  void insert(const TagLib::ByteVector& data, unsigned long start = 0, unsigned long replace = 0) override {}
  void removeBlock(unsigned long start = 0, unsigned long length = 0) override {}
  bool readOnly() const override { return true; }
  bool isOpen() const override { return true; }
  void seek(long offset, Position p = Beginning) override;
  void clear() override {}
  long tell() const override { return position_; }
  long length() override;
  void truncate(long length) override {}

  // Whether a request failed (the file could not be opened or is of a type not served).
  bool failed() const { return failed_; }

 private:
  // Asks for `length` bytes at the position (0: only the content information).
  OvResourceLoadingRequest request(uint64_t length);

  OvCustomAVARLDelegate& delegate_;
  platform::Url url_;
  long position_ = 0;
  std::optional<uint64_t> length_;
  bool failed_ = false;
};
