// TagLib's I/O stream over a file reader of the byte-stream API, so that TagLib parses tags of
// local files and of files on the storage accessories through the same readers (and the same
// block cache) as everything else. Read only: every write is refused. The reader is borrowed.
#pragma once

#include <taglib/tiostream.h>

#include <string>

#include "engine/io/IOvFileReader.h"

class OvTagLibStream final : public TagLib::IOStream {
 public:
  // `name` only names the stream in TagLib's messages.
  OvTagLibStream(IOvFileReader& reader, std::string name) : reader_(reader), name_(std::move(name)) {}

  TagLib::FileName name() const override { return name_.c_str(); }
  TagLib::ByteVector readBlock(unsigned long length) override;
  void writeBlock(const TagLib::ByteVector& data) override {}
  void insert(const TagLib::ByteVector& data, unsigned long start = 0, unsigned long replace = 0) override {}
  void removeBlock(unsigned long start = 0, unsigned long length = 0) override {}
  bool readOnly() const override { return true; }
  bool isOpen() const override { return true; }
  void seek(long offset, Position p = Beginning) override;
  void clear() override {}
  long tell() const override;
  long length() override;
  void truncate(long length) override {}

 private:
  IOvFileReader& reader_;
  std::string name_;
};
