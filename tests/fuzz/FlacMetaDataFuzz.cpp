// Fuzz target: the FLAC tag reader (OvFlacMetaData: libFLAC's stream decoder over the byte
// stream, Vorbis comments, timed lyrics, pictures) on any bytes served as a "storage" file.
// Any outcome but a crash, a hang or a sanitizer report is fine; every text must be valid
// UTF-8 and a picture no larger than the input.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "engine/io/OvByteStream.h"
#include "library/metadata/OvFlacMetaData.h"
#include "library/metadata/TagText.h"
#include "platform/Url.h"

namespace {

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
    const int64_t base = origin == kOvFileSeekSet ? 0 : origin == kOvFileSeekCurrent ? int64_t(position_) : int64_t(bytes_->size());
    if (offset < -base || base + offset > int64_t(bytes_->size())) return kOvFileFailed;
    position_ = uint64_t(base + offset);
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

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const auto scheme = [] {
    auto s = std::make_shared<InputScheme>();
    OvRegisterByteStreamScheme("storage", s);
    return s;
  }();
  scheme->input = std::make_shared<const std::vector<uint8_t>>(data, data + size);
  const auto flac = OvFlacMetaData::create(platform::Url::parse("storage:///input.flac"), true);
  if (!flac) return 0;
  for (const auto& [name, value] : flac->comments()) {
    if (!TagText::isValidUTF8(name) || !TagText::isValidUTF8(value)) {
      std::fprintf(stderr, "FlacMetaDataFuzz: a comment is malformed UTF-8\n");
      std::abort();
    }
  }
  if (flac->picture() && flac->picture()->size() > size) {
    std::fprintf(stderr, "FlacMetaDataFuzz: a picture larger than the file\n");
    std::abort();
  }
  (void)flac->duration();
  return 0;
}
