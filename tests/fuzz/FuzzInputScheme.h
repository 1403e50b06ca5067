// The fuzz input served as the file behind any URL of a scheme, so that code which opens URLs
// through the byte-stream API reads it: a read-only stream over the bytes, seeks clamped to them.
#pragma once

#include <algorithm>
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "engine/io/OvByteStream.h"
#include "platform/Url.h"

namespace fuzzinput {

class InputStream : public OvByteStream {
 public:
  explicit InputStream(std::shared_ptr<const std::vector<uint8_t>> bytes) : bytes_(std::move(bytes)) {}
  void close() override {}
  uint64_t read(uint64_t count, void* buffer) override {
    if (position_ >= bytes_->size()) return 0;
    const uint64_t n = std::min<uint64_t>(count, bytes_->size() - position_);
    std::copy_n(bytes_->data() + position_, size_t(n), static_cast<uint8_t*>(buffer));
    position_ += n;
    return n;
  }
  uint64_t write(uint64_t, const void*) override { return 0; }
  uint64_t tell() override { return position_; }
  uint64_t seek(int64_t offset, int32_t origin) override {
    const int64_t size = int64_t(bytes_->size());
    const int64_t base = origin == kOvFileSeekSet ? 0 : origin == kOvFileSeekCurrent ? int64_t(position_) : size;
    if (offset < -base) return kOvFileFailed;
    position_ = uint64_t(std::min(base + offset, size));
    return 0;
  }
  uint64_t fileSize() override { return bytes_->size(); }

 private:
  std::shared_ptr<const std::vector<uint8_t>> bytes_;
  uint64_t position_ = 0;
};

class InputScheme : public OvByteStreamScheme {
 public:
  std::shared_ptr<const std::vector<uint8_t>> input;
  OvFileRef open(const platform::Url&, int32_t mode) override {
    return mode == kOvFileModeRead && input ? std::make_shared<InputStream>(input) : nullptr;
  }
};

// Registers the scheme on first use, then makes this input the file behind its URLs.
inline void serve(const std::string& scheme, const uint8_t* data, size_t size) {
  static std::map<std::string, std::shared_ptr<InputScheme>> schemes;
  auto& registered = schemes[scheme];
  if (!registered) {
    registered = std::make_shared<InputScheme>();
    OvRegisterByteStreamScheme(scheme, registered);
  }
  registered->input = std::make_shared<const std::vector<uint8_t>>(data, data + size);
}

}  // namespace fuzzinput
