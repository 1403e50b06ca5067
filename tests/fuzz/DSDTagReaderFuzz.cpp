// Fuzz target: the DSD tag reader (DSDTagReader over the engine's DSF and DSDIFF readers and
// the ID3v2 reader) on any bytes served as a "storage" file, named .dff when they begin like
// a DSDIFF form and .dsf otherwise. Any outcome but a crash, a hang or a sanitizer report is
// fine; every text must be valid UTF-8.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "engine/io/OvByteStream.h"
#include "library/metadata/DSDTagReader.h"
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
  const bool dsdiff = size >= 4 && std::memcmp(data, "FRM8", 4) == 0;
  const auto reader =
      DSDTagReader::create(platform::Url::parse(dsdiff ? "storage:///input.dff" : "storage:///input.dsf"), true);
  if (!reader) return 0;
  for (const std::string* text : {&reader->album(), &reader->albumArtist(), &reader->artist(), &reader->year(),
                                  &reader->track(), &reader->genre(), &reader->title(), &reader->composer(),
                                  &reader->lyrics()}) {
    if (!TagText::isValidUTF8(*text)) {
      std::fprintf(stderr, "DSDTagReaderFuzz: a text is malformed UTF-8\n");
      std::abort();
    }
  }
  if (reader->picture() && reader->picture()->size() > size) {
    std::fprintf(stderr, "DSDTagReaderFuzz: a picture larger than the file\n");
    std::abort();
  }
  (void)reader->duration();
  return 0;
}
