// A byte stream over another that a test changes only where it needs to (usually its reads).
#pragma once

#include <utility>

#include "engine/io/OvFileHandle.h"

class ForwardingSource : public OvByteStream {
 public:
  explicit ForwardingSource(OvFileRef inner) : inner_(std::move(inner)) {}
  void close() override { inner_->close(); }
  uint64_t read(uint64_t count, void* buffer) override { return inner_->read(count, buffer); }
  uint64_t write(uint64_t, const void*) override { return 0; }
  uint64_t tell() override { return inner_->tell(); }
  uint64_t seek(int64_t offset, int32_t origin) override { return inner_->seek(offset, origin); }
  uint64_t fileSize() override { return inner_->fileSize(); }

 protected:
  OvFileRef inner_;
};
