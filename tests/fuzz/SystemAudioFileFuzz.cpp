// Fuzz target: the system decoders' open-and-decode path (OvFFmpegAudioFile, linked directly:
// libavformat over a reader, libavcodec, libswresample) over any bytes: open, decode, seek to a few places the
// input chooses, decode again. Any outcome but a crash, a hang or a sanitizer report is fine.
#include <algorithm>
#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

#include "engine/sysdecode/OvFFmpegAudioFile.h"
#include "engine/io/IOvFileReader.h"

namespace {

// The input as a file.
class MemoryReader : public IOvFileReader {
 public:
  MemoryReader(const uint8_t* data, size_t size) : data_(data), size_(size) {}
  void detach() override { data_ = nullptr; }
  uint64_t getFileSize() override { return data_ ? size_ : 0; }
  uint64_t read(uint64_t count, void* destination) override {
    if (!data_ || position_ >= size_) return 0;
    const uint64_t n = std::min<uint64_t>(count, size_ - position_);
    std::memcpy(destination, data_ + position_, size_t(n));
    position_ += n;
    return n;
  }
  uint64_t tell() override { return position_; }
  bool seek(int64_t offset, int32_t origin) override {
    const int64_t base = origin == 0 ? 0 : origin == 1 ? int64_t(position_) : int64_t(size_);
    const int64_t target = base + offset;
    if (target < 0) return false;
    position_ = std::min<uint64_t>(uint64_t(target), size_);
    return true;
  }
  void close() override { data_ = nullptr; }

 private:
  const uint8_t* data_;
  size_t size_;
  uint64_t position_ = 0;
};

// Bounds the work per input: long silent streams are not findings.
constexpr uint32_t kBlockFrames = 4096;
constexpr uint64_t kMaxFramesPerPass = 1 << 20;

void decodeSome(OvSystemAudioFile& file, std::vector<std::vector<float>>& planes) {
  float* pointers[OvSystemAudioFile::kMaxChannels] = {};
  for (size_t c = 0; c < planes.size(); ++c) pointers[c] = planes[c].data();
  uint64_t done = 0;
  int failures = 0;
  while (done < kMaxFramesPerPass) {
    const OvSystemAudioFile::ReadResult r = file.read(pointers, 0, kBlockFrames);
    done += r.frames;
    if (r.end) break;
    if (r.failed && r.frames == 0 && ++failures >= 3) break;
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  OvFFmpegAudioFile file;
  if (file.open(std::make_unique<MemoryReader>(data, size)) != 0) return 0;
  // The client layout the engine may ask for: the file's own, or stereo.
  const uint32_t channels = size > 0 && (data[size - 1] & 1) ? 2 : file.getChannels();
  if (!file.setClientChannels(channels)) return 0;
  std::vector<std::vector<float>> planes(channels, std::vector<float>(kBlockFrames));
  decodeSome(file, planes);
  const uint64_t total = file.getTotalFrames();
  for (size_t i = 0; i < 3 && i < size; ++i) {
    const uint64_t target = total ? (uint64_t(data[i]) * total / 255) : data[i];
    file.seek(target);
    decodeSome(file, planes);
  }
  file.close();
  return 0;
}
