// Fuzz target: the FLAC converter (OvFlacAudioConverter over OvFlacDecoder: libFLAC, its decode
// thread and ring) over any bytes served as a byte stream: open, take the working format,
// decode, seek to a few places the input chooses, decode again. Any outcome but a crash, a
// hang (a wait that never ends) or a sanitizer report is fine; a stream that ends in an error
// must still end.
#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <vector>

#include "engine/convert/OvFlacAudioConverter.h"
#include "engine/io/OvByteStream.h"
#include "engine/pcm/OvAudioBufferList.h"
#include "engine/pcm/OvStreamDescription.h"
#include "platform/Url.h"

namespace {

// The input as a read-only stream.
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
    if (base + offset < 0) return kOvFileFailed;
    position_ = std::min<uint64_t>(uint64_t(base + offset), bytes_->size());
    return 0;
  }
  uint64_t fileSize() override { return bytes_->size(); }

 private:
  std::shared_ptr<const std::vector<uint8_t>> bytes_;
  uint64_t position_ = 0;
};

// Serves the current input under the "http" scheme (a plain reader, decoded on the caller's
// thread, no storage dispatch).
class InputScheme : public OvByteStreamScheme {
 public:
  std::shared_ptr<const std::vector<uint8_t>> input;
  OvFileRef open(const platform::Url&, int32_t mode) override {
    return mode == kOvFileModeRead && input ? std::make_shared<InputStream>(input) : nullptr;
  }
};

// Bounds the work per input: long streams are not findings.
constexpr uint32_t kBlockFrames = 4096;
constexpr uint64_t kMaxFramesPerPass = 1 << 19;
constexpr auto kStall = std::chrono::seconds(20);

void decodeSome(OvFlacAudioConverter& converter, OvAudioBufferList& list) {
  for (uint64_t done = 0; done < kMaxFramesPerPass;) {
    uint32_t frames = kBlockFrames;
    if (!converter.waitUntilReadable(frames, kStall)) {
      std::fprintf(stderr, "FlacDecoderFuzz: decoding stalled\n");
      std::abort();
    }
    uint32_t endOfFile = 0;
    const uint32_t got = converter.read(&list, frames ? frames : kBlockFrames, &endOfFile);
    done += got;
    if (endOfFile || got == 0) return;
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const auto scheme = [] {
    auto s = std::make_shared<InputScheme>();
    OvRegisterByteStreamScheme("http", s);
    return s;
  }();
  scheme->input = std::make_shared<const std::vector<uint8_t>>(data, data + size);
  OvFlacAudioConverter converter;
  if (converter.open(platform::Url::parse("http://fuzz/input.flac")) != kOvAudioConverterOpenOK) return 0;
  tagOvAudioFormat source{};
  converter.getInputFormat(&source);
  OvStreamDescription format;
  if (!OvMakeFloatPlanarDescription(&format, source.sampleRate, source.channels) || !converter.setOutputFormat(format))
    return 0;
  std::vector<std::vector<float>> planes(source.channels, std::vector<float>(kBlockFrames));
  auto list = OvAllocateAudioBufferList(source.channels);
  for (uint32_t c = 0; c < source.channels; ++c) list->mBuffers[c] = {1, kBlockFrames * 4, planes[c].data()};
  decodeSome(converter, *list);
  const uint32_t duration = converter.getDuration();
  for (size_t i = 0; i < 3 && i < size; ++i) {
    converter.seekTo(duration ? uint32_t(uint64_t(data[i]) * duration / 255) : data[i]);
    decodeSome(converter, *list);
    (void)converter.hasFailed();
    (void)converter.getPosition();
  }
  converter.close();
  return 0;
}
