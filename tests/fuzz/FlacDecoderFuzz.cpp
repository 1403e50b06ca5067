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

#include "FuzzInputScheme.h"
#include "engine/convert/OvFlacAudioConverter.h"
#include "engine/pcm/OvAudioBufferList.h"
#include "engine/pcm/OvStreamDescription.h"
#include "platform/Url.h"

namespace {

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
  // Behind "http" URLs: a plain reader decoded on the caller's thread, no storage dispatch.
  fuzzinput::serve("http", data, size);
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
