// OvAudioEngine::writeToFile: renders the current source from its start into a 16-bit RIFF/WAVE
// file at the source rate (the PCM rate for DSD), with the source's channels.
#include <vector>

#include "engine/convert/IOvDSDAudioConverter.h"
#include "engine/core/OvAudioEngine.h"
#include "engine/core/OvWaveFile.h"

int OvAudioEngine::writeToFile(const std::string& path) {
  if (streamingActive_) return 0;
  std::lock_guard lock(mutex_);
  IOvAudioConverter* source = current_.get();
  if (!source || isDoPConverter(source)) return 0;
  uint32_t rateHz = inputFormat_.sampleRate;
  if (auto* dsd = dynamic_cast<IOvDSDAudioConverter*>(source)) rateHz = dsd->getPCMRate();
  const uint32_t channels = inputFormat_.channels;
  if (channels == 0 || channels > kMaxRenderBuffers) return 0;
  source->setLooping(false);
  source->seekTo(0);
  bool reachedEnd = false;
  {
    OvWaveFile wave;
    if (!wave.open(path, rateHz, channels, 16)) {
      source->seekTo(0);
      return 0;
    }
    std::vector<std::vector<float>> data(channels, std::vector<float>(kWriteToFileBlockFrames));
    std::vector<const float*> pointers;
    for (const auto& channel : data) pointers.push_back(channel.data());
    OvAudioBufferListPtr list = OvAllocateAudioBufferList(channels);
    if (!list) throw std::bad_alloc();
    uint64_t totalFrames = 0;
    while (true) {
      // Not the render thread: wait for decoded frames rather than take underrun silence.
      uint32_t ask = kWriteToFileBlockFrames;
      if (!source->waitUntilReadable(ask, kOfflineReadWait)) break;
      for (uint32_t c = 0; c < channels; ++c) {
        list->mBuffers[c] = {1, ask * uint32_t(sizeof(float)), data[c].data()};
      }
      uint32_t endOfFile = 0;
      const uint32_t frames = source->read(list.get(), ask, &endOfFile);
      if (frames == kOvAudioConverterReadFailed) break;
      wave.write(pointers.data(), channels, std::min(frames, ask));
      totalFrames += frames;
      if (endOfFile) {
        reachedEnd = true;
        break;
      }
      if (totalFrames * 4 > kWriteToFileByteLimit) break;
    }
  }
  source->seekTo(0);
  return reachedEnd ? 1 : 0;
}
